// dravik-info on static models (OBJ, ASE, LWO): they show like MD5 models, with no joints and
// no animation, and broken files end with a failure status instead of a crash.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "scratch_dir.h"
#include "test_paths.h"

namespace dravik::test {
namespace {

// Runs dravik-info through a shell on static model files and checks the JSON document it prints.
// runInfo collects the exit status, the raw text and the parsed document, and the tests assert
// that the document is an object before they look inside it. The tests depend on the test data
// folder and start with REQUIRE_TESTDATA.
struct InfoRun {
  int status = -1;
  std::string out;
  nlohmann::json doc;
};

// Runs dravik-info in a fresh working folder (it writes its log there).
InfoRun runInfo(const std::string& model, const std::string& base) {
  const ScratchDir scratch;
  const std::filesystem::path& dir = scratch.path();
  // The single quotes keep paths with spaces whole, so a path must not contain a single quote
  // itself. If cd fails, && keeps the program from running and the shell's failure status comes
  // back.
  std::string command = "cd '" + dir.string() + "' && '" DRAVIK_INFO_EXE "' '" + model + "'";
  if (!base.empty()) command += " --base '" + base + "'";
  command += " 2>/dev/null";
  InfoRun run;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // The pipe is read to its end first, so a long document cannot block the child on a full pipe.
    // pclose then returns a wait status that has to be decoded.
    int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // With exceptions off, invalid text gives a discarded value instead of a throw; is_object is
  // false for it, and the test can show the raw output.
  run.doc = nlohmann::json::parse(run.out, nullptr, false);
  return run;
}

TEST(InfoStatic, StaticModelsShowWithoutJointsOrAnimation) {
  REQUIRE_TESTDATA();
  struct Case {
    const char* file;
    const char* base;
    int meshes;
    int triangles;  // over all meshes
  };
  const Case cases[] = {
      {"obj/box.obj", "", 1, 6},
      {"obj/cube_usemtl.obj", "", 12, 12},
      {"ase/ThreeCubesGreen.ASE", "", 3, 36},
      {"lwo/boxuv.lwo", "lwo", 1, 6},
      {"malformed/malformed.obj", "", 1, 4},
      {"malformed/InvalidUVIndex.ase", "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // An empty base stays empty, which makes runInfo leave out --base.
    InfoRun run = runInfo(testdataFile(c.file), *c.base ? testdataFile(c.base) : "");
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.doc.is_object()) << run.out;
    EXPECT_EQ(run.doc["file"], testdataFile(c.file));
    EXPECT_EQ(run.doc["meshCount"], c.meshes);
    EXPECT_EQ(run.doc["jointCount"], 0);
    EXPECT_TRUE(run.doc["joints"].empty());
    EXPECT_TRUE(run.doc["animation"].is_null());
    // The table holds the sum over the meshes: ThreeCubesGreen has 3 cubes of 12 triangles, so 36.
    int triangles = 0;
    for (const auto& mesh : run.doc["meshes"]) {
      triangles += mesh["triangleCount"].get<int>();
      EXPECT_EQ(mesh["weightCount"], 0);
      EXPECT_GE(mesh["renderVertexCount"].get<int>(), mesh["vertexCount"].get<int>());
    }
    EXPECT_EQ(triangles, c.triangles);
  }
}

TEST(InfoStatic, TexturesOfStaticModelsAreFound) {
  REQUIRE_TESTDATA();
  InfoRun spider = runInfo(testdataFile("obj/spider/spider.obj"), "");
  ASSERT_TRUE(spider.doc.is_object()) << spider.out;
  // Without a lower bound, a document with no meshes would pass the loop below.
  ASSERT_GT(spider.doc["meshCount"].get<int>(), 5);
  for (const auto& mesh : spider.doc["meshes"]) EXPECT_TRUE(mesh["textures"]["diffuse"]);

  InfoRun surfaces = runInfo(testdataFile("lwo/uvtest.lwo"), testdataFile("lwo"));
  ASSERT_TRUE(surfaces.doc.is_object()) << surfaces.out;
  // The exact count also guards the indexing of meshes 0 and 1 below.
  ASSERT_EQ(surfaces.doc["meshCount"], 16);
  EXPECT_EQ(surfaces.doc["meshes"][0]["material"], "surface1");
  EXPECT_TRUE(surfaces.doc["meshes"][0]["textures"]["diffuse"]);
  EXPECT_FALSE(surfaces.doc["meshes"][1]["textures"]["diffuse"]);
}

TEST(InfoStatic, EmptyLwoFailsWithoutMeshes) {
  REQUIRE_TESTDATA();
  InfoRun run = runInfo(testdataFile("malformed/empty.lwo"), "");
  // Failure shows in the status, yet a complete JSON object with zero meshes is still printed.
  EXPECT_EQ(run.status, 1);
  ASSERT_TRUE(run.doc.is_object()) << run.out;
  EXPECT_EQ(run.doc["meshCount"], 0);
}

}  // namespace
}  // namespace dravik::test
