/*
 * Moves mesh vertices with their joints by blending rigidly transformed, weighted points. Joint
 * poses are built from a matrix or from the bind data, and both ways fill position, rotation and
 * matrix with the same transform, of which skinVertices reads the first two. The weight ranges
 * have to hold before skinning starts, because the inner loop indexes weights and joints without
 * checking them again.
 */
#include "model/skinning.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace dravik {

namespace {

bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

JointPose jointPoseFrom(const Mat4& m) {
  JointPose pose;
  pose.matrix = m;
  pose.position = {m.m[12], m.m[13], m.m[14]};
  // Both arrays run column by column, but with strides of 4 and 3: column 1, row 2 goes from m[6]
  // to rotation[5].
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row) pose.rotation[3 * column + row] = m.m[4 * column + row];
  return pose;
}

JointPose bindJointPose(const Joint& joint) {
  JointPose pose;
  pose.position = joint.bindPosition;
  std::copy(std::begin(joint.bindRotation), std::end(joint.bindRotation), pose.rotation);
  // Elements 3, 7, 11 and 15 of the matrix are not written and keep what a default JointPose gives
  // them.
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row)
      pose.matrix.m[4 * column + row] = joint.bindRotation[3 * column + row];
  pose.matrix.m[12] = joint.bindPosition.x;
  pose.matrix.m[13] = joint.bindPosition.y;
  pose.matrix.m[14] = joint.bindPosition.z;
  return pose;
}

std::vector<JointPose> bindPose(const Model& model) {
  std::vector<JointPose> poses;
  poses.reserve(model.joints.size());
  for (const Joint& joint : model.joints) poses.push_back(bindJointPose(joint));
  return poses;
}

bool weightsInside(const Mesh& mesh, int jointCount) {
  for (const Weight& weight : mesh.weights)
    if (weight.joint < 0 || weight.joint >= jointCount) return false;
  const int readCount = std::clamp(mesh.vertexCount, 0, static_cast<int>(mesh.vertices.size()));
  // The range test adds in 64 bits: a firstWeight of 2147483647 plus a count of 1 would overflow
  // an int.
  const int64_t weightTotal = static_cast<int64_t>(mesh.weights.size());
  for (int v = 0; v < readCount; ++v) {
    const Vertex& vertex = mesh.vertices[v];
    if (vertex.weightCount <= 0) continue;
    if (vertex.firstWeight < 0 ||
        static_cast<int64_t>(vertex.firstWeight) + vertex.weightCount > weightTotal)
      return false;
  }
  return true;
}

void skinMesh(const Mesh& mesh, std::span<const JointPose> joints, std::span<Vertex> out) {
  assert(joints.empty() || weightsInside(mesh, static_cast<int>(joints.size())));
  skinVertices(mesh, joints, out, 0, mesh.vertexCount);
}

void skinVertices(const Mesh& mesh, std::span<const JointPose> joints, std::span<Vertex> out,
                  int begin, int end) {
  if (joints.empty() || out.size() != mesh.vertices.size()) return;
  const int readCount = std::clamp(mesh.vertexCount, 0, static_cast<int>(mesh.vertices.size()));
  begin = std::max(begin, 0);
  end = std::min(end, readCount);
  const Weight* weights = mesh.weights.data();
  for (int v = begin; v < end; ++v) {
    // The weight range from the vertex that is written anyway: one stream of vertices, not two.
    const Vertex& vertex = out[v];
    assert(vertex.firstWeight == mesh.vertices[v].firstWeight &&
           vertex.weightCount == mesh.vertices[v].weightCount);
    if (vertex.weightCount <= 0) continue;
    Vec3 sum;
    // This `end` hides the parameter inside the loop body; the outer loop still compares v with
    // the vertex bound.
    const Weight* end = weights + vertex.firstWeight + vertex.weightCount;
    for (const Weight* weight = weights + vertex.firstWeight; weight < end; ++weight) {
      const JointPose& j = joints[weight->joint];
      const float* r = j.rotation;
      const Vec3& p = weight->position;
      // r[0], r[3] and r[6] form the rotation's first row. Biases are not normalised here: two of
      // 0.5 whose points land at x = 2 and x = 4 give 3.
      sum.x += weight->bias * (j.position.x + r[0] * p.x + r[3] * p.y + r[6] * p.z);
      sum.y += weight->bias * (j.position.y + r[1] * p.x + r[4] * p.y + r[7] * p.z);
      sum.z += weight->bias * (j.position.z + r[2] * p.x + r[5] * p.y + r[8] * p.z);
    }
    // Weights near the float range's end add up past it; a vertex must stay finite for the GL.
    if (!finite(sum)) sum = {};
    out[v].position = sum;
    // Clones are not held to [begin, end): the part that skins the source vertex writes them too.
    for (const CloneRef& clone : mesh.clonesOf(v)) out[clone.vertex].position = sum;
  }
}

}  // namespace dravik
