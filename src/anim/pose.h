// Posing a model's skeleton from its animation and bringing its meshes to that pose.
//
// A model holds what was read and prepared; where its joints stand at a moment, and its skeletal
// meshes brought there, is a ModelPose, which whoever shows the model keeps beside it (the frame
// record, one per model slot; a tool, one of its own). animateModel sets the pose's joints from
// the animation at a time; updateModel then skins the meshes to the pose and recomputes their
// face planes and per-vertex frames. A frame update allocates nothing once the pose holds its
// copies and the scratch it is given has grown to the largest mesh.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "model/math.h"
#include "model/model.h"
#include "model/skinning.h"

namespace dravik {

struct NodeAnimation;

// Where a version-6 animation's channels left one joint: the position and the three angles they
// set, and the two keys' angles (with the fraction between them) the rotation is interpolated
// from. A channel that is not evaluated leaves its values as they were.
struct ChannelState {
  float position[3] = {0, 0, 0};
  float pitch = 0, yaw = 0, roll = 0;
  float anglesFrom[3] = {0, 0, 0};
  float anglesTo[3] = {0, 0, 0};
  float angleFraction = 0;
};

// A triangle's own tangent and binormal at a pose.
struct TriangleFrame {
  Vec3 tangent, binormal;
};

// A skeletal mesh brought to a pose: its drawn vertices (the mesh's, skinned, with their frames),
// each triangle's face plane and, when the update was asked for them, each triangle's own
// tangent and binormal. Empty until the mesh's first update, and for a static mesh, whose frames
// never change: the first update finishes them in the mesh itself.
struct MeshPose {
  std::vector<Vertex> vertices;
  std::vector<FacePlane> facePlanes;
  std::vector<TriangleFrame> triangleFrames;
};

// One model's pose: each joint's transform in the model's space, what a version-6 animation's
// channels carry from one frame to the next, and each mesh at the pose.
struct ModelPose {
  uint64_t modelSerial = 0;  // the Model::serial() it was made for; 0 before the first fit
  std::vector<JointPose> joints;
  std::vector<ChannelState> channels;  // one per joint
  std::vector<MeshPose> meshes;        // one per mesh
};

// Makes `pose` the model's bind pose (fresh channel states, meshes not yet posed) unless it was
// made for this model already; returns it.
ModelPose& fitPose(const Model& model, ModelPose& pose);

// A mesh as it is drawn at a pose: the mesh's prepared arrays, with the vertices, face planes and
// triangle frames of the pose where the pose has them (a skeletal mesh once updated), else the
// mesh's own. Made from a mesh alone, it is the mesh's own arrays.
struct PosedMesh {
  explicit PosedMesh(const Mesh& mesh, const MeshPose* pose = nullptr);
  const Mesh& mesh;
  std::span<const Vertex> vertices;
  std::span<const FacePlane> facePlanes;
  // Empty: each triangle's tangent and binormal are the mesh's triangles' own.
  std::span<const TriangleFrame> triangleFrames;
  int triangleCount() const { return mesh.triangleCount(); }
};

// Mesh `mesh` of `model` as drawn at `pose` (null: the model's own arrays).
PosedMesh posedMesh(const Model& model, const ModelPose* pose, int mesh);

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
void animateModel(const Model& model, ModelPose& pose, double time);

// Poses a glTF model's joints from one of its animations (null: the nodes at rest); nothing for
// a model without a node tree.
void poseNodesAt(const Model& model, ModelPose& pose, const NodeAnimation* animation, double time);

// Whether animateModel moves the joints: an MD5 animation, or a glTF animation chosen.
bool hasAnimation(const Model& model);

// Brings the meshes to the pose: a skeletal mesh's skinned positions, face planes and per-vertex
// frames into the pose's MeshPose; a static mesh's frames and face planes, once, into the mesh
// (they depend on the capabilities, so loading leaves them to the first update). The tangents
// and binormals of bump-mapped meshes are normalised only when the bump paths can run
// (`normaliseBumpFrames`); elsewhere they stay the plain sums. Each triangle's own tangent and
// binormal are stored only with `triangleFrames` (the wireframe overlay draws them; nothing else
// reads them after loading), which spares a frame a write of 24 bytes a triangle. A model
// without an animation is brought to its bind pose.
void updateModel(Model& model, ModelPose& pose, PoseScratch& scratch,
                 bool normaliseBumpFrames = true, bool triangleFrames = true);
// The same with scratch of its own, for a single update (tools, tests).
void updateModel(Model& model, ModelPose& pose, bool normaliseBumpFrames = true,
                 bool triangleFrames = true);

// The joint's posed transform in the scene: placement · the pose's matrix (the placement alone
// when the index is out of range).
Mat4 jointWorldMatrix(const Model& model, const ModelPose& pose, int joint);

}  // namespace dravik
