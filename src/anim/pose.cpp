// Posing a model's skeleton from its animation (version 10 frames or version 6 channels) and
// bringing its meshes to that pose: skinned positions, face frames and per-vertex frames.
//
// A frame update allocates nothing once the first update of the largest mesh has sized the
// scratch array of frame sums.
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "anim/anim_math.h"
#include "anim/channel_keys.h"
#include "model/animation_data.h"
#include "model/face_frame.h"
#include "model/model.h"

namespace dravik {

namespace {

void setPose(Joint& joint, const Mat4& w) {
  joint.poseMatrix = w;
  joint.position = {w.m[12], w.m[13], w.m[14]};
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row) joint.rotation[3 * column + row] = w.m[4 * column + row];
}

// The w of a stored MD5 quaternion: never positive, 0 when the rest is already too long.
Quat completeQuat(float x, float y, float z) {
  const float r = 1.0f - x * x - y * y - z * z;
  return {x, y, z, r >= 0 ? -std::sqrt(r) : 0.0f};
}

struct FrameChoice {
  int frame0 = 0, frame1 = 0;
  float fraction = 0;
};

// The animation loops over numFrames / frameRate seconds without blending the last frame into
// the first. Without frames or without a usable frame rate there is nothing to advance through:
// the first frame (or the base frame alone) is held.
FrameChoice chooseFrames(const Animation& anim, double time) {
  FrameChoice choice;
  const double rate = anim.frameRate;
  if (anim.numFrames <= 0 || !(rate > 0) || !std::isfinite(time)) return choice;
  const double length = anim.numFrames / rate;
  double u = std::fmod(time, length) / length;
  if (u < 0) u += 1;
  const double t = u * length * rate;
  choice.frame0 = t < anim.numFrames - 1 ? static_cast<int>(t) : anim.numFrames - 1;
  choice.fraction = static_cast<float>(t - choice.frame0);
  choice.frame1 = choice.frame0 + 1 < anim.numFrames ? choice.frame0 + 1 : choice.frame0;
  return choice;
}

void animate10(Model& model, const Animation& anim, double time) {
  const FrameChoice choice = chooseFrames(anim, time);
  static const std::vector<float> kNoComponents;
  const bool haveFrames = anim.numFrames > 0 && choice.frame1 < static_cast<int>(anim.frames.size());
  const std::vector<float>& values0 = haveFrames ? anim.frames[choice.frame0] : kNoComponents;
  const std::vector<float>& values1 = haveFrames ? anim.frames[choice.frame1] : kNoComponents;
  const int jointCount = static_cast<int>(model.joints.size());
  const int count = static_cast<int>(anim.hierarchy.size());

  for (int i = 0; i < count; ++i) {
    const AnimJoint& joint = anim.hierarchy[i];
    if (joint.modelJoint < 0 || joint.modelJoint >= jointCount) continue;
    if (joint.parent >= 0 && joint.parent < count && anim.hierarchy[joint.parent].modelJoint < 0)
      continue;
    const int parent = joint.poseParent;

    static const float kNoBase[6] = {0, 0, 0, 0, 0, 0};
    const size_t baseAt = static_cast<size_t>(i) * 6;
    const float* base = baseAt + 6 <= anim.baseFrame.size() ? &anim.baseFrame[baseAt] : kNoBase;
    float p[3] = {base[0], base[1], base[2]};
    float q0[3] = {base[3], base[4], base[5]};
    float q1[3] = {base[3], base[4], base[5]};
    if (joint.flags > 0) {
      // A component the frames do not hold (a start index past the declared count) keeps its
      // base-frame value.
      int64_t k = joint.startIndex;
      for (int bit = 0; bit < 6; ++bit) {
        if (!(joint.flags & (1 << bit))) continue;
        const bool present = k >= 0 && k < static_cast<int64_t>(values0.size()) &&
                             k < static_cast<int64_t>(values1.size());
        if (present) {
          const float a = values0[k], b = values1[k];
          if (bit < 3) {
            p[bit] = a + (b - a) * choice.fraction;
          } else {
            q0[bit - 3] = a;
            q1[bit - 3] = b;
          }
        }
        ++k;
      }
    }
    const Mat4 r0 = quatToMatrix(completeQuat(q0[0], q0[1], q0[2]));
    const Mat4 r1 = quatToMatrix(completeQuat(q1[0], q1[1], q1[2]));
    Mat4 local = interpolateRotation(r0, r1, choice.fraction);
    local.m[12] = p[0];
    local.m[13] = p[1];
    local.m[14] = p[2];

    Joint& target = model.joints[joint.modelJoint];
    const int parentJoint = (parent >= 0 && parent < count) ? anim.hierarchy[parent].modelJoint : -1;
    if (parentJoint >= 0 && parentJoint < jointCount)
      setPose(target, multiply(model.joints[parentJoint].poseMatrix, local));
    else
      setPose(target, local);
  }
}

float* channelTarget(Joint& joint, AnimTarget target) {
  switch (target) {
    case AnimTarget::posX: return &joint.animPos[0];
    case AnimTarget::posY: return &joint.animPos[1];
    case AnimTarget::posZ: return &joint.animPos[2];
    case AnimTarget::pitch: return &joint.animPitch;
    case AnimTarget::yaw: return &joint.animYaw;
    case AnimTarget::roll: return &joint.animRoll;
    case AnimTarget::none: break;
  }
  return nullptr;
}

int angleSlot(AnimTarget target) {
  switch (target) {
    case AnimTarget::pitch: return 0;
    case AnimTarget::yaw: return 1;
    case AnimTarget::roll: return 2;
    default: return -1;
  }
}

// One channel at the given time. A channel without keys drives nothing; one whose end time
// equals its start time (or that has no usable times) holds the key at its start time.
void evaluateChannel(Joint& joint, const AnimChannel& channel, double time) {
  float* target = channelTarget(joint, channel.target);
  const int64_t numKeys = static_cast<int64_t>(channel.keys.size());
  if (!target || numKeys == 0) return;

  const double length = static_cast<double>(channel.endTime) - channel.startTime;
  double u = 0;
  if (length != 0 && std::isfinite(length) && std::isfinite(time)) {
    u = std::fmod(time, length) / length;
    if (u < 0) u += 1;
  }
  const double t = (channel.startTime + length * u) * static_cast<double>(channel.frameRate);
  const ChannelKeys keys = channelKeysAt(channel, t);
  const float a = keys.a;
  float b = keys.b;
  const float fraction = keys.fraction;

  const int slot = angleSlot(channel.target);
  if (slot >= 0) {
    // Turn the short way: keys 350 and 10 pass through 0, not 180.
    if (b - a > 180) b -= 360;
    else if (b - a < -180) b += 360;
    joint.anglesFrom[slot] = a;
    joint.anglesTo[slot] = b;
    joint.angleFraction = fraction;
  }
  *target = a + (b - a) * fraction;
}

// A parent listed after its joint contributes its previous pose; a parent chain that leads back
// to the joint would feed the joint its own pose, so such a joint is posed as a root.
bool parentLoopsBack(const Model& model, int j) {
  const int count = static_cast<int>(model.joints.size());
  int p = model.joints[j].parent;
  for (int steps = 0; steps <= count; ++steps) {
    if (p == j) return true;
    if (p < 0 || p >= count || !model.joints[p].parentName) return false;
    p = model.joints[p].parent;
  }
  return false;  // a loop further up that does not pass through j
}

void animate6(Model& model, const ChannelAnimation& anim, double time) {
  const int jointCount = static_cast<int>(model.joints.size());
  for (const AnimChannel& channel : anim.channels) {
    if (channel.target == AnimTarget::none || channel.boundJoint < 0 ||
        channel.boundJoint >= jointCount)
      continue;
    evaluateChannel(model.joints[channel.boundJoint], channel, time);
  }
  for (int j = 0; j < jointCount; ++j) {
    Joint& joint = model.joints[j];
    const int parent = joint.parent;
    const bool hasParent = joint.parentName && parent >= 0 && parent < jointCount &&
                           (parent < j || !parentLoopsBack(model, j));
    const Mat4 from = eulerToMatrix(joint.anglesFrom[1], joint.anglesFrom[0], joint.anglesFrom[2]);
    const Mat4 to = eulerToMatrix(joint.anglesTo[1], joint.anglesTo[0], joint.anglesTo[2]);
    Mat4 local = interpolateRotation(from, to, joint.angleFraction);
    // T(animPos) · R: the rotation's columns stay, the translation is animPos.
    local.m[12] = joint.animPos[0];
    local.m[13] = joint.animPos[1];
    local.m[14] = joint.animPos[2];
    setPose(joint, hasParent ? multiply(model.joints[parent].poseMatrix, local) : local);
  }
}

inline void add(Vec3& to, const Vec3& v) {
  to.x += v.x;
  to.y += v.y;
  to.z += v.z;
}

// The sums of one vertex's frames while a mesh is updated. Summing into this small array
// instead of into the large vertex records keeps the scattered additions in cache; the result
// is written into the vertices in one pass at the end.
struct FrameSum {
  Vec3 normal, tangent, binormal;
};

std::vector<FrameSum>& frameSums() {
  static thread_local std::vector<FrameSum> sums;  // grows to the largest mesh, then reused
  return sums;
}

}  // namespace

void Model::animateModel(double time) {
  if (animation6) animate6(*this, *animation6, time);
  else if (animation10) animate10(*this, *animation10, time);
}

void Model::updateModel(bool normaliseBumpFrames) {
  if (!hasMeshArrays()) return;
  if (jointCount > 0 && !animation6 && !animation10) {
    for (Joint& joint : joints) {
      joint.position = joint.bindPosition;
      for (int k = 0; k < 9; ++k) joint.rotation[k] = joint.bindRotation[k];
    }
  }
  for (int m = 0; m < meshCount && m < static_cast<int>(meshes.size()); ++m)
    updateMeshFrames(m, normaliseBumpFrames);
}

void Model::updateMeshFrames(int m, bool normaliseBumpFrames) {
  if (m < 0 || m >= static_cast<int>(meshes.size())) return;
  Mesh& mesh = meshes[m];
  if (!mesh.skinnable) return;
  const bool skeletal = jointCount > 0;
  if (!skeletal && mesh.frameReady) return;  // a static mesh's frames never change
  if (skeletal) skinPositions(m);
  mesh.frameReady = 1;

  // Loading and mesh preparation checked every index and count (a mesh that failed the check
  // is not skinnable); from here on they are trusted.
  Vertex* vertices = mesh.vertices.data();
  const uint32_t allVertices = static_cast<uint32_t>(mesh.vertices.size());
  const uint32_t frameVertices = static_cast<uint32_t>(mesh.renderVertexCount);
  assert(frameVertices <= allVertices);
  std::vector<FrameSum>& sums = frameSums();
  try {
    sums.assign(allVertices, FrameSum{});  // the frames start from zero
  } catch (const std::bad_alloc&) {
    return;  // the mesh keeps its previous frames
  }

  const InverseSqrtTable& table = inverseSqrtTable();
  const size_t triangleCount = static_cast<size_t>(mesh.triangleCount);
  assert(triangleCount <= mesh.triangles.size() && 3 * triangleCount <= mesh.renderIndices.size());
  const float normalSign = skeletal ? 1.0f : -1.0f;  // static normals point the other way
  const int* renderIndices = mesh.renderIndices.data();
  for (size_t t = 0; t < triangleCount; ++t) {
    Triangle& tri = mesh.triangles[t];
    const int* r = renderIndices + 3 * t;
    assert(static_cast<uint32_t>(tri.corner[0]) < allVertices &&
           static_cast<uint32_t>(tri.corner[1]) < allVertices &&
           static_cast<uint32_t>(tri.corner[2]) < allVertices);
    assert(static_cast<uint32_t>(r[0]) < allVertices && static_cast<uint32_t>(r[1]) < allVertices &&
           static_cast<uint32_t>(r[2]) < allVertices);

    // Positions from the welded corners, texture coordinates from what is drawn (clones may
    // carry other coordinates).
    const Vertex &a = vertices[r[0]], &b = vertices[r[1]], &c = vertices[r[2]];
    const FaceFrame frame =
        faceFrame(table, vertices[tri.corner[0]].position, vertices[tri.corner[1]].position,
                  vertices[tri.corner[2]].position, a.u, a.v, b.u, b.v, c.u, c.v, normalSign);
    tri.normal = frame.normal;
    tri.tangent = frame.tangent;
    tri.binormal = frame.binormal;
    for (int k = 0; k < tri.frameTargetCount; ++k) {
      assert(static_cast<uint32_t>(tri.frameTargets[k]) < allVertices);
      FrameSum& sum = sums[tri.frameTargets[k]];
      add(sum.normal, frame.normal);
      add(sum.tangent, frame.tangent);
      add(sum.binormal, frame.binormal);
    }
  }

  // Tangents and binormals are normalised only where the lighting uses them as a basis (bump
  // mapping with the capabilities for it); elsewhere they stay the plain sums.
  const bool normaliseBasis = normaliseBumpFrames && (mesh.hasHeight || mesh.hasLocalNormals);
  for (uint32_t v = 0; v < frameVertices; ++v) {
    const FrameSum& sum = sums[v];
    Vertex& vertex = vertices[v];
    vertex.normal = normalized(table, sum.normal);
    vertex.tangent = normaliseBasis ? normalized(table, sum.tangent) : sum.tangent;
    vertex.binormal = normaliseBasis ? normalized(table, sum.binormal) : sum.binormal;
  }
}

Mat4 Model::jointWorldMatrix(int joint) const {
  if (joint < 0 || joint >= static_cast<int>(joints.size())) return placement;
  return multiply(placement, joints[joint].poseMatrix);
}

}  // namespace dravik
