// glTF files made here, read by the viewer's reader and posed by its posing, against a small
// evaluation of glTF's node, skin and key formulas written out in this file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "anim/animation_reader.h"
#include "anim/pose.h"
#include "gltf_builder.h"
#include "model/gltf_reader.h"
#include "model/model.h"
#include "model/node_tree.h"
#include "scratch_dir.h"

namespace dravik::test {
namespace {

using Json = nlohmann::json;
using M = std::array<double, 16>;  // column-major

// In column-major order the translation sits in elements 12 to 14, which the rig's inverse bind
// matrices rely on when they set them directly.
M identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// The product a · b applies b first, then a. An element at a given row and column is at 4 * column
// + row, in the operands as well as the result.
M mul(const M& a, const M& b) {
  M r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[4 * k + row] * b[4 * c + k];
      r[4 * c + row] = s;
    }
  return r;
}

// T · R · S with R from the unit quaternion (x, y, z, w).
M trs(const std::array<double, 3>& t, std::array<double, 4> q, const std::array<double, 3>& s) {
  // The rotation formulas below hold only for a unit quaternion, so the length is divided out of
  // the local copy. A zero quaternion has no direction and would give NaN.
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q) c /= n;
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  M m = identity();
  // Each rotation column is multiplied by its own scale factor, which is R · S: the scale acts
  // along the node's own axes before the turn.
  m[0] = (1 - 2 * y * y - 2 * z * z) * s[0];
  m[1] = (2 * x * y + 2 * w * z) * s[0];
  m[2] = (2 * x * z - 2 * w * y) * s[0];
  m[4] = (2 * x * y - 2 * w * z) * s[1];
  m[5] = (1 - 2 * x * x - 2 * z * z) * s[1];
  m[6] = (2 * y * z + 2 * w * x) * s[1];
  m[8] = (2 * x * z + 2 * w * y) * s[2];
  m[9] = (2 * y * z - 2 * w * x) * s[2];
  m[10] = (1 - 2 * x * x - 2 * y * y) * s[2];
  // The translation is stored as given, so a node's own scale does not stretch its own offset,
  // only what hangs below it.
  m[12] = t[0], m[13] = t[1], m[14] = t[2];
  return m;
}

// glTF's Y-up into the viewer's Z-up: (x, y, z) -> (x, -z, y).
M yUpToZUpTurn() { return {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}; }

// The point is taken with w = 1 and the bottom row is ignored, which is enough because the
// matrices here are built from translations, rotations and scales.
std::array<double, 3> applyTo(const M& m, const std::array<double, 3>& p) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12],
          m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// A quaternion holds half the angle, hence 360 rather than 180. The axis must have unit length. 80
// degrees about z gives about (0, 0, 0.643, 0.766).
std::array<double, 4> axisAngle(double x, double y, double z, double degrees) {
  const double h = degrees * M_PI / 360;
  return {x * std::sin(h), y * std::sin(h), z * std::sin(h), std::cos(h)};
}

// Keys as glTF defines them, for one channel.
struct Keys {
  // Times must ascend and hold at least one key, because at() reads the first and the last without
  // checking.
  std::vector<double> times;
  std::vector<std::vector<double>> values;  // cubic: in, value, out per key
  std::string interpolation;

  // Before the first key and after the last one the end value is held. In between, the segment
  // around t is found and blended by the rule the interpolation names.
  std::vector<double> at(double t) const {
    const bool cubic = interpolation == "CUBICSPLINE";
    // For cubic keys the middle entry of each triple is the value, so key 1 is at index 4;
    // otherwise key k is simply entry k.
    auto value = [&](size_t k) { return values[cubic ? 3 * k + 1 : k]; };
    // These two returns also keep the search below in range: once t is strictly inside the keys,
    // some times[k + 1] is greater than t and the loop stops there.
    if (t <= times.front()) return value(0);
    if (t >= times.back()) return value(times.size() - 1);
    size_t k = 0;
    while (times[k + 1] <= t) ++k;
    // s runs from 0 to 1 across the segment. With keys at 0, 1 and 2 and t = 1.3, k is 1, td is 1
    // and s is 0.3. A t that falls exactly on a key starts the segment after it.
    const double td = times[k + 1] - times[k], s = (t - times[k]) / td;
    const std::vector<double> a = value(k), b = value(k + 1);
    std::vector<double> r(a.size());
    if (interpolation == "STEP") return a;
    if (interpolation == "LINEAR") {
      if (a.size() == 4) {  // slerp
        // Four components are taken to be a rotation. q and -q are the same rotation, so a
        // negative dot product flips b and the blend takes the shorter way round.
        double d = 0;
        for (int c = 0; c < 4; ++c) d += a[c] * b[c];
        const double sign = d < 0 ? -1 : 1;
        // Rounding can push the dot product of two unit quaternions just above 1, where acos would
        // return NaN, so it is capped.
        const double angle = std::acos(std::min(1.0, std::fabs(d)));
        // For nearly equal rotations sin(angle) goes to zero and the slerp quotient becomes 0 / 0,
        // so a plain blend is used there.
        for (int c = 0; c < 4; ++c)
          r[c] = angle < 1e-9 ? a[c] * (1 - s) + b[c] * s
                              : (std::sin(angle * (1 - s)) * a[c] + sign * std::sin(angle * s) * b[c]) /
                                    std::sin(angle);
        return r;
      }
      for (size_t c = 0; c < a.size(); ++c) r[c] = a[c] + (b[c] - a[c]) * s;
      return r;
    }
    // The segment uses the out-tangent of its first key and the in-tangent of its second. For k =
    // 1 those are entries 5 and 6.
    const std::vector<double>& outA = values[3 * k + 2];
    const std::vector<double>& inB = values[3 * (k + 1)];
    // This is the cubic Hermite form. Tangents are per second, so they are multiplied by the
    // segment's length td. The knee's translation at t = 0.5 comes to (0.475, 1, 0.15).
    for (size_t c = 0; c < a.size(); ++c)
      r[c] = (2 * s * s * s - 3 * s * s + 1) * a[c] + td * (s * s * s - 2 * s * s + s) * outA[c] +
             (-2 * s * s * s + 3 * s * s) * b[c] + td * (s * s * s - s * s) * inB[c];
    // Blending the components of a quaternion does not keep its length at 1, so a cubic rotation
    // is normalised afterwards.
    if (r.size() == 4) {
      double n = 0;
      for (double c : r) n += c * c;
      for (double& c : r) c /= std::sqrt(n);
    }
    return r;
  }

  // Entries are written in stored order. Cubic triples already stand as in-tangent, value,
  // out-tangent, the order a glTF sampler output needs.
  std::vector<float> flat() const {
    std::vector<float> out;
    for (const auto& v : values)
      for (double c : v) out.push_back(static_cast<float>(c));
    return out;
  }
};

// The defaults make an identity transform, and a parent of -1 marks a root.
struct NodeRest {
  std::array<double, 3> t{0, 0, 0};
  std::array<double, 4> r{0, 0, 0, 1};
  std::array<double, 3> s{1, 1, 1};
  int parent = -1;
};

// A rig: "rig" (a scaled, turned ancestor outside the skin) holding "hip", holding "knee"; the
// skinned mesh hangs on a node of its own elsewhere in the tree ("body", whose own transform
// glTF ignores for a skinned mesh). One animation drives scale (LINEAR), a CUBICSPLINE
// translation, a STEP rotation and the rig's LINEAR rotation.
struct Rig {
  // The index here is also the glTF node number. A parent must come before its children, because
  // worlds() makes a single pass.
  std::vector<NodeRest> nodes;
  // Positions, joints and weights run in parallel, one entry per vertex. Positions are in glTF's
  // Y-up space, before any skinning.
  std::vector<std::array<double, 3>> positions;
  std::vector<std::array<int, 4>> joints;       // skin joint numbers
  std::vector<std::array<double, 4>> weights;
  // Parallel to skinJoints: entry j belongs to node skinJoints[j], so skin joint 1 is node 2.
  std::vector<M> inverseBind;                   // per skin joint
  std::vector<int> skinJoints;                  // nodes
  struct Channel {
    // This is a number in the node list, not a skin joint number, so a channel can also drive a
    // node outside the skin.
    int node;
    std::string path;
    Keys keys;
  };
  std::vector<Channel> channels;

  Rig() {
    nodes = {{{0, 0.5, 0}, axisAngle(0, 1, 0, 30), {2, 2, 2}, -1},
             {{0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0},
             {{0.2, 1, 0}, axisAngle(1, 0, 0, 10), {1, 1, 1}, 1},
             {{5, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, -1}};
    positions = {{0.5, 1.2, 0}, {-0.5, 1.5, 0.1}, {0.4, 2.4, 0}, {-0.3, 2.8, -0.2}};
    joints = {{0, 1, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    // Each row sums to 1, so skinned() needs no division. Where a weight is 0, the joint number
    // beside it is only padding.
    weights = {{1, 0, 0, 0}, {0.7, 0.3, 0, 0}, {0.6, 0.4, 0, 0}, {1, 0, 0, 0}};
    skinJoints = {1, 2};
    M ib0 = identity(), ib1 = identity();
    // These are not the inverses of the nodes' rest transforms: the hip rests at height 0.5 + 2 *
    // 1 = 2.5, not 1.4. A reader that derived the bind pose from the rest nodes instead of reading
    // these matrices would misplace the vertices.
    ib0[13] = -1.4, ib1[13] = -2.3, ib1[12] = 0.1;
    inverseBind = {ib0, ib1};
    const auto q0 = axisAngle(0, 0, 1, 0), q1 = axisAngle(0, 0, 1, 80), q2 = axisAngle(1, 0, 0, -45);
    // Halfway, at t = 0.5, the hip's scale is (1, 1.5, 0.75). From t = 1 on the last key is held
    // while the other channels still move.
    channels.push_back({1, "scale", {{0, 1}, {{1, 1, 1}, {1, 2, 0.5}}, "LINEAR"}});
    channels.push_back({2, "translation",
                        {{0, 1, 2},
                         {{0, 0, 0}, {0.2, 1, 0}, {1, 0, 0},
                          {0, 2, 0}, {0.5, 1.5, 0.3}, {-1, 0.5, 0},
                          {0, 0, 1}, {0, 1, -0.4}, {0, 0, 0}},
                         "CUBICSPLINE"}});
    // A channel replaces the rest value rather than adding to it, so the knee's 10 degree rest
    // turn is gone while this one plays. q0 is no turn at all, and q1 takes over exactly at t =
    // 0.5.
    channels.push_back({2, "rotation",
                        {{0, 0.5, 1.5},
                         {{q0[0], q0[1], q0[2], q0[3]}, {q1[0], q1[1], q1[2], q1[3]}, {q2[0], q2[1], q2[2], q2[3]}},
                         "STEP"}});
    // This node is not a skin joint, so its motion reaches the vertices only through its children.
    // At t = 0.5 it has turned a quarter of the way to -45 degrees, which is -11.25.
    channels.push_back({0, "rotation",
                        {{0, 2},
                         {{q0[0], q0[1], q0[2], q0[3]}, {q2[0], q2[1], q2[2], q2[3]}},
                         "LINEAR"}});
  }

  // The result is the path of the file to open. For the text form the buffer goes into a separate
  // rig.bin beside it, which the gltf names.
  std::string write(const ScratchDir& dir, bool asGlb) const {
    GltfBuilder b;
    for (size_t n = 0; n < nodes.size(); ++n) {
      Json node{{"name", n == 0 ? "rig" : n == 1 ? "hip" : n == 2 ? "knee" : "body"},
                {"translation", nodes[n].t}, {"rotation", nodes[n].r}, {"scale", nodes[n].s}};
      b.node(node);
    }
    // glTF lists children where NodeRest names the parent, so these two links must agree with the
    // parent fields set in the constructor.
    b.doc["nodes"][0]["children"] = {1};
    b.doc["nodes"][1]["children"] = {2};
    std::vector<float> p;
    for (const auto& v : positions) p.insert(p.end(), v.begin(), v.end());
    std::vector<uint16_t> j;
    for (const auto& v : joints) j.insert(j.end(), v.begin(), v.end());
    std::vector<float> w;
    for (const auto& v : weights) w.insert(w.end(), v.begin(), v.end());
    std::vector<float> ib;
    // The matrices are already column-major, the order glTF stores them in, so they are copied
    // without transposing.
    for (const M& m : inverseBind) ib.insert(ib.end(), m.begin(), m.end());
    const int pos = b.floats(p, "VEC3", 3);
    const int jo = b.u16(j, "VEC4", 4);
    const int we = b.floats(w, "VEC4", 4);
    const int idx = b.u16({0, 1, 2, 1, 3, 2}, "SCALAR", 1);
    b.doc["meshes"].push_back({{"primitives",
                                {{{"attributes", {{"POSITION", pos}, {"JOINTS_0", jo}, {"WEIGHTS_0", we}}},
                                  {"indices", idx}}}}});
    // The mesh hangs on "body", which rests 5 units along x. A reader that applied this node's
    // transform to the skinned mesh would be off by that much.
    b.doc["nodes"][3]["mesh"] = 0;
    b.doc["nodes"][3]["skin"] = 0;
    b.doc["skins"].push_back({{"joints", skinJoints}, {"inverseBindMatrices", b.floats(ib, "MAT4", 16)}});
    Json samplers = Json::array(), targets = Json::array();
    for (const Channel& c : channels) {
      std::vector<float> times(c.keys.times.begin(), c.keys.times.end());
      const size_t width = c.path == "rotation" ? 4 : 3;
      samplers.push_back({{"input", b.floats(times, "SCALAR", 1)},
                          {"output", b.floats(c.keys.flat(), width == 4 ? "VEC4" : "VEC3", width)},
                          {"interpolation", c.keys.interpolation}});
      // Each channel has a sampler of its own, pushed just before, so the last index is the right
      // one.
      targets.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", c.node}, {"path", c.path}}}});
    }
    b.doc["animations"].push_back({{"name", "walk"}, {"samplers", samplers}, {"channels", targets}});
    // Only the two roots are listed; hip and knee are reached as children of node 0.
    b.doc["scenes"] = {{{"nodes", {0, 3}}}};
    b.doc["scene"] = 0;
    if (asGlb) return dir.write("rig.glb", b.glb());
    dir.write("rig.bin", b.binText());
    return dir.write("rig.gltf", b.gltfText("rig.bin"));
  }

  // Every node's world transform at time t, in the viewer's Z-up space.
  std::vector<M> worlds(double t) const {
    // Posing starts from a copy of the rest nodes, so a path without a channel keeps its rest
    // value.
    std::vector<NodeRest> posed = nodes;
    for (const Channel& c : channels) {
      const std::vector<double> v = c.keys.at(t);
      if (c.path == "translation") posed[c.node].t = {v[0], v[1], v[2]};
      if (c.path == "scale") posed[c.node].s = {v[0], v[1], v[2]};
      if (c.path == "rotation") posed[c.node].r = {v[0], v[1], v[2], v[3]};
    }
    std::vector<M> out(nodes.size());
    for (size_t n = 0; n < nodes.size(); ++n) {  // parents come first in this rig
      const M local = trs(posed[n].t, posed[n].r, posed[n].s);
      // The turn to Z-up is applied at the roots only. Every child gets it through its parent, and
      // applying it again would turn the child twice.
      out[n] = mul(posed[n].parent >= 0 ? out[posed[n].parent] : yUpToZUpTurn(), local);
    }
    return out;
  }

  // Each weighted joint carries the vertex through its inverse bind matrix and then its world
  // transform, and the results are summed. Vertex 1 is 0.7 of the hip's result plus 0.3 of the
  // knee's. The mesh node's own world is left out, as glTF asks.
  std::array<double, 3> skinned(size_t v, const std::vector<M>& world) const {
    std::array<double, 3> sum{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      if (weights[v][k] == 0) continue;
      const int j = joints[v][k];
      const std::array<double, 3> p = applyTo(mul(world[skinJoints[j]], inverseBind[j]), positions[v]);
      for (int c = 0; c < 3; ++c) sum[c] += weights[v][k] * p[c];
    }
    return sum;
  }
};

// The parameter goes to Rig::write: true for a glb, false for a gltf with its bin file.
class GltfPosing : public ::testing::TestWithParam<bool> {};

// The same rig is evaluated twice, by the viewer and by the formulas above, and compared element
// by element. For each time, animateModel comes first, then updateModel, and only then are joints
// and vertices read.
TEST_P(GltfPosing, JointsAndSkinnedVerticesFollowTheKeyFormulas) {
  ScratchDir dir;
  const Rig rig;
  const std::string file = rig.write(dir, GetParam());
  Model model;
  ModelPose pose;
  const Result<> loaded = model.readFile(file.c_str());
  ASSERT_TRUE(loaded.ok()) << loaded.message;
  // Of the four nodes only the two in the skin become joints.
  ASSERT_EQ(model.jointCount(), 2);
  const int hip = model.findJoint("hip"), knee = model.findJoint("knee");
  // The comparison below pairs model joint j with rig.skinJoints[j], so this order has to hold
  // before it means anything.
  ASSERT_EQ(hip, 0);
  ASSERT_EQ(knee, 1);
  EXPECT_EQ(model.joints[knee].parent, hip);
  EXPECT_EQ(model.joints[hip].parent, -1);  // "rig" is folded into the root
  ASSERT_EQ(model.meshCount(), 1);
  ASSERT_TRUE(model.meshes[0].skinnable);

  // 0.5 lands exactly on a STEP key, 1.3 lies past the last scale key and 1.6 past the last key of
  // the knee's rotation.
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.3, 1.6, 1.99}) {
    SCOPED_TRACE("t = " + std::to_string(t));
    animateModel(model, pose, t);
    updateModel(model, pose);
    const std::vector<M> world = rig.worlds(t);
    for (int j = 0; j < 2; ++j) {
      const M& expected = world[rig.skinJoints[j]];
      for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(pose.joints[j].matrix.m[k], expected[k], 2e-5) << "joint " << j << " element " << k;
    }
    for (size_t v = 0; v < rig.positions.size(); ++v) {
      const std::array<double, 3> expected = rig.skinned(v, world);
      // Vertices are matched by index, so this also requires the reader to keep them in the file's
      // order.
      const Vec3& got = posedMesh(model, &pose, 0).vertices[v].position;
      EXPECT_NEAR(got.x, expected[0], 2e-5) << "vertex " << v;
      EXPECT_NEAR(got.y, expected[1], 2e-5) << "vertex " << v;
      EXPECT_NEAR(got.z, expected[2], 2e-5) << "vertex " << v;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TextAndBinary, GltfPosing, ::testing::Values(false, true));

// Without an animation chosen, the joints stay at their nodes' rest transforms, and the bind
// pose the reader makes puts every vertex where glTF's rest pose does.
TEST(GltfPosing, RestPoseIsTheNodesRest) {
  ScratchDir dir;
  const Rig rig;
  Model model;
  ModelPose pose;
  ASSERT_TRUE(model.readFile(rig.write(dir, true).c_str()).ok());
  // With no animation active, updateModel has only the nodes' rest transforms to work from.
  model.unloadAnimation();
  updateModel(model, pose);
  Rig still = rig;
  // Without channels worlds() returns the rest transforms whatever time it is given, so the 0
  // below has no effect on the result.
  still.channels.clear();
  const std::vector<M> world = still.worlds(0);
  for (size_t v = 0; v < rig.positions.size(); ++v) {
    const std::array<double, 3> expected = still.skinned(v, world);
    const Vec3& got = posedMesh(model, &pose, 0).vertices[v].position;
    EXPECT_NEAR(got.x, expected[0], 2e-5);
    EXPECT_NEAR(got.y, expected[1], 2e-5);
    EXPECT_NEAR(got.z, expected[2], 2e-5);
  }
}

// A mesh on an animated node without a skin moves rigidly with the node; a strip and a fan are
// drawn as triangle lists; stride, normalised integer texture coordinates and a sparse accessor
// are read as glTF defines them.
TEST(GltfGeometry, RigidNodeStripFanStrideAndSparse) {
  ScratchDir dir;
  GltfBuilder b;
  // Interleaved: position (3 floats), texture coordinates (2 normalised unsigned shorts), 4 bytes
  // of padding: stride 24.
  struct Interleaved {
    float p[3];
    uint16_t uv[2];
    uint32_t pad;
  };
  const std::vector<Interleaved> vertices = {{{0, 0, 0}, {0, 0}, 0},
                                             {{1, 0, 0}, {65535, 0}, 0},
                                             {{0, 1, 0}, {0, 65535}, 0},
                                             {{1, 1, 0}, {32768, 16384}, 0}};
  // The stride handed to the view is sizeof(Interleaved), 12 + 4 + 4 = 20 bytes. Both accessors
  // below share this view.
  const int view = b.view(vertices.data(), vertices.size() * sizeof(Interleaved), sizeof(Interleaved));
  const int pos = b.accessor(view, 5126, 4, "VEC3");
  const int uv = b.accessor(view, 5123, 4, "VEC2", true);
  // The texture coordinates start after the three position floats, 3 * 4 = 12 bytes into each
  // element.
  b.doc["accessors"][uv]["byteOffset"] = 12;
  // Sparse: vertex 3 moves to (2, 2, 0).
  const std::vector<uint8_t> sparseIndex = {3, 0, 0, 0};
  const std::vector<float> sparseValue = {2, 2, 0};
  // All three primitives use this accessor, so the replaced vertex shows in each of them. The
  // index view has 4 bytes, but with a count of 1 only the first is used.
  b.doc["accessors"][pos]["sparse"] = {{"count", 1},
                                       {"indices", {{"bufferView", b.view(sparseIndex.data(), 4)}, {"componentType", 5121}}},
                                       {"values", {{"bufferView", b.view(sparseValue.data(), 12)}}}};
  // No primitive has indices, so vertices are taken in order. The strip gives (0, 1, 2) and (2, 1,
  // 3), and the fan gives (0, 1, 2) and (0, 2, 3).
  b.doc["meshes"].push_back({{"primitives",
                              {{{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"mode", 5}},
                               {{"attributes", {{"POSITION", pos}}}, {"mode", 6}},
                               {{"attributes", {{"POSITION", pos}}}, {"mode", 1}}}}});
  b.node({{"name", "lid"}, {"mesh", 0}, {"translation", {0, 0, 3}}});
  const std::vector<float> times = {0, 1};
  const std::vector<float> moves = {0, 0, 3, 10, 0, 3};
  // The sampler names no interpolation, for which glTF's default is LINEAR, so t = 0.5 gives the
  // translation (5, 0, 3).
  b.doc["animations"].push_back(
      {{"samplers", {{{"input", b.floats(times, "SCALAR", 1)}, {"output", b.floats(moves, "VEC3", 3)}}}},
       {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}}}});
  dir.write("lid.bin", b.binText());
  const std::string file = dir.write("lid.gltf", b.gltfText("lid.bin"));

  Model model;

  ModelPose pose;
  ASSERT_TRUE(model.readFile(file.c_str()).ok());
  ASSERT_EQ(model.jointCount(), 1);  // a joint made for the animated node
  EXPECT_EQ(std::string(model.jointName(0)), "lid");
  ASSERT_EQ(model.meshCount(), 2);  // the lines are not drawn
  EXPECT_EQ(model.meshes[0].triangleCount(), 2);
  EXPECT_EQ(model.meshes[1].triangleCount(), 2);
  const Mesh& strip = model.meshes[0];
  // 65535 is the largest unsigned short, so normalised it reads as exactly 1.
  EXPECT_NEAR(strip.vertices[1].u, 1.0f, 1e-6);
  EXPECT_NEAR(strip.vertices[2].v, 0.0f, 1e-6);  // the viewer keeps 1 - v
  EXPECT_NEAR(strip.vertices[3].u, 32768 / 65535.0f, 1e-6);
  EXPECT_NEAR(strip.vertices[3].v, 1 - 16384 / 65535.0f, 1e-6);

  animateModel(model, pose, 0.5);
  updateModel(model, pose);
  // glTF (x, y, z) + (5, 0, 3) becomes the viewer's (x, -z, y).
  const Vec3& moved = posedMesh(model, &pose, 0).vertices[3].position;
  // The 2 is the sparse x. Had the sparse values been ignored, vertex 3 would still be (1, 1, 0),
  // giving 6 here and 1 for z.
  EXPECT_NEAR(moved.x, 2 + 5, 1e-5);
  EXPECT_NEAR(moved.y, -3, 1e-5);
  EXPECT_NEAR(moved.z, 2, 1e-5);
  // The strip's second triangle (1, 3, 2 in glTF's counter-clockwise order) is drawn clockwise,
  // as every skeletal mesh is.
  const Triangle& second = strip.triangles[1];
  // Swapping the last two corners of (1, 3, 2) gives (1, 2, 3), which turns the other way.
  EXPECT_EQ(second.corner[0], 1);
  EXPECT_EQ(second.corner[1], 2);
  EXPECT_EQ(second.corner[2], 3);
}

// --anim-name's choice: by name, by number, and neither.
TEST(GltfPosing, AnimationsAreChosenByNameOrNumber) {
  ScratchDir dir;
  Rig rig;
  Model model;
  ASSERT_TRUE(model.readFile(rig.write(dir, true).c_str()).ok());
  std::string error;
  EXPECT_TRUE(chooseNodeAnimation(model, "walk", error));
  EXPECT_EQ(model.nodeTree->activeAnimation, 0);
  // Unloading in between returns the choice to -1, so the 0 found after choosing by number cannot
  // be left over from choosing by name.
  model.unloadAnimation();
  EXPECT_EQ(model.nodeTree->activeAnimation, -1);
  EXPECT_TRUE(chooseNodeAnimation(model, "0", error));
  EXPECT_EQ(model.nodeTree->activeAnimation, 0);
  EXPECT_FALSE(chooseNodeAnimation(model, "run", error));
  EXPECT_NE(error.find("no animation named \"run\""), std::string::npos) << error;
  // The file has one animation, so 0 is the only valid number and 1 is already out of range.
  EXPECT_FALSE(chooseNodeAnimation(model, "1", error));
}

}  // namespace
}  // namespace dravik::test
