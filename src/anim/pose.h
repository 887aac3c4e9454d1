// Posing a model's skeleton from its animation and bringing its meshes to that pose.
//
// animateModel sets the joints from the animation at a time; updateModel then skins the meshes
// and recomputes their face planes and per-vertex frames. A frame update allocates nothing once
// the scratch it is given has grown to the largest mesh.
#pragma once

#include <utility>
#include <vector>

#include "model/math.h"

namespace dravik {

class Model;
struct NodeAnimation;

// The sums of one vertex's frames while a mesh is updated.
struct FrameSum {
  Vec3 normal, tangent, binormal;
};

class WorkerPool;

// Working memory of updateModel, kept by whoever updates every frame so it is allocated once.
// Between updates every sum is zero.
struct PoseScratch {
  // One array of sums per thread that brings meshes to the pose; the first is the caller's.
  std::vector<std::vector<FrameSum>> frameSums;
  // Threads to share the update of a large skinned model with (the vertices' skinning in
  // ranges, then the meshes' frames mesh by mesh); null: the calling thread does all of it.
  // Either way every vertex gets the same floats.
  WorkerPool* workers = nullptr;
  // The shared update's work lists: (mesh, first vertex) of each range to skin, and the meshes
  // largest first.
  std::vector<std::pair<int, int>> skinRanges;
  std::vector<int> meshOrder;
};

// Poses the joints at `time` (seconds) from the model's animation; nothing without one. An MD5
// animation (version 6, then 10) comes first; a glTF model without one plays its chosen animation
// of its own (model/node_tree.h), looping over the animation's duration.
void animateModel(Model& model, double time);

// Poses a glTF model's joints from one of its animations (null: the nodes at rest); nothing for
// a model without a node tree.
void poseNodesAt(Model& model, const NodeAnimation* animation, double time);

// Whether animateModel moves the joints: an MD5 animation, or a glTF animation chosen.
bool hasAnimation(const Model& model);

// Brings the meshes to the current pose: skinned positions, face planes and the per-vertex
// frames. The tangents and binormals of bump-mapped meshes are normalised only when the bump
// paths can run (`normaliseBumpFrames`); elsewhere they stay the plain sums. Each triangle's own
// tangent and binormal are stored only with `triangleFrames` (the wireframe overlay draws them;
// nothing else reads them after loading), which spares a frame a write of 24 bytes a triangle.
void updateModel(Model& model, PoseScratch& scratch, bool normaliseBumpFrames = true,
                 bool triangleFrames = true);
// The same with scratch of its own, for a single update (tools, tests).
void updateModel(Model& model, bool normaliseBumpFrames = true, bool triangleFrames = true);
void updateMeshFrames(Model& model, int mesh, PoseScratch& scratch,
                      bool normaliseBumpFrames = true, bool triangleFrames = true);

// The joint's posed transform in the scene: placement · poseMatrix (the placement alone when
// the index is out of range).
Mat4 jointWorldMatrix(const Model& model, int joint);

}  // namespace dravik
