// The node tree of a glTF model and its animations, kept with the Model so that posing can move
// the joints made from its nodes.
//
// Each node keeps its rest transform (translation, rotation, scale); an animation replaces some
// of those per node over time. A model joint follows one node: its pose is the Y-up to Z-up turn
// times the node's world transform, so nodes between joints (and ancestors outside the skin) take
// part in the pose without being joints themselves. The joint's rotation then holds the whole
// linear part of that transform, scale included.
#pragma once

#include <string>
#include <vector>

#include "model/math.h"

namespace dravik {

// A node's local transform as its parts: T · R · S.
struct NodeTransform {
  float translation[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
  float scale[3] = {1, 1, 1};
};

struct TreeNode {
  std::string name;
  int parent = -1;
  NodeTransform rest;
  // A node given by a matrix keeps it (animations cannot target such a node).
  bool hasMatrix = false;
  Mat4 matrix;
};

enum class KeyInterpolation { linear, step, cubic };
enum class NodeProperty { translation, rotation, scale };

// The keys of one property of one node: `times` rising, `values` per key the property's 3 or 4
// numbers, or for cubic keys three such groups per key (in-tangent, value, out-tangent).
struct NodeChannel {
  int node = 0;
  NodeProperty property = NodeProperty::translation;
  KeyInterpolation interpolation = KeyInterpolation::linear;
  std::vector<float> times;
  std::vector<float> values;
};

struct NodeAnimation {
  std::string name;
  float duration = 0;  // the last key time of any channel, seconds
  std::vector<NodeChannel> channels;
};

struct NodeTree {
  std::vector<TreeNode> nodes;
  std::vector<int> order;      // every node after its parent
  std::vector<int> jointNode;  // per model joint, the node it follows
  std::vector<NodeAnimation> animations;
  int activeAnimation = 0;  // -1: none plays, the joints stay at rest
  // The file's morph targets, which the viewer does not show.
  int morphTargetCount = 0;

  const NodeAnimation* active() const {
    return activeAnimation >= 0 && activeAnimation < static_cast<int>(animations.size())
               ? &animations[activeAnimation]
               : nullptr;
  }
};

// +90 degrees about X: glTF's Y-up space into the model's Z-up space.
Mat4 yUpToZUp();

// T · R · S as a matrix (the quaternion normalised first; a zero one is the identity).
Mat4 composeTransform(const NodeTransform& t);

// Every node's world transform (model space, Y-up turned to Z-up) from its local transform:
// locals[n] for node n, in the tree's order.
void worldTransforms(const NodeTree& tree, const std::vector<Mat4>& locals, std::vector<Mat4>& worlds);

// The affine inverse of a matrix whose last row is 0 0 0 1; false when it is singular.
bool invertAffine(const Mat4& m, Mat4& inverse);

}  // namespace dravik
