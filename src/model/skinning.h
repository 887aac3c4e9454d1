// Skinning: a mesh's read vertices placed by its weights on the joints' current transforms.
//
// Mesh preparation skins the bind pose with it, and the frame update every pose after that.
#pragma once

#include <span>
#include <vector>

#include "model/model.h"

namespace dravik {

// A joint's transform in the model's space at one pose: its position and rotation (column by
// column) as skinning reads them, and the same as one matrix for whoever composes transforms.
struct JointPose {
  Vec3 position;
  float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Mat4 matrix;
};

// A joint posed at a transform in the model's space (its upper 3x3 and translation).
JointPose jointPoseFrom(const Mat4& m);

// A joint at its bind transform.
JointPose bindJointPose(const Joint& joint);
// Every joint at its bind transform, in the joints' order.
std::vector<JointPose> bindPose(const Model& model);

// Whether every weight of the mesh names one of `jointCount` joints and every read vertex's
// weight range lies inside the mesh's weights. Loading makes it so (a mesh that fails it is not
// drawn); skinMesh relies on it.
bool weightsInside(const Mesh& mesh, int jointCount);

// Places each read vertex with weights at the sum of its weights taken through their joints'
// posed position and rotation, and copies the result into the vertex's clones: the positions of
// `out`, which holds the mesh's vertices (its own, or a pose's copy of them; nothing is done when
// the sizes differ). A vertex without weights keeps its position; a sum that leaves the float
// range becomes the origin, so the GL never sees an infinity.
void skinMesh(const Mesh& mesh, std::span<const JointPose> joints, std::span<Vertex> out);
// The same for the read vertices [begin, end) alone (clipped to the read vertices), so that
// parts of one mesh can be skinned side by side; the parts write nothing in common.
void skinVertices(const Mesh& mesh, std::span<const JointPose> joints, std::span<Vertex> out,
                  int begin, int end);

}  // namespace dravik
