// Models of the shared test data written by dravik-convert and opened again: the same joints,
// the same skinned vertices at several times, and the same picture from dravik-render.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/animation_reader.h"
#include "anim/pose.h"
#include "model/image_file.h"
#include "model/model.h"
#include "model/node_tree.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// Inside single quotes a POSIX shell treats nothing as special except the quote itself, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the program in `folder`; its exit status (-1 when it did not exit), output in `log`.
int run(const fs::path& folder, const std::string& program, const std::vector<std::string>& args,
        std::string& log) {
  // The && keeps the program from running in the wrong folder when cd fails; the failure then
  // shows in the exit status.
  std::string command = "cd " + quoted(folder.string()) + " && " + quoted(program);
  for (const std::string& a : args) command += " " + quoted(a);
  // Standard error is redirected after standard output, so both end up in the log file.
  command += " >" + quoted((folder / ".run.log").string()) + " 2>&1";
  const int raw = std::system(command.c_str());
  log = readFile(folder / ".run.log");
  // std::system returns a wait status, not the exit code itself, so it has to be unpacked before
  // it can be compared with 0.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

struct RoundTripCase {
  // It becomes the last part of the test's name, so it must be unique and made of letters, digits
  // or underscores.
  const char* name;
  const char* model;      // under the shared test data
  const char* animation;  // under the shared test data, or null
};

const RoundTripCase kCases[] = {
    {"Md5WithAnimation", "md5/bob/Bob.md5mesh", "md5/bob/Bob.md5anim"},
    {"Obj", "obj/cube_usemtl.obj", nullptr},
    {"Ase", "ase/ThreeCubesGreen.ASE", nullptr},
    {"Lwo", "lwo/uvtest.lwo", nullptr},
};

class GltfRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
 protected:
  // Skipping in SetUp keeps the test body from running, so no body has to cope with absent data.
  void SetUp() override {
    if (!haveTestdata()) GTEST_SKIP() << "no shared testdata";
  }
};

double largestExtent(const Model& model) {
  // Starting at 1 gives the tolerance derived from this a floor, so a tiny model is not held to
  // less than float rounding allows.
  double extent = 1;
  for (const Mesh& mesh : model.meshes)
    for (int v = 0; v < mesh.renderVertexCount; ++v) {
      const Vec3& p = mesh.vertices[v].position;
      extent = std::max({extent, std::fabs(double(p.x)), std::fabs(double(p.y)), std::fabs(double(p.z))});
    }
  return extent;
}

// The source is converted by the real program, then the source and the glb are both loaded here
// and posed side by side at the same times.
TEST_P(GltfRoundTrip, SameJointsAndSkinnedVertices) {
  ModelPose originalPose, reopenedPose;
  const RoundTripCase& c = GetParam();
  ScratchDir dir;
  const std::string source = testdataFile(c.model);
  std::vector<std::string> args = {source, "--out", dir.file("out.glb")};
  if (c.animation) args.insert(args.end(), {"--anim", testdataFile(c.animation)});
  std::string log;
  ASSERT_EQ(run(dir.path(), DRAVIK_CONVERT_EXE, args, log), 0) << log;

  Model original, reopened;
  // The temporary string behind the second c_str() lives until the end of the full expression, so
  // the pointer stays valid for the whole call.
  ASSERT_TRUE(loadModel(original, source.c_str(), c.animation ? testdataFile(c.animation).c_str() : nullptr).ok());
  const Result<> back = reopened.readFile(dir.file("out.glb").c_str());
  ASSERT_TRUE(back.ok()) << back.message;

  ASSERT_EQ(reopened.jointCount(), original.jointCount());
  for (int j = 0; j < original.jointCount(); ++j) {
    EXPECT_EQ(reopened.joints[j].name, original.joints[j].name);
    EXPECT_EQ(reopened.joints[j].parent, original.joints[j].parent) << original.joints[j].name;
  }
  if (c.animation) {
    ASSERT_TRUE(reopened.nodeTree);
    ASSERT_EQ(reopened.nodeTree->animations.size(), 1u);
    // This is the stem of Bob.md5anim, the only animation among the cases. Another animated case
    // would need its own expected name.
    EXPECT_EQ(reopened.nodeTree->animations[0].name, "Bob");
  }
  // Meshes the viewer draws are written in order, their drawn vertices first.
  ASSERT_EQ(reopened.meshCount(), original.meshCount());
  // The tolerance grows with the model, as float error does: one reaching 100 units from the
  // origin is allowed 0.02.
  const double tolerance = 2e-4 * largestExtent(original);
  for (double t : {0.0, 0.37, 1.21, 2.5}) {
    SCOPED_TRACE("t = " + std::to_string(t));
    animateModel(original, originalPose, t);
    animateModel(reopened, reopenedPose, t);
    updateModel(original, originalPose);
    updateModel(reopened, reopenedPose);
    // Only elements 12 to 14, the joint's position, are compared. A wrong rotation shows in the
    // skinned vertices instead.
    for (int j = 0; j < original.jointCount(); ++j)
      for (int k : {12, 13, 14})
        EXPECT_NEAR(reopenedPose.joints[j].matrix.m[k], originalPose.joints[j].matrix.m[k],
                    tolerance)
            << original.joints[j].name;
    for (int m = 0; m < original.meshCount(); ++m) {
      const PosedMesh a = posedMesh(original, &originalPose, m);
      const PosedMesh b = posedMesh(reopened, &reopenedPose, m);
      // The reopened mesh may hold more vertices, but not fewer, since the loop below indexes both
      // meshes up to the original's drawn count.
      ASSERT_GE(b.mesh.vertexCount, a.mesh.renderVertexCount) << "mesh " << m;
      EXPECT_EQ(b.triangleCount(), a.triangleCount()) << "mesh " << m;
      // Misplaced vertices are counted, so a bad mesh gives one failure with a total instead of
      // one per vertex.
      int far = 0;
      for (int v = 0; v < a.mesh.renderVertexCount; ++v) {
        const Vec3 d = a.vertices[v].position - b.vertices[v].position;
        if (std::fabs(d.x) > tolerance || std::fabs(d.y) > tolerance || std::fabs(d.z) > tolerance) ++far;
      }
      EXPECT_EQ(far, 0) << "mesh " << m << ": vertices away from their places";
    }
    // Without an animation the later times would only repeat the same comparison.
    if (!c.animation) break;
  }
}

// The conversion is done again in a fresh folder, so this test does not depend on the other having
// run.
TEST_P(GltfRoundTrip, SamePicture) {
  const RoundTripCase& c = GetParam();
  ScratchDir dir;
  const std::string source = testdataFile(c.model);
  std::vector<std::string> args = {source, "--out", dir.file("out.glb")};
  if (c.animation) args.insert(args.end(), {"--anim", testdataFile(c.animation)});
  std::string log;
  ASSERT_EQ(run(dir.path(), DRAVIK_CONVERT_EXE, args, log), 0) << log;

  // Both renders share these options, so the model file is what differs between the two pictures.
  std::vector<std::string> common = {"--size", "160x120", "--time", "0.6", "--shadows", "off"};
  std::vector<std::string> first = {source, "--out", dir.file("a.png")};
  if (c.animation) first.insert(first.end(), {"--anim", testdataFile(c.animation)});
  first.insert(first.end(), common.begin(), common.end());
  // No --anim is passed here: the animation has to come out of the glb itself.
  std::vector<std::string> second = {dir.file("out.glb"), "--out", dir.file("b.png")};
  second.insert(second.end(), common.begin(), common.end());
  ASSERT_EQ(run(dir.path(), DRAVIK_RENDER_EXE, first, log), 0) << log;
  ASSERT_EQ(run(dir.path(), DRAVIK_RENDER_EXE, second, log), 0) << log;

  TgaImage a, b;
  ASSERT_TRUE(readImageFile(dir.file("a.png"), a, test::unreadLog()).ok());
  ASSERT_TRUE(readImageFile(dir.file("b.png"), b, test::unreadLog()).ok());
  // Equal dimensions and sizes let one index address the same spot in both pictures.
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  size_t off = 0, lit = 0;
  int largest = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    largest = std::max(largest, d);
    // Differences up to 4 levels are tolerated. Larger ones are counted, and at most one value in
    // 200 may be among them.
    if (d > 4) ++off;
    if (a.pixels[i] > 8) ++lit;
  }
  // Two blank pictures would match perfectly, so at least one value in 50 must be brighter than 8.
  EXPECT_GT(lit, a.pixels.size() / 50) << "the model should fill part of the picture";
  // Edges of triangles may fall one pixel apart; nothing else may differ by more than a few levels.
  EXPECT_LE(off, a.pixels.size() / 200) << "largest difference " << largest;
}

// The generator puts the case's name in place of its number, as in
// SharedModels/GltfRoundTrip.SamePicture/Obj.
INSTANTIATE_TEST_SUITE_P(SharedModels, GltfRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dravik::test
