// Posing a model's skeleton from its animation (version 10 frames or version 6 channels) and
// bringing its meshes to that pose: skinned positions, face frames and per-vertex frames.
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "anim/pose.h"

#include "anim/anim_math.h"
#include "anim/channel_keys.h"
#include "base/fresh_memory.h"
#include "base/worker_pool.h"
#include "model/animation_data.h"
#include "model/face_frame.h"
#include "model/inverse_sqrt_simd.h"
#include "model/model.h"
#include "model/node_tree.h"
#include "model/skinning.h"

namespace dravik {

namespace {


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

void animate10(const Model& model, ModelPose& pose, const Animation& anim, double time) {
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

    JointPose& target = pose.joints[joint.modelJoint];
    const int parentJoint = (parent >= 0 && parent < count) ? anim.hierarchy[parent].modelJoint : -1;
    if (parentJoint >= 0 && parentJoint < jointCount)
      target = jointPoseFrom(multiply(pose.joints[parentJoint].matrix, local));
    else
      target = jointPoseFrom(local);
  }
}

float* channelTarget(ChannelState& joint, AnimTarget target) {
  switch (target) {
    case AnimTarget::posX: return &joint.position[0];
    case AnimTarget::posY: return &joint.position[1];
    case AnimTarget::posZ: return &joint.position[2];
    case AnimTarget::pitch: return &joint.pitch;
    case AnimTarget::yaw: return &joint.yaw;
    case AnimTarget::roll: return &joint.roll;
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
void evaluateChannel(ChannelState& joint, const AnimChannel& channel, double time) {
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

void animate6(const Model& model, ModelPose& pose, const ChannelAnimation& anim, double time) {
  const int jointCount = static_cast<int>(model.joints.size());
  for (const AnimChannel& channel : anim.channels) {
    if (channel.target == AnimTarget::none || channel.boundJoint < 0 ||
        channel.boundJoint >= jointCount)
      continue;
    evaluateChannel(pose.channels[channel.boundJoint], channel, time);
  }
  for (int j = 0; j < jointCount; ++j) {
    const Joint& joint = model.joints[j];
    const ChannelState& state = pose.channels[j];
    const int parent = joint.parent;
    const bool hasParent = joint.parentName && parent >= 0 && parent < jointCount &&
                           (parent < j || !parentLoopsBack(model, j));
    const Mat4 from = eulerToMatrix(state.anglesFrom[1], state.anglesFrom[0], state.anglesFrom[2]);
    const Mat4 to = eulerToMatrix(state.anglesTo[1], state.anglesTo[0], state.anglesTo[2]);
    Mat4 local = interpolateRotation(from, to, state.angleFraction);
    // T(position) · R: the rotation's columns stay, the translation is the channels' position.
    local.m[12] = state.position[0];
    local.m[13] = state.position[1];
    local.m[14] = state.position[2];
    pose.joints[j] =
        jointPoseFrom(hasParent ? multiply(pose.joints[parent].matrix, local) : local);
  }
}

// Spherical interpolation of unit quaternions the short way round; nearly equal ones are
// interpolated linearly.
void slerp(const float* a, const float* b, double s, float* out) {
  double d = 0;
  for (int k = 0; k < 4; ++k) d += double(a[k]) * b[k];
  const double sign = d < 0 ? -1.0 : 1.0;
  d = std::min(std::fabs(d), 1.0);
  double wa = 1 - s, wb = s;
  if (d < 0.9999995) {
    const double angle = std::acos(d);
    const double sine = std::sin(angle);
    wa = std::sin(angle * (1 - s)) / sine;
    wb = std::sin(angle * s) / sine;
  }
  double q[4], n = 0;
  for (int k = 0; k < 4; ++k) {
    q[k] = wa * a[k] + sign * wb * b[k];
    n += q[k] * q[k];
  }
  n = n > 0 ? std::sqrt(n) : 1;
  for (int k = 0; k < 4; ++k) out[k] = static_cast<float>(q[k] / n);
}

// A node property's value at time t (seconds within the animation): held before the first key
// and after the last; between keys stepped, linear (rotations by slerp) or cubic Hermite with
// the keys' tangents scaled by the key interval (rotations normalised after).
void sampleChannel(const NodeChannel& channel, double t, float* out) {
  const int width = channel.property == NodeProperty::rotation ? 4 : 3;
  const bool cubic = channel.interpolation == KeyInterpolation::cubic;
  const size_t perKey = cubic ? 3 : 1;
  const size_t keys = channel.times.size();
  auto value = [&](size_t key, size_t part) {
    return &channel.values[(key * perKey + (cubic ? part : 0)) * width];
  };
  if (keys == 0 || channel.values.size() < keys * perKey * width) return;
  if (t <= channel.times.front() || keys == 1) {
    std::memcpy(out, value(0, 1), width * sizeof(float));
    return;
  }
  if (t >= channel.times.back()) {
    std::memcpy(out, value(keys - 1, 1), width * sizeof(float));
    return;
  }
  const size_t k = static_cast<size_t>(
      std::upper_bound(channel.times.begin(), channel.times.end(), static_cast<float>(t)) -
      channel.times.begin() - 1);
  const size_t next = std::min(k + 1, keys - 1);
  const double t0 = channel.times[k], t1 = channel.times[next];
  const double span = t1 - t0;
  const double s = span > 0 ? std::clamp((t - t0) / span, 0.0, 1.0) : 0.0;
  switch (channel.interpolation) {
    case KeyInterpolation::step:
      std::memcpy(out, value(k, 1), width * sizeof(float));
      return;
    case KeyInterpolation::linear:
      if (width == 4) {
        slerp(value(k, 1), value(next, 1), s, out);
      } else {
        const float* a = value(k, 1);
        const float* b = value(next, 1);
        for (int c = 0; c < width; ++c) out[c] = static_cast<float>(a[c] + (b[c] - a[c]) * s);
      }
      return;
    case KeyInterpolation::cubic: {
      const double s2 = s * s, s3 = s2 * s;
      const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s;
      const double h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
      const float* v0 = value(k, 1);
      const float* out0 = value(k, 2);
      const float* v1 = value(next, 1);
      const float* in1 = value(next, 0);
      double n = 0;
      double r[4];
      for (int c = 0; c < width; ++c) {
        r[c] = h00 * v0[c] + h10 * span * out0[c] + h01 * v1[c] + h11 * span * in1[c];
        n += r[c] * r[c];
      }
      const double scale = width == 4 && n > 0 ? 1 / std::sqrt(n) : 1.0;
      for (int c = 0; c < width; ++c) out[c] = static_cast<float>(r[c] * scale);
      return;
    }
  }
}

// A glTF model's joints from its node tree: each node's local transform (rest, with the
// animation's channels in place of what they drive), the nodes' world transforms, and each
// joint posed at its node's. Scale stays in the joint's rotation, which skinning applies whole.
void animateNodes(const Model& model, ModelPose& pose, const NodeTree& tree,
                  const NodeAnimation* anim, double time) {
  const size_t count = tree.nodes.size();
  std::vector<NodeTransform> parts(count);
  for (size_t n = 0; n < count; ++n) parts[n] = tree.nodes[n].rest;
  if (anim) {
    double t = 0;
    if (anim->duration > 0 && std::isfinite(time)) {
      t = std::fmod(time, static_cast<double>(anim->duration));
      if (t < 0) t += anim->duration;
    }
    for (const NodeChannel& channel : anim->channels) {
      if (channel.node < 0 || static_cast<size_t>(channel.node) >= count) continue;
      NodeTransform& part = parts[channel.node];
      float* target = channel.property == NodeProperty::translation ? part.translation
                      : channel.property == NodeProperty::rotation  ? part.rotation
                                                                    : part.scale;
      sampleChannel(channel, t, target);
    }
  }
  std::vector<Mat4> locals(count), worlds;
  for (size_t n = 0; n < count; ++n)
    locals[n] = tree.nodes[n].hasMatrix ? tree.nodes[n].matrix : composeTransform(parts[n]);
  worldTransforms(tree, locals, worlds);
  const size_t joints = std::min(model.joints.size(), tree.jointNode.size());
  for (size_t j = 0; j < joints; ++j) {
    const int node = tree.jointNode[j];
    if (node >= 0 && static_cast<size_t>(node) < count)
      pose.joints[j] = jointPoseFrom(worlds[node]);
  }
}

inline void add(Vec3& to, const Vec3& v) {
  to.x += v.x;
  to.y += v.y;
  to.z += v.z;
}

// Summing a vertex's frames into a small FrameSum array instead of into the large vertex
// records keeps the scattered additions in cache; the result is written into the vertices in
// one pass at the end.
static_assert(sizeof(FrameSum) == 9 * sizeof(float), "nine floats: normal, tangent, binormal");
static_assert(sizeof(TriangleFrame) == 6 * sizeof(float),
              "a triangle's tangent and binormal are six floats in a row");
static_assert(sizeof(FacePlane) == 6 * sizeof(float), "a face plane is six floats in a row");
static_assert(offsetof(Vertex, u) == 0 && offsetof(Vertex, v) == 4 &&
                  offsetof(Vertex, position) == 8,
              "u, v, x, y lead the vertex record");
static_assert(offsetof(Vertex, tangent) == offsetof(Vertex, normal) + 3 * sizeof(float) &&
                  offsetof(Vertex, binormal) == offsetof(Vertex, normal) + 6 * sizeof(float),
              "a vertex's frame is nine floats in a row");

#if defined(__SSE2__)
// Four triangles' frames at once. Every lane performs exactly the operations of faceFrame in
// the same order, so the results are the same floats, four at a time.

struct Corner4 {
  __m128 u, v, x, y, z;
};

// One corner of four triangles: the drawn vertices' u, v, x, y transposed into lanes, z apart.
inline Corner4 loadCorner4(const Vertex* vertices, const int* r, int corner) {
  const Vertex& a = vertices[r[corner]];
  const Vertex& b = vertices[r[3 + corner]];
  const Vertex& c = vertices[r[6 + corner]];
  const Vertex& d = vertices[r[9 + corner]];
  Corner4 out{_mm_loadu_ps(&a.u), _mm_loadu_ps(&b.u), _mm_loadu_ps(&c.u), _mm_loadu_ps(&d.u),
              _mm_setr_ps(a.position.z, b.position.z, c.position.z, d.position.z)};
  _MM_TRANSPOSE4_PS(out.u, out.v, out.x, out.y);
  return out;
}

// The frames of the four skeletal triangles whose render indices start at r, stored into their
// face planes (and, with TriangleFrames, into their own tangents and binormals) and added
// into the sums of their frame targets in triangle order.
template <bool TriangleFrames>
inline void skeletalFrames4(const InverseSqrtTable& table, const Vertex* vertices, const int* r,
                            const Triangle* tris, TriangleFrame* ownFrames, FacePlane* planes,
                            FrameSum* sums) {
  const Corner4 p0 = loadCorner4(vertices, r, 0), p1 = loadCorner4(vertices, r, 1),
                p2 = loadCorner4(vertices, r, 2);
  const __m128 e1x = _mm_sub_ps(p1.x, p0.x), e1y = _mm_sub_ps(p1.y, p0.y), e1z = _mm_sub_ps(p1.z, p0.z);
  const __m128 e2x = _mm_sub_ps(p0.x, p2.x), e2y = _mm_sub_ps(p0.y, p2.y), e2z = _mm_sub_ps(p0.z, p2.z);
  const __m128 du1 = _mm_sub_ps(p1.u, p0.u), du2 = _mm_sub_ps(p0.u, p2.u);
  const __m128 dv1 = _mm_sub_ps(p0.v, p1.v), dv2 = _mm_sub_ps(p2.v, p0.v);
  auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
  auto sub = [](__m128 a, __m128 b) { return _mm_sub_ps(a, b); };
  __m128 tx = sub(mul(e1x, dv2), mul(e2x, dv1)), ty = sub(mul(e1y, dv2), mul(e2y, dv1)),
         tz = sub(mul(e1z, dv2), mul(e2z, dv1));
  __m128 bx = sub(mul(e2x, du1), mul(e1x, du2)), by = sub(mul(e2y, du1), mul(e1y, du2)),
         bz = sub(mul(e2z, du1), mul(e1z, du2));
  const __m128 flip = _mm_cmplt_ps(sub(mul(dv2, du1), mul(dv1, du2)), _mm_setzero_ps());
  const __m128 sign = _mm_or_ps(_mm_and_ps(flip, _mm_set1_ps(-1.0f)),
                                _mm_andnot_ps(flip, _mm_set1_ps(1.0f)));
  tx = mul(tx, sign), ty = mul(ty, sign), tz = mul(tz, sign);
  bx = mul(bx, sign), by = mul(by, sign), bz = mul(bz, sign);
  __m128 nx = sub(mul(e1y, e2z), mul(e1z, e2y)), ny = sub(mul(e1z, e2x), mul(e1x, e2z)),
         nz = sub(mul(e1x, e2y), mul(e1y, e2x));
  auto lengthSquared = [&](__m128 x, __m128 y, __m128 z) {
    return _mm_add_ps(_mm_add_ps(mul(x, x), mul(y, y)), mul(z, z));
  };
  const __m128 ns = inverseLength4(table, lengthSquared(nx, ny, nz));  // normal sign is 1
  const __m128 ts = inverseLength4(table, lengthSquared(tx, ty, tz));
  const __m128 bs = inverseLength4(table, lengthSquared(bx, by, bz));
  nx = mul(nx, ns), ny = mul(ny, ns), nz = mul(nz, ns);
  tx = mul(tx, ts), ty = mul(ty, ts), tz = mul(tz, ts);
  bx = mul(bx, bs), by = mul(by, bs), bz = mul(bz, bs);

  // Per triangle: (nx, ny, nz, tx), (ty, tz, bx, by) and bz, the nine floats in record order.
  __m128 a0 = nx, a1 = ny, a2 = nz, a3 = tx;
  _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
  __m128 b0 = ty, b1 = tz, b2 = bx, b3 = by;
  _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
  alignas(16) float lastOf[4];
  _mm_store_ps(lastOf, bz);
  const __m128 first[4] = {a0, a1, a2, a3};
  const __m128 second[4] = {b0, b1, b2, b3};
  for (int lane = 0; lane < 4; ++lane) {
    const Triangle& tri = tris[lane];
    // (nx, ny, nz, tx) and (ty, tz, bx, by), bz: the normal to the plane, the rest to the
    // triangle's tangent and binormal.
    alignas(16) float frame[9];
    _mm_store_ps(frame, first[lane]);
    _mm_store_ps(frame + 4, second[lane]);
    frame[8] = lastOf[lane];
    if constexpr (TriangleFrames)
      std::memcpy(&ownFrames[lane].tangent.x, frame + 3, 6 * sizeof(float));
    planes[lane] = {{frame[0], frame[1], frame[2]}, vertices[tri.corner[0]].position};
    for (int k = 0; k < tri.frameTargetCount; ++k) {
      float* sum = &sums[tri.frameTargets[k]].normal.x;
      _mm_storeu_ps(sum, _mm_add_ps(_mm_loadu_ps(sum), first[lane]));
      _mm_storeu_ps(sum + 4, _mm_add_ps(_mm_loadu_ps(sum + 4), second[lane]));
      sum[8] += lastOf[lane];
    }
  }
}

// The vertex frames of four vertices from their sums: the normal always normalised, the tangent
// and binormal when `basis` asks for it. Clears the four sums.
inline void vertexFrames4(const InverseSqrtTable& table, FrameSum* sums, Vertex* vertices,
                          bool basis) {
  float* s = &sums[0].normal.x;  // four records of nine floats in a row
  __m128 c[9];
  for (int f = 0; f < 9; ++f) c[f] = _mm_setr_ps(s[f], s[9 + f], s[18 + f], s[27 + f]);
  auto normalise = [&](int first) {
    const __m128 x = c[first], y = c[first + 1], z = c[first + 2];
    const __m128 length = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    const __m128 scale = inverseLength4(table, length);
    c[first] = _mm_mul_ps(x, scale);
    c[first + 1] = _mm_mul_ps(y, scale);
    c[first + 2] = _mm_mul_ps(z, scale);
  };
  normalise(0);
  if (basis) {
    normalise(3);
    normalise(6);
  }
  alignas(16) float out[9][4];
  for (int f = 0; f < 9; ++f) _mm_store_ps(out[f], c[f]);
  for (int lane = 0; lane < 4; ++lane) {
    float* frame = &vertices[lane].normal.x;  // normal, tangent, binormal: nine floats
    for (int f = 0; f < 9; ++f) frame[f] = out[f][lane];
  }
  std::fill(s, s + 36, 0.0f);
}
#endif

}  // namespace

ModelPose& fitPose(const Model& model, ModelPose& pose) {
  if (pose.modelSerial == model.serial() && pose.joints.size() == model.joints.size()) return pose;
  pose.modelSerial = model.serial();
  pose.joints = bindPose(model);
  pose.channels.assign(model.joints.size(), ChannelState{});
  pose.meshes.assign(model.meshes.size(), MeshPose{});
  return pose;
}

PosedMesh::PosedMesh(const Mesh& mesh, const MeshPose* pose)
    : mesh(mesh), vertices(mesh.vertices), facePlanes(mesh.facePlanes) {
  if (pose && !pose->vertices.empty() && pose->vertices.size() == mesh.vertices.size()) {
    vertices = pose->vertices;
    facePlanes = pose->facePlanes;
    triangleFrames = pose->triangleFrames;
  }
}

PosedMesh posedMesh(const Model& model, const ModelPose* pose, int mesh) {
  const MeshPose* posed =
      pose && mesh >= 0 && static_cast<size_t>(mesh) < pose->meshes.size() ? &pose->meshes[mesh]
                                                                            : nullptr;
  return PosedMesh(model.meshes[mesh], posed);
}

void animateModel(const Model& model, ModelPose& pose, double time) {
  fitPose(model, pose);
  if (model.animation6) animate6(model, pose, *model.animation6, time);
  else if (model.animation10) animate10(model, pose, *model.animation10, time);
  else if (model.nodeTree && model.nodeTree->active())
    animateNodes(model, pose, *model.nodeTree, model.nodeTree->active(), time);
}

void poseNodesAt(const Model& model, ModelPose& pose, const NodeAnimation* animation,
                 double time) {
  fitPose(model, pose);
  if (model.nodeTree) animateNodes(model, pose, *model.nodeTree, animation, time);
}

bool hasAnimation(const Model& model) {
  return model.animation6 || model.animation10 || (model.nodeTree && model.nodeTree->active());
}

namespace {

// A model without an animation (never given one, or its animation unloaded) stands in its bind
// pose.
void restBindPoseIfStill(const Model& model, ModelPose& pose) {
  if (model.jointCount() == 0 || hasAnimation(model)) return;
  for (size_t j = 0; j < pose.joints.size(); ++j) pose.joints[j] = bindJointPose(model.joints[j]);
}

// Below this many skinned vertices waking the other threads costs more than they save.
constexpr int64_t kSharedUpdateFrom = 20000;
// Vertices skinned as one item of the shared update.
constexpr int kSkinRange = 8192;

bool worthSharing(const Model& model, const PoseScratch& scratch) {
  if (!scratch.workers || scratch.workers->size() < 2 || model.jointCount() <= 0) return false;
  int64_t vertices = 0;
  for (int m = 0; m < model.meshCount(); ++m)
    if (model.meshes[m].skinnable) vertices += model.meshes[m].vertexCount;
  return vertices >= kSharedUpdateFrom;
}

std::vector<FrameSum>& sumsOf(PoseScratch& scratch, int worker) {
  if (scratch.frameSums.size() <= static_cast<size_t>(worker))
    scratch.frameSums.resize(static_cast<size_t>(worker) + 1);
  return scratch.frameSums[worker];
}

void updateMesh(Model& model, ModelPose& pose, int m, std::vector<FrameSum>& sums, bool skin,
                bool normaliseBumpFrames, bool triangleFrames);

// Gives every skeletal mesh that can be posed its own copy of the mesh's vertices in the pose (at
// its first update, or when the mesh's arrays have another size), so that skinning has only
// positions to write. A mesh whose copy cannot be had is left unposed.
void holdPosedVertices(const Model& model, ModelPose& pose) {
  if (model.jointCount() == 0) return;
  if (pose.meshes.size() != model.meshes.size()) pose.meshes.resize(model.meshes.size());
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    MeshPose& posed = pose.meshes[m];
    if (!mesh.skinnable || posed.vertices.size() == mesh.vertices.size()) continue;
    try {
      // Large pages, as the mesh's own arrays have: the update gathers and scatters over it.
      posed.vertices.clear();
      reserveFresh(posed.vertices, mesh.vertices.size());
      posed.vertices.assign(mesh.vertices.begin(), mesh.vertices.end());
    } catch (const std::bad_alloc&) {
      posed = MeshPose{};
    }
  }
}

// Whether mesh m is posed this frame: a skeletal mesh with its copy of the vertices.
bool posedThisFrame(const Model& model, const ModelPose& pose, size_t m) {
  return m < pose.meshes.size() && !pose.meshes[m].vertices.empty() &&
         pose.meshes[m].vertices.size() == model.meshes[m].vertices.size();
}

// The update of a large skinned model on every worker: first every mesh's read vertices in
// ranges, then each mesh's frames, the largest meshes handed out first. Each range and each
// mesh does exactly what the update on one thread does to it.
void updateShared(Model& model, ModelPose& pose, PoseScratch& scratch,
                  bool normaliseBumpFrames, bool triangleFrames) {
  WorkerPool& pool = *scratch.workers;
  sumsOf(scratch, pool.size() - 1);
  const int meshCount = model.meshCount();
  scratch.skinRanges.clear();
  scratch.meshOrder.clear();
  for (int m = 0; m < meshCount; ++m) {
    const Mesh& mesh = model.meshes[m];
    if (!mesh.skinnable || !posedThisFrame(model, pose, m)) continue;
    scratch.meshOrder.push_back(m);
    for (int v = 0; v < mesh.vertexCount; v += kSkinRange) scratch.skinRanges.emplace_back(m, v);
  }
  const std::span<const JointPose> joints(pose.joints);
  auto skin = [&](int item, int) {
    const auto [m, first] = scratch.skinRanges[item];
    skinVertices(model.meshes[m], joints, pose.meshes[m].vertices, first, first + kSkinRange);
  };
  pool.run(static_cast<int>(scratch.skinRanges.size()), skin);

  // (std::stable_sort would allocate a buffer every frame.)
  std::sort(scratch.meshOrder.begin(), scratch.meshOrder.end(), [&](int a, int b) {
    const int ta = model.meshes[a].triangleCount(), tb = model.meshes[b].triangleCount();
    return ta != tb ? ta > tb : a < b;
  });
  // Any worker may take the largest mesh: each one's sums are sized for it up front, so that
  // no later frame allocates.
  size_t largest = 0;
  for (int m : scratch.meshOrder) largest = std::max(largest, model.meshes[m].vertices.size());
  try {
    for (std::vector<FrameSum>& sums : scratch.frameSums)
      if (sums.size() < largest) sums.resize(largest);
  } catch (const std::bad_alloc&) {
    // The meshes that find their worker's sums too small keep their previous frames.
  }
  auto frames = [&](int item, int worker) {
    updateMesh(model, pose, scratch.meshOrder[item], scratch.frameSums[worker], false,
               normaliseBumpFrames, triangleFrames);
  };
  pool.run(static_cast<int>(scratch.meshOrder.size()), frames);
}

}  // namespace

void updateModel(Model& model, ModelPose& pose, PoseScratch& scratch, bool normaliseBumpFrames,
                 bool triangleFrames) {
  if (!model.hasMeshArrays()) return;
  fitPose(model, pose);
  restBindPoseIfStill(model, pose);
  holdPosedVertices(model, pose);
  if (worthSharing(model, scratch)) {
    updateShared(model, pose, scratch, normaliseBumpFrames, triangleFrames);
    return;
  }
  std::vector<FrameSum>& sums = sumsOf(scratch, 0);
  for (int m = 0; m < model.meshCount(); ++m)
    updateMesh(model, pose, m, sums, true, normaliseBumpFrames, triangleFrames);
}

void updateModel(Model& model, ModelPose& pose, bool normaliseBumpFrames, bool triangleFrames) {
  PoseScratch scratch;
  updateModel(model, pose, scratch, normaliseBumpFrames, triangleFrames);
}

namespace {

void updateMesh(Model& model, ModelPose& pose, int m, std::vector<FrameSum>& sums, bool skin,
                bool normaliseBumpFrames, bool triangleFrames) {
  if (m < 0 || m >= static_cast<int>(model.meshes.size())) return;
  Mesh& mesh = model.meshes[m];
  if (!mesh.skinnable) return;
  const bool skeletal = model.jointCount() > 0;
  if (!skeletal && mesh.frameReady) return;  // a static mesh's frames never change
  if (skeletal && !posedThisFrame(model, pose, m)) return;
  // A skeletal mesh is brought to the pose in the pose's arrays; a static one is finished in its
  // own, once.
  MeshPose* posed = skeletal ? &pose.meshes[m] : nullptr;
  std::vector<Vertex>& drawn = posed ? posed->vertices : mesh.vertices;
  std::vector<FacePlane>& facePlanes = posed ? posed->facePlanes : mesh.facePlanes;
  if (posed && skin) skinMesh(mesh, pose.joints, drawn);
  if (!posed) mesh.frameReady = 1;

  // Loading and mesh preparation checked every index and count (a mesh that failed the check
  // is not skinnable); from here on they are trusted.
  Vertex* vertices = drawn.data();
  const uint32_t allVertices = static_cast<uint32_t>(drawn.size());
  const uint32_t frameVertices = static_cast<uint32_t>(mesh.renderVertexCount);
  assert(frameVertices <= allVertices);
  // The sums are all zero between updates: the pass that writes the vertices clears them.
  if (sums.size() < allVertices) {
    try {
      sums.resize(allVertices);
    } catch (const std::bad_alloc&) {
      return;  // the mesh keeps its previous frames
    }
  }

  const InverseSqrtTable& table = inverseSqrtTable();
  const size_t triangleCount = static_cast<size_t>(mesh.triangleCount());
  assert(triangleCount <= mesh.triangles.size() && 3 * triangleCount <= mesh.renderIndices.size());
  const float normalSign = skeletal ? 1.0f : -1.0f;  // static normals point the other way
  const int* renderIndices = mesh.renderIndices.data();
  TriangleFrame* ownFrames = nullptr;  // where each triangle's own tangent and binormal go
  try {
    if (facePlanes.size() < triangleCount) facePlanes.resize(triangleCount);
    if (posed && triangleFrames) {
      if (posed->triangleFrames.size() < triangleCount) posed->triangleFrames.resize(triangleCount);
      ownFrames = posed->triangleFrames.data();
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  FacePlane* planes = facePlanes.data();
  size_t t = 0;
#if defined(__SSE2__)
  if (ownFrames)
    for (; t + 4 <= triangleCount; t += 4)
      skeletalFrames4<true>(table, vertices, renderIndices + 3 * t, &mesh.triangles[t],
                            ownFrames + t, planes + t, sums.data());
  else if (skeletal)
    for (; t + 4 <= triangleCount; t += 4)
      skeletalFrames4<false>(table, vertices, renderIndices + 3 * t, &mesh.triangles[t], nullptr,
                             planes + t, sums.data());
#endif
  for (; t < triangleCount; ++t) {
    const Triangle& tri = mesh.triangles[t];
    const int* r = renderIndices + 3 * t;
    assert(static_cast<uint32_t>(tri.corner[0]) < allVertices &&
           static_cast<uint32_t>(tri.corner[1]) < allVertices &&
           static_cast<uint32_t>(tri.corner[2]) < allVertices);
    assert(static_cast<uint32_t>(r[0]) < allVertices && static_cast<uint32_t>(r[1]) < allVertices &&
           static_cast<uint32_t>(r[2]) < allVertices);

    // Positions from the welded corners, texture coordinates from what is drawn (clones may
    // carry other coordinates). Skinning gives every clone its source's position exactly, so a
    // skeletal mesh reads both from the drawn vertices; a static mesh's welded duplicates may
    // lie a tolerance away from the corner they were welded into.
    const Vertex &a = vertices[r[0]], &b = vertices[r[1]], &c = vertices[r[2]];
    const FaceFrame frame =
        skeletal ? faceFrame(table, a.position, b.position, c.position, a.u, a.v, b.u, b.v, c.u,
                             c.v, normalSign)
                 : faceFrame(table, vertices[tri.corner[0]].position,
                             vertices[tri.corner[1]].position, vertices[tri.corner[2]].position,
                             a.u, a.v, b.u, b.v, c.u, c.v, normalSign);
    planes[t] = {frame.normal, vertices[tri.corner[0]].position};
    if (ownFrames) {
      ownFrames[t] = {frame.tangent, frame.binormal};
    } else if (!posed && triangleFrames) {
      mesh.triangles[t].tangent = frame.tangent;
      mesh.triangles[t].binormal = frame.binormal;
    }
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
  uint32_t v = 0;
#if defined(__SSE2__)
  for (; v + 4 <= frameVertices; v += 4)
    vertexFrames4(table, &sums[v], &vertices[v], normaliseBasis);
#endif
  for (; v < frameVertices; ++v) {
    const FrameSum sum = sums[v];
    sums[v] = FrameSum{};
    Vertex& vertex = vertices[v];
    vertex.normal = normalized(table, sum.normal);
    vertex.tangent = normaliseBasis ? normalized(table, sum.tangent) : sum.tangent;
    vertex.binormal = normaliseBasis ? normalized(table, sum.binormal) : sum.binormal;
  }
  std::fill(sums.begin() + frameVertices, sums.begin() + allVertices, FrameSum{});
}

}  // namespace

Mat4 jointWorldMatrix(const Model& model, const ModelPose& pose, int joint) {
  if (joint < 0 || joint >= static_cast<int>(pose.joints.size())) return model.placement;
  return multiply(model.placement, pose.joints[joint].matrix);
}

}  // namespace dravik
