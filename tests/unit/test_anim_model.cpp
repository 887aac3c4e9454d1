// Posing and skinning whole models: the shared Bob model with its version-10 animation, a
// version-6 mesh and animation pair written here, and per-frame face and vertex frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/animation_reader.h"
#include "anim/pose.h"
#include "base/log.h"
#include "model/animation_data.h"
#include "model/face_frame.h"
#include "model/loader.h"
#include "model/model.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Rotation of an MD5 quaternion (w completed as never positive), in double, column by column.
struct Pose {
  double r[9];  // column-major 3x3
  double p[3];
};

Pose quatPose(double x, double y, double z, const double position[3]) {
  const double rest = 1 - x * x - y * y - z * z;
  const double w = rest >= 0 ? -std::sqrt(rest) : 0;
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  x /= n, y /= n, z /= n;
  const double wn = w / n;
  Pose pose{{1 - 2 * (y * y + z * z), 2 * (x * y + wn * z), 2 * (x * z - wn * y),
             2 * (x * y - wn * z), 1 - 2 * (x * x + z * z), 2 * (y * z + wn * x),
             2 * (x * z + wn * y), 2 * (y * z - wn * x), 1 - 2 * (x * x + y * y)},
            {position[0], position[1], position[2]}};
  return pose;
}

Pose compose(const Pose& parent, const Pose& local) {
  Pose out{};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) out.r[3 * c + r] += parent.r[3 * k + r] * local.r[3 * c + k];
  for (int r = 0; r < 3; ++r) {
    out.p[r] = parent.p[r];
    for (int k = 0; k < 3; ++k) out.p[r] += parent.r[3 * k + r] * local.p[k];
  }
  return out;
}

// The pose of every animation joint at one frame, from the base frame and the frame's
// components, composed down the hierarchy.
std::vector<Pose> framePoses(const Animation& anim, int frame) {
  std::vector<Pose> world(anim.hierarchy.size());
  for (size_t i = 0; i < anim.hierarchy.size(); ++i) {
    const AnimJoint& joint = anim.hierarchy[i];
    double v[6];
    for (int k = 0; k < 6; ++k) v[k] = anim.baseFrame[6 * i + k];
    int next = joint.startIndex;
    for (int bit = 0; bit < 6; ++bit)
      if (joint.flags & (1 << bit)) v[bit] = anim.frames[frame][next++];
    const Pose local = quatPose(v[3], v[4], v[5], v);
    world[i] = joint.parent < 0 ? local : compose(world[joint.parent], local);
  }
  return world;
}

Model* loadBob(ModelEnvironment& env) {
  static Model* model = nullptr;
  if (!model) {
    model = new Model(env);
    loadModel(*model, dravik::test::testdataFile("md5/bob/Bob.md5mesh").c_str(),
              dravik::test::testdataFile("md5/bob/Bob.md5anim").c_str());
  }
  return model;
}

ModelEnvironment& bobEnvironment() {
  static ModelEnvironment env;
  return env;
}

TEST(AnimModel, BobFirstFrameIsBaseFrameWithFrameZero) {
  ModelPose pose;
  REQUIRE_TESTDATA();
  Model& bob = *loadBob(bobEnvironment());
  ASSERT_GT(bob.meshCount(), 0);
  ASSERT_TRUE(bob.animation10);
  const Animation& anim = *bob.animation10;
  EXPECT_EQ(anim.numFrames, 140);
  EXPECT_EQ(anim.numJoints, 33);
  EXPECT_FLOAT_EQ(anim.frameRate, 24);
  EXPECT_EQ(anim.numAnimatedComponents, 198);

  for (int frame : {0, 1, 70, 139}) {
    animateModel(bob, pose, frame / 24.0);
    const std::vector<Pose> expected = framePoses(anim, frame);
    for (size_t i = 0; i < anim.hierarchy.size(); ++i) {
      const int j = anim.hierarchy[i].modelJoint;
      ASSERT_GE(j, 0) << anim.hierarchy[i].name;
      const JointPose& joint = pose.joints[j];
      const std::string what = "frame " + std::to_string(frame) + " " + bob.joints[j].name;
      EXPECT_NEAR(joint.position.x, expected[i].p[0], 2e-3) << what;
      EXPECT_NEAR(joint.position.y, expected[i].p[1], 2e-3) << what;
      EXPECT_NEAR(joint.position.z, expected[i].p[2], 2e-3) << what;
      for (int k = 0; k < 9; ++k) EXPECT_NEAR(joint.rotation[k], expected[i].r[k], 1e-4) << what;
    }
  }
}

// Every vertex sits where its weights put it with the joints' current pose.
void expectSkinnedToCurrentPose(const Model& model, const ModelPose& pose) {
  for (int m = 0; m < model.meshCount(); ++m) {
    const Mesh& mesh = model.meshes[m];
    const PosedMesh posed = posedMesh(model, &pose, m);
    ASSERT_EQ(posed.vertices.data(), pose.meshes[m].vertices.data()) << "mesh " << m << " posed";
    for (int v = 0; v < mesh.vertexCount; ++v) {
      const Vertex& vertex = posed.vertices[v];
      if (vertex.weightCount == 0) continue;
      double sum[3] = {0, 0, 0};
      for (int w = vertex.firstWeight; w < vertex.firstWeight + vertex.weightCount; ++w) {
        const Weight& weight = mesh.weights[w];
        const JointPose& joint = pose.joints[weight.joint];
        const float* r = joint.rotation;
        const Vec3& p = weight.position;
        sum[0] += weight.bias * (joint.position.x + r[0] * p.x + r[3] * p.y + r[6] * p.z);
        sum[1] += weight.bias * (joint.position.y + r[1] * p.x + r[4] * p.y + r[7] * p.z);
        sum[2] += weight.bias * (joint.position.z + r[2] * p.x + r[5] * p.y + r[8] * p.z);
      }
      ASSERT_NEAR(vertex.position.x, sum[0], 1e-3) << "mesh " << m << " vertex " << v;
      ASSERT_NEAR(vertex.position.y, sum[1], 1e-3) << "mesh " << m << " vertex " << v;
      ASSERT_NEAR(vertex.position.z, sum[2], 1e-3) << "mesh " << m << " vertex " << v;
    }
  }
}

TEST(AnimModel, BobVerticesMoveWithTheJoints) {
  ModelPose pose;
  REQUIRE_TESTDATA();
  Model& bob = *loadBob(bobEnvironment());
  ASSERT_TRUE(bob.animation10);
  animateModel(bob, pose, 0.0);
  updateModel(bob, pose);
  expectSkinnedToCurrentPose(bob, pose);
  const Vec3 before = posedMesh(bob, &pose, 0).vertices[0].position;

  animateModel(bob, pose, 1.5);
  updateModel(bob, pose);
  expectSkinnedToCurrentPose(bob, pose);
  // The animation moves the body: the vertices follow.
  const Vec3 after = posedMesh(bob, &pose, 0).vertices[0].position;
  EXPECT_GT(std::abs(after.x - before.x) + std::abs(after.y - before.y) + std::abs(after.z - before.z), 1e-3);

  // Vertex normals of a skeletal mesh are renormalised every update.
  for (int m = 0; m < bob.meshCount(); ++m)
    for (int v = 0; v < bob.meshes[m].renderVertexCount; ++v) {
      const Vec3& n = posedMesh(bob, &pose, m).vertices[v].normal;
      const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      if (length > 0) ASSERT_NEAR(length, 1.0f, 1e-3) << "mesh " << m << " vertex " << v;
    }
}

// A model's pose lives beside it: two poses of one model at different times are independent,
// and bringing either to its pose leaves the model's own (prepared, bind-pose) arrays as loaded.
TEST(AnimModel, TwoPosesOfOneModelStayApartAndLeaveTheModelAlone) {
  Model& bob = *loadBob(bobEnvironment());
  ASSERT_TRUE(bob.animation10);
  std::vector<std::vector<Vertex>> loaded;
  for (const Mesh& mesh : bob.meshes) loaded.push_back(mesh.vertices);
  ModelPose early, late;
  animateModel(bob, early, 0.2);
  updateModel(bob, early);
  animateModel(bob, late, 1.5);
  updateModel(bob, late);
  expectSkinnedToCurrentPose(bob, late);
  animateModel(bob, early, 0.2);  // the early pose again, after the late one was made
  expectSkinnedToCurrentPose(bob, early);
  const Vec3 a = posedMesh(bob, &early, 0).vertices[0].position;
  const Vec3 b = posedMesh(bob, &late, 0).vertices[0].position;
  EXPECT_GT(std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z), 1e-3);
  for (int m = 0; m < bob.meshCount(); ++m) {
    const std::vector<Vertex>& now = bob.meshes[m].vertices;
    ASSERT_EQ(now.size(), loaded[m].size());
    EXPECT_EQ(std::memcmp(now.data(), loaded[m].data(), now.size() * sizeof(Vertex)), 0)
        << "mesh " << m << " changed";
    EXPECT_TRUE(bob.meshes[m].facePlanes.empty()) << "a skeletal mesh's planes are the pose's";
  }
}

TEST(AnimModel, BobMatchesTheFileBoundsAndLoops) {
  ModelPose pose;
  REQUIRE_TESTDATA();
  Model& bob = *loadBob(bobEnvironment());
  ASSERT_TRUE(bob.animation10);
  const Animation& anim = *bob.animation10;
  // The file's bounds are those of the posed mesh in each frame.
  for (int frame : {0, 35, 100}) {
    animateModel(bob, pose, frame / 24.0);
    updateModel(bob, pose);
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int m = 0; m < bob.meshCount(); ++m)
      for (int v = 0; v < bob.meshes[m].vertexCount; ++v) {
        const Vec3& p = posedMesh(bob, &pose, m).vertices[v].position;
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
      }
    // Only x and z: this file's y extents do not describe its mesh (a maximum of 70 for a body
    // some 23 units deep), while x and z agree to a few hundredths in every frame.
    for (int k : {0, 2}) {
      EXPECT_NEAR(lo[k], anim.bounds[6 * frame + k], 0.05) << "frame " << frame << " min " << k;
      EXPECT_NEAR(hi[k], anim.bounds[6 * frame + 3 + k], 0.05) << "frame " << frame << " max " << k;
    }
  }

  const double length = anim.numFrames / anim.frameRate;
  for (double t : {0.37, 2.9}) {
    animateModel(bob, pose, t);
    std::vector<JointPose> first = pose.joints;
    animateModel(bob, pose, t + length);
    for (size_t j = 0; j < first.size(); ++j)
      for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(pose.joints[j].matrix.m[k], first[j].matrix.m[k], 1e-3)
            << "time " << t << " joint " << j;
  }
}

// A version-6 model and animation, written by the test.
class AnimModel6 : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.write("arm.md5mesh",
        "MD5Version 6\n"
        "commandline \"\"\n"
        "numbones 2\n"
        "bone 0 {\n\tname \"root\"\n\tbindpos 0 0 0\n\tbindmat 1 0 0 0 1 0 0 0 1\n}\n"
        "bone 1 {\n\tname \"arm\"\n\tbindpos 10 0 0\n\tbindmat 1 0 0 0 1 0 0 0 1\n"
        "\tparent \"root\"\n}\n"
        "nummeshes 1\n"
        "mesh 0 {\n"
        "\tshader \"models/none\"\n"
        "\tnumverts 3\n"
        "\tvert 0 0 0 0 1\n"
        "\tvert 1 1 0 1 1\n"
        "\tvert 2 0 1 2 1\n"
        "\tnumtris 1\n"
        "\ttri 0 0 1 2\n"
        "\tnumweights 3\n"
        "\tweight 0 0 1 0 0 0\n"
        "\tweight 1 1 1 1 0 0\n"
        "\tweight 2 1 1 0 1 0\n"
        "}\n");
    scratch_.write("arm.md5anim",
        "MD5Version 6\n"
        "commandline \"-range 0 1\"\n"
        "numchannels 2\n"
        "channel 0 {\n\tjoint \"root\"\n\tattribute \"yaw\"\n\tstarttime 0\n\tendtime 1\n"
        "\tframerate 1\n\trange 0 1\n\tkeys 2\n\t\t0 90\n}\n"
        "channel 1 {\n\tjoint \"arm\"\n\tattribute \"x\"\n\tstarttime 0\n\tendtime 1\n"
        "\tframerate 1\n\trange 0 1\n\tkeys 2\n\t\t10 10\n}\n");
  }
  test::ScratchDir scratch_{test::ScratchDir::Cwd::Enter};  // the loader's log goes here
  const fs::path dir_ = scratch_.path();
};

TEST_F(AnimModel6, PosesAndSkinsFromChannels) {
  ModelEnvironment env;
  Model model(env);
  ModelPose pose;
  loadModel(model, (dir_ / "arm.md5mesh").c_str(), (dir_ / "arm.md5anim").c_str());
  ASSERT_EQ(model.meshCount(), 1);
  ASSERT_EQ(model.jointCount(), 2);
  ASSERT_TRUE(model.animation6);
  EXPECT_EQ(model.animation6->rangeEnd, 1);

  animateModel(model, pose, 0.5);  // yaw halfway from 0 to 90
  updateModel(model, pose);
  const double c = std::cos(3.14159265358979 / 4), s = c;
  EXPECT_NEAR(pose.joints[0].rotation[0], c, 1e-5);
  EXPECT_NEAR(pose.joints[0].rotation[1], s, 1e-5);
  EXPECT_NEAR(pose.joints[1].position.x, 10 * c, 1e-4);
  EXPECT_NEAR(pose.joints[1].position.y, 10 * s, 1e-4);

  const Vertex* v = posedMesh(model, &pose, 0).vertices.data();
  EXPECT_NEAR(v[0].position.x, 0, 1e-4);
  EXPECT_NEAR(v[1].position.x, 10 * c + c, 1e-4);
  EXPECT_NEAR(v[1].position.y, 10 * s + s, 1e-4);
  EXPECT_NEAR(v[2].position.x, 10 * c - s, 1e-4);
  EXPECT_NEAR(v[2].position.y, 10 * s + c, 1e-4);
}

// Face and vertex frames ---------------------------------------------------------------------

// Triangle t's own tangent and binormal as the update left them: the pose's for a skeletal mesh
// (when stored), the triangle's own otherwise.
TriangleFrame frameOf(const PosedMesh& posed, int t) {
  if (static_cast<size_t>(t) < posed.triangleFrames.size()) return posed.triangleFrames[t];
  return {posed.mesh.triangles[t].tangent, posed.mesh.triangles[t].binormal};
}

// Two triangles over four vertices in the z = 0 plane; vertex 0 receives both triangles' frames.
void buildQuad(Model& model, bool skeletal, bool mirrored) {
  model.meshes.resize(1);
  Mesh& mesh = model.meshes[0];
  const Vec3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  const float uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {mirrored ? 1.0f : -1.0f, 0}};
  mesh.vertices.resize(4);
  for (int i = 0; i < 4; ++i) {
    mesh.vertices[i].position = positions[i];
    mesh.vertices[i].u = uvs[i][0];
    mesh.vertices[i].v = uvs[i][1];
  }
  mesh.vertexCount = mesh.renderVertexCount = 4;
  mesh.triangles.resize(2);
  const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 3; ++k) {
      mesh.triangles[t].corner[k] = corners[t][k];
      mesh.renderIndices.push_back(corners[t][k]);
    }
    for (int k = 0; k < 3; ++k) mesh.triangles[t].frameTargets[k] = corners[t][k];
    mesh.triangles[t].frameTargetCount = 3;
  }
  mesh.skinnable = 1;
  if (skeletal) {
    Joint joint;
    joint.name = "root";
    joint.parent = -1;
    model.joints.push_back(joint);
    for (int i = 0; i < 4; ++i) {
      mesh.weights.push_back(Weight{0, 1.0f, positions[i]});
      mesh.vertices[i].firstWeight = i;
      mesh.vertices[i].weightCount = 1;
    }
  }
}

// Triangles and vertices are taken four at a time, then one at a time. Fifteen triangles over
// their own corners go through both, and every frame must be the float that the one-at-a-time
// functions give, bit for bit: odd texture frames, a degenerate triangle and coordinates whose
// squares overflow included.
TEST(AnimFrames, FourAtATimeGivesTheFloatsOfTheScalarFunctions) {
  struct Corner {
    Vec3 p;
    float u, v;
  };
  const Corner kinds[5][3] = {
      {{{0, 0, 0}, 0, 0}, {{1, 0.2f, 0}, 1, 0}, {{0.1f, 1, 0.3f}, 0, 1}},
      {{{2, 1, -1}, 0.5f, 0.5f}, {{-3, 0.5f, 2}, 0.1f, 0.9f}, {{0.7f, -2, 5}, 0.8f, 0.3f}},  // mirrored
      {{{1, 1, 1}, 0, 0}, {{1, 1, 1}, 1, 0}, {{1, 1, 1}, 0, 1}},                               // one point
      {{{1e20f, 0, 0}, 0, 0}, {{0, 1e20f, 0}, 1e-7f, 0}, {{0, 0, 3e19f}, 0, 1}},              // overflowing
      {{{-0.25f, 7, 3}, 0.3f, 0.1f}, {{4, -7, 0.5f}, 0.3f, 0.1f}, {{1, 2, 3}, 0.9f, 0.6f}},
  };
  constexpr int kTriangles = 15;
  auto kindOf = [](int t) { return t % 5; };
  const Vec3 marker{7, 7, 7};
  for (int run = 0; run < 3; ++run) {
    // The triangles' own frames are stored only when asked for; nothing else changes without.
    const bool bump = run == 1, triangleFrames = run != 2;
    SCOPED_TRACE(bump ? "bump-mapped" : "plain");
    SCOPED_TRACE(triangleFrames ? "with triangle frames" : "without triangle frames");
    ModelEnvironment env;
    Model model(env);
    ModelPose pose;
    model.meshes.resize(1);
    Joint joint;
    joint.name = "root";
    joint.parent = -1;
    model.joints.push_back(joint);
    Mesh& mesh = model.meshes[0];
    mesh.hasHeight = bump;
    for (int t = 0; t < kTriangles; ++t) {
      Triangle tri;
      for (int c = 0; c < 3; ++c) {
        const Corner& k = kinds[kindOf(t)][c];
        const int v = 3 * t + c;
        Vertex vertex;
        vertex.u = k.u;
        vertex.v = k.v;
        vertex.firstWeight = v;
        vertex.weightCount = 1;
        mesh.vertices.push_back(vertex);
        mesh.weights.push_back(Weight{0, 1.0f, k.p});
        tri.corner[c] = tri.frameTargets[c] = v;
        mesh.renderIndices.push_back(v);
      }
      tri.frameTargetCount = 3;
      tri.tangent = tri.binormal = marker;
      mesh.triangles.push_back(tri);
    }
    mesh.vertexCount = mesh.renderVertexCount = 3 * kTriangles;
    mesh.skinnable = 1;
    updateModel(model, pose, true, triangleFrames);

    const InverseSqrtTable& table = inverseSqrtTable();
    auto same = [](const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const PosedMesh posed = posedMesh(model, &pose, 0);
    ASSERT_EQ(posed.facePlanes.size(), static_cast<size_t>(kTriangles));
    for (int t = 0; t < kTriangles; ++t) {
      SCOPED_TRACE(t);
      const Vertex* c = &posed.vertices[3 * t];
      const FaceFrame f = faceFrame(table, c[0].position, c[1].position, c[2].position, c[0].u,
                                    c[0].v, c[1].u, c[1].v, c[2].u, c[2].v, 1.0f);
      EXPECT_TRUE(same(posed.facePlanes[t].normal, f.normal));
      EXPECT_TRUE(same(posed.facePlanes[t].point, c[0].position));
      const TriangleFrame own = frameOf(posed, t);
      EXPECT_TRUE(same(own.tangent, triangleFrames ? f.tangent : marker));
      EXPECT_TRUE(same(own.binormal, triangleFrames ? f.binormal : marker));
      // Each vertex sums this triangle's frame alone, into zero (so -0 becomes +0).
      auto sum = [](const Vec3& v) { return Vec3{0.0f + v.x, 0.0f + v.y, 0.0f + v.z}; };
      const Vec3 tangent = sum(f.tangent), binormal = sum(f.binormal);
      for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(same(c[k].normal, normalized(table, sum(f.normal)))) << k;
        EXPECT_TRUE(same(c[k].tangent, bump ? normalized(table, tangent) : tangent)) << k;
        EXPECT_TRUE(same(c[k].binormal, bump ? normalized(table, binormal) : binormal)) << k;
      }
    }
  }
}

TEST(AnimFrames, FaceFramesTable) {
  struct Case {
    bool skeletal, mirrored;
    Vec3 normal, tangent, binormal;  // of triangle 0
  } cases[] = {
      {true, false, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
      {false, false, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  // static normals point the other way
  };
  for (const Case& c : cases) {
    ModelEnvironment env;
    Model model(env);
    ModelPose pose;
    buildQuad(model, c.skeletal, c.mirrored);
    updateModel(model, pose);
    const PosedMesh posed = posedMesh(model, &pose, 0);
    const TriangleFrame tri = frameOf(posed, 0);
    const std::string what = c.skeletal ? "skeletal" : "static";
    EXPECT_NEAR(posed.facePlanes[0].normal.z, c.normal.z, 1e-4) << what;
    EXPECT_NEAR(tri.tangent.x, c.tangent.x, 1e-4) << what;
    EXPECT_NEAR(tri.binormal.y, c.binormal.y, 1e-4) << what;
  }
}

TEST(AnimFrames, NegativeTextureDeterminantFlipsTangentAndBinormalOnly) {
  ModelPose plainPose, flippedPose;
  ModelEnvironment env;
  Model plain(env), flipped(env);
  buildQuad(plain, true, false);
  buildQuad(flipped, true, false);
  // Triangle 1 (0, 2, 3): the texture runs the other way when vertex 3 has u = +1.
  flipped.meshes[0].vertices[3].u = 1;
  updateModel(plain, plainPose);
  updateModel(flipped, flippedPose);
  const PosedMesh plainPosed = posedMesh(plain, &plainPose, 0);
  const PosedMesh flippedPosed = posedMesh(flipped, &flippedPose, 0);
  const TriangleFrame a = frameOf(plainPosed, 1);
  const TriangleFrame b = frameOf(flippedPosed, 1);
  EXPECT_NEAR(plainPosed.facePlanes[1].normal.z, flippedPosed.facePlanes[1].normal.z, 1e-5);
  EXPECT_NEAR(a.tangent.x, 1, 1e-4);
  EXPECT_NEAR(a.binormal.y, -1, 1e-4);
  // Unflipped, the mirrored triangle's frame would be tangent (1, 0, 0), binormal (0, 1, 0).
  EXPECT_NEAR(b.tangent.x, -1, 1e-4);
  EXPECT_NEAR(b.binormal.y, -1, 1e-4);
}

TEST(AnimFrames, TangentsAreNormalisedOnlyForBumpMappedMeshesWhenAllowed) {
  struct Case {
    bool allow, height;
    bool normalised;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    ModelEnvironment env;
    Model model(env);
    ModelPose pose;
    buildQuad(model, true, false);
    model.meshes[0].hasHeight = c.height;
    updateModel(model, pose, c.allow);
    const Vertex& v0 = posedMesh(model, &pose, 0).vertices[0];
    const float n = std::sqrt(dot(v0.normal, v0.normal));
    EXPECT_NEAR(n, 1, 1e-4);  // normals always
    const float t = std::sqrt(dot(v0.tangent, v0.tangent));
    // Vertex 0 sums two unit tangents: length 2 until normalised.
    EXPECT_NEAR(t, c.normalised ? 1.0f : 2.0f, 1e-3) << c.allow << c.height;
  }
}

TEST(AnimFrames, StaticMeshFramesAreComputedOnce) {
  ModelEnvironment env;
  Model model(env);
  ModelPose pose;
  buildQuad(model, false, false);
  updateModel(model, pose);
  EXPECT_EQ(model.meshes[0].frameReady, 1);
  const Vec3 normal = model.meshes[0].vertices[0].normal;
  model.meshes[0].vertices[1].position = {0, 0, 5};  // would tilt triangle 0
  updateModel(model, pose);
  EXPECT_EQ(model.meshes[0].vertices[0].normal.x, normal.x);
  EXPECT_EQ(model.meshes[0].vertices[0].normal.z, normal.z);
}

TEST(AnimFrames, SkeletalModelWithoutAnimationShowsItsBindPose) {
  ModelEnvironment env;
  Model model(env);
  ModelPose pose;
  buildQuad(model, true, false);
  model.joints[0].bindPosition = {0, 0, 2};
  fitPose(model, pose);
  pose.joints[0].position = {9, 9, 9};  // left over from an animation since unloaded
  updateModel(model, pose);
  EXPECT_FLOAT_EQ(pose.joints[0].position.z, 2);
  EXPECT_FLOAT_EQ(posedMesh(model, &pose, 0).vertices[1].position.x, 1);
  EXPECT_FLOAT_EQ(posedMesh(model, &pose, 0).vertices[1].position.z, 2);
}

TEST(AnimFrames, PreparationRejectsIndicesOutsideTheMeshOnce) {
  // Posing trusts the indices, so they are checked once after preparation: a mesh that breaks
  // them is not skinnable (neither posed nor drawn); a sound one passes.
  struct Case {
    const char* name;
    void (*breakIt)(Mesh&);
    bool valid;
  } cases[] = {
      {"sound", [](Mesh&) {}, true},
      {"corner outside", [](Mesh& m) { m.triangles[0].corner[1] = 1000; }, false},
      {"negative render index", [](Mesh& m) { m.renderIndices[5] = -7; }, false},
      {"frame target outside", [](Mesh& m) { m.triangles[1].frameTargets[2] = 99; }, false},
      {"render vertex count past the array", [](Mesh& m) { m.renderVertexCount = 77; }, false},
      {"triangles past the render indices", [](Mesh& m) { m.triangles.resize(9); }, false},
  };
  for (const Case& c : cases) {
    ModelEnvironment env;
    Model model(env);
    buildQuad(model, false, false);
    c.breakIt(model.meshes[0]);
    EXPECT_EQ(preparedMeshValid(model.meshes[0]), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace dravik
