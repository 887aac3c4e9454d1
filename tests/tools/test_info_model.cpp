// dravik-info MODEL: the JSON it prints for a real model and for small models written here,
// its exit status, and the base-path option.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "model/tga.h"
#include "pk4_writer.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Unlike a failed parse, a pipe that could not be opened leaves doc null and not discarded, so
// status has to be checked first.
struct ToolRun {
  int status = -1;
  std::string out, err;
  json doc;
};

class InfoModelTest : public ::testing::Test {
 protected:
  std::string write(const std::string& relative, const std::string& text) {
    return scratch_.write(relative, text);
  }

  // Makes one shell word of any path. Nothing can be escaped inside single quotes, so a quote in
  // the text closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  // Runs the tool in the test's folder (its log goes there).
  ToolRun run(const std::string& arguments) {
    ToolRun r;
    // The pipe carries standard output only. Errors go to a file, which keeps them out of the JSON
    // and lets the tests look at both.
    const std::string errFile = (dir_ / "stderr.txt").string();
    const std::string command = "cd " + quote(dir_.string()) + " && " + quote(DRAVIK_INFO_EXE) +
                                " " + arguments + " 2>" + quote(errFile);
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after pclose has waited for the shell, when the tool's messages are complete. The
    // next run in the same test overwrites the file.
    r.err = test::readFile(errFile);
    r.doc = json::parse(r.out, nullptr, false);
    return r;
  }

  test::ScratchDir scratch_;
  // Initialised from scratch_, so it must be declared after it.
  const fs::path dir_ = scratch_.path();
};

// Each mesh's numbers agree with each other.
void expectMeshesConsistent(const json& doc) {
  // Checks relations that hold for any model, whatever its numbers: the render vertices are the
  // file's vertices plus the clones, and open edges and mirrored triangles are parts of their
  // totals.
  for (const json& m : doc["meshes"]) {
    EXPECT_EQ(m["renderVertexCount"].get<int>(),
              m["vertexCount"].get<int>() + m["cloneCount"].get<int>());
    EXPECT_LE(m["openEdgeCount"].get<int>(), m["edgeCount"].get<int>());
    EXPECT_LE(m["mirroredTriangleCount"].get<int>(), m["triangleCount"].get<int>());
    // Bounds may be null, and reading a number from null would throw.
    if (m["boundsMin"].is_null()) continue;
    for (int i = 0; i < 3; ++i) EXPECT_LE(m["boundsMin"][i].get<float>(), m["boundsMax"][i].get<float>());
  }
}

TEST_F(InfoModelTest, BobWithItsTextures) {
  REQUIRE_TESTDATA();
  const std::string file = test::testdataFile("md5/bob/Bob.md5mesh");
  // The base directory is given without a trailing separator: the tool adds it.
  ToolRun r = run(quote(file) + " --base " + quote(test::testdataFile("md5/bob")));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.doc.is_discarded()) << r.out;
  const json& d = r.doc;
  EXPECT_EQ(d["file"], file);
  EXPECT_EQ(d["meshCount"], 6);
  EXPECT_EQ(d["jointCount"], 33);
  // The sizes are asserted, not just expected, because the indexing below would run past the end
  // of a shorter array.
  ASSERT_EQ(d["meshes"].size(), 6u);
  ASSERT_EQ(d["joints"].size(), 33u);
  // No --anim was given, so the key is present but null.
  EXPECT_TRUE(d["animation"].is_null());
  const json& body = d["meshes"][0];
  EXPECT_EQ(body["material"], "guard1_body.png");
  EXPECT_EQ(body["visible"], true);
  EXPECT_EQ(body["vertexCount"], 494);
  EXPECT_EQ(body["triangleCount"], 628);
  EXPECT_EQ(body["weightCount"], 867);
  EXPECT_GT(body["edgeCount"].get<int>(), 0);
  for (const json& m : d["meshes"]) EXPECT_EQ(m["textures"]["diffuse"], true) << m["material"];
  EXPECT_EQ(body["textures"]["height"], true);  // guard1_body_h.tga
  expectMeshesConsistent(d);
  // The model stands on z = 0 and is about 60 units tall.
  EXPECT_NEAR(body["boundsMin"][2].get<float>(), 0.0f, 1.0f);
  EXPECT_GT(body["boundsMax"][2].get<float>(), 40.0f);
  const json& origin = d["joints"][0];
  EXPECT_EQ(origin["name"], "origin");
  EXPECT_EQ(origin["parent"], -1);
  EXPECT_EQ(origin["rotation"].size(), 9u);
  EXPECT_NEAR(origin["position"][1].get<float>(), 0.016430f, 1e-6);
  EXPECT_EQ(d["joints"][2]["name"], "sword");
  // parent is an index into the same joints array, and -1 marks a joint without one, as for origin
  // above.
  EXPECT_EQ(d["joints"][2]["parent"], 1);
  EXPECT_EQ(r.err.find("no texture"), std::string::npos) << r.err;
}

TEST_F(InfoModelTest, MissingTexturesAreReportedOnStandardError) {
  REQUIRE_TESTDATA();
  ToolRun r = run(quote(test::testdataFile("md5/bob/Bob.md5mesh")));
  ASSERT_EQ(r.status, 0);
  // Without --base the textures are not found, yet the model was read: the status stays 0 and only
  // the flags and the messages tell of it.
  for (const json& m : r.doc["meshes"]) EXPECT_EQ(m["textures"]["diffuse"], false);
  EXPECT_NE(r.err.find("mesh 0 (guard1_body.png): no texture found"), std::string::npos) << r.err;
}

// A square of two triangles. Each vertex has one weight of 1.0 on joint "moved", so its position
// is (1, 2, 3) plus the weight's offset; the root carries nothing. Other tests reuse this text,
// and one replaces the shader name in it.
const char* kSmallModel =
    "MD5Version 10\ncommandline \"\"\n\nnumJoints 2\nnumMeshes 1\n\njoints {\n"
    "\t\"root\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n"
    "\t\"moved\"\t0 ( 1 2 3 ) ( 0 0 0 )\n}\n\n"
    "mesh {\n\tshader \"nothing_here\"\n\tnumverts 4\n"
    "\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 1 1\n\tvert 2 ( 0 1 ) 2 1\n\tvert 3 ( 1 1 ) 3 1\n"
    "\tnumtris 2\n\ttri 0 0 1 2\n\ttri 1 2 1 3\n"
    "\tnumweights 4\n"
    "\tweight 0 1 1.0 ( 0 0 0 )\n\tweight 1 1 1.0 ( 1 0 0 )\n"
    "\tweight 2 1 1.0 ( 0 1 0 )\n\tweight 3 1 1.0 ( 1 1 0.5 )\n}\n";

TEST_F(InfoModelTest, SmallModelNumbers) {
  const std::string file = write("small.md5mesh", kSmallModel);
  ToolRun r = run(quote(file));
  ASSERT_EQ(r.status, 0) << r.err;
  const json& d = r.doc;
  EXPECT_EQ(d["file"], file);
  ASSERT_EQ(d["meshes"].size(), 1u);
  const json& m = d["meshes"][0];
  EXPECT_EQ(m["material"], "nothing_here");
  EXPECT_EQ(m["vertexCount"], 4);
  EXPECT_EQ(m["triangleCount"], 2);
  EXPECT_EQ(m["weightCount"], 4);
  // Two triangles sharing the edge 1-2 the opposite way: five edges, four of them open.
  EXPECT_EQ(m["edgeCount"], 5);
  // The triangles 0 1 2 and 2 1 3 have six sides, and 1-2 is shared, which leaves 0-1, 0-2, 1-3
  // and 2-3 open.
  EXPECT_EQ(m["openEdgeCount"], 4);
  // All weights hang on the joint at (1, 2, 3).
  EXPECT_EQ(m["boundsMin"], json::array({1, 2, 3}));
  // The largest offsets are 1, 1 and 0.5, added to (1, 2, 3). These values are exact in floating
  // point, so no tolerance is needed.
  EXPECT_EQ(m["boundsMax"], json::array({2, 3, 3.5}));
  EXPECT_EQ(d["joints"][1]["position"], json::array({1, 2, 3}));
  // The joint's orientation is ( 0 0 0 ) in the file, which is no turn at all, hence the identity
  // matrix.
  EXPECT_EQ(d["joints"][1]["rotation"], json::array({1, 0, 0, 0, 1, 0, 0, 0, 1}));
  expectMeshesConsistent(d);
  EXPECT_NE(r.err.find("no texture found"), std::string::npos);
}

// Vertex 4 repeats vertex 2 with its texture coordinates, vertex 5 repeats vertex 1's position
// with other coordinates (a texture seam), and three triangles run along the edge 1-2.
const char* const kAnalyzedModel =
    "MD5Version 10\ncommandline \"\"\nnumJoints 1\nnumMeshes 1\n"
    "joints {\n\t\"origin\" -1 ( 0 0 0 ) ( 0 0 0 )\n}\n"
    "mesh {\n\tshader \"analyzed\"\n\tnumverts 7\n"
    "\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0.5 0 ) 1 1\n\tvert 2 ( 0.5 1 ) 2 1\n"
    "\tvert 3 ( 1 0 ) 3 1\n\tvert 4 ( 0.5 1 ) 4 1\n\tvert 5 ( 0.9 0 ) 5 1\n"
    "\tvert 6 ( 0.7 0.5 ) 6 1\n"
    "\tnumtris 3\n\ttri 0 0 2 1\n\ttri 1 5 4 3\n\ttri 2 1 2 6\n"
    "\tnumweights 7\n"
    "\tweight 0 0 1 ( -10 -10 0 )\n\tweight 1 0 1 ( 10 -10 0 )\n\tweight 2 0 1 ( 10 10 0 )\n"
    "\tweight 3 0 1 ( 30 -10 0 )\n\tweight 4 0 1 ( 10 10 0 )\n\tweight 5 0 1 ( 10 -10 0 )\n"
    "\tweight 6 0 1 ( 10 0 5 )\n}\n";

TEST_F(InfoModelTest, AnalyzerCountsPerMesh) {
  struct Case {
    const char* text;
    // In the first model the triangle 5 4 3 lies on the edge 1-2 only by position, since 5 sits on
    // 1 and 4 on 2. Counted by vertex index that edge would have two triangles and the last number
    // would be 0. The small model is the counterpart where nothing may be counted.
    int seams, duplicates, overShared;
  } cases[] = {{kAnalyzedModel, 1, 1, 1}, {kSmallModel, 0, 0, 0}};
  for (const Case& c : cases) {
    // Both cases use the same file name, so each must be run before the next text is written.
    const std::string file = write("analyzed.md5mesh", c.text);
    ToolRun r = run(quote(file));
    ASSERT_EQ(r.status, 0) << r.err;
    const json& m = r.doc["meshes"][0];
    EXPECT_EQ(m["seamCornerCount"], c.seams);
    EXPECT_EQ(m["duplicatedVertexCount"], c.duplicates);
    EXPECT_EQ(m["overSharedEdgeCount"], c.overShared);
  }
}

TEST_F(InfoModelTest, ExitStatusAndBasePathRetry) {
  // The model exists only under game, so models/base/small.md5mesh can't be opened as given. With
  // --base the tool is expected to find it as small.md5mesh in that folder; without it the same
  // argument fails.
  write("game/small.md5mesh", kSmallModel);
  struct Case {
    std::string arguments;
    int status;
    int meshCount;
  } cases[] = {
      {quote((dir_ / "absent.md5mesh").string()), 1, 0},
      {"models/base/small.md5mesh --base " + quote((dir_ / "game").string()), 0, 1},
      {"models/base/small.md5mesh --base " + quote((dir_ / "game").string() + "/"), 0, 1},
      {"models/base/small.md5mesh", 1, 0},
      {quote(write("nomesh.md5mesh", "MD5Version 10\nnumJoints 0\n")), 1, 0},
  };
  for (const Case& c : cases) {
    ToolRun r = run(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
    // Failed runs must print valid JSON too, with a meshCount of 0.
    ASSERT_FALSE(r.doc.is_discarded()) << c.arguments << ": " << r.out;
    EXPECT_EQ(r.doc["meshCount"], c.meshCount) << c.arguments;
    // The same path is expected with and without the trailing separator on --base, so no doubled
    // slash may appear.
    if (c.status == 0) EXPECT_EQ(r.doc["file"], (dir_ / "game").string() + "/small.md5mesh");
  }
}


// A model, its material and its textures inside the archives of a game data folder: the tool
// reports where each image was read from, and --materials lists the folder's material table.
TEST_F(InfoModelTest, GameFolderArchivesAndMaterials) {
  // The sizes follow from the images: 2 x 2 pixels take 4 bytes at 8 bits and 12 bytes at 24 bits.
  const std::vector<uint8_t> grey(4, 128);
  const std::vector<uint8_t> greyTga = encodeTga(2, 2, 8, grey.data());
  const std::string height(greyTga.begin(), greyTga.end());
  std::vector<uint8_t> rgb(12, 200);
  const std::vector<uint8_t> rgbTga = encodeTga(2, 2, 24, rgb.data());
  const std::string colour(rgbTga.begin(), rgbTga.end());
  std::string mesh = kSmallModel;
  // 12 is the length of "nothing_here". The mesh now names the material that thing.mtr defines.
  mesh.replace(mesh.find("nothing_here"), 12, "skin");
  const fs::path game = dir_ / "game";
  fs::create_directories(game);
  // The pieces are spread on purpose: model and diffuse texture in one archive, the material in a
  // second, and the height map as a loose file. The tool has to join all three places to fill in
  // the mesh's textures.
  ASSERT_TRUE(test::writePk4((game / "pak000.pk4").string(),
                             {{"models/thing/thing.md5mesh", mesh},
                              {"textures/thing_d.tga", colour}}));
  ASSERT_TRUE(test::writePk4(
      (game / "pak001.pk4").string(),
      {{"materials/thing.mtr",
        "skin { diffusemap textures/thing_d bumpmap heightmap(textures/thing_h, 5) }\n"
        "unused { specularmap textures/none.tga }\n"}}));
  write("game/textures/thing_h.tga", height);

  ToolRun r = run("models/thing/thing.md5mesh --base " + quote(game.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.doc.is_discarded()) << r.out;
  // A model read from an archive keeps the path it was asked for, while the retry test above
  // expects the path on disk.
  EXPECT_EQ(r.doc["file"], "models/thing/thing.md5mesh");
  const json& files = r.doc["meshes"][0]["textureFiles"];
  EXPECT_EQ(files["material"], "skin");
  // The material says textures/thing_d without an extension, and the report names the file
  // actually read. The parentheses around json keep the commas in the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(files["diffuse"], (json{{"file", "textures/thing_d.tga"},
                                    {"archive", (game / "pak000.pk4").string()}}));
  // A loose file is told apart by its full path and a null archive.
  EXPECT_EQ(files["height"], (json{{"file", (game / "textures/thing_h.tga").string()},
                                   {"archive", nullptr}}));
  // The material has no specularmap, and its bumpmap is made from a height map alone, so neither
  // entry has a file.
  EXPECT_TRUE(files["specular"].is_null());
  EXPECT_TRUE(files["localNormals"].is_null());

  ToolRun list = run("--materials " + quote(game.string()));
  ASSERT_EQ(list.status, 0) << list.err;
  ASSERT_FALSE(list.doc.is_discarded()) << list.out;
  EXPECT_EQ(list.doc["archives"], (json{(game / "pak000.pk4").string(), (game / "pak001.pk4").string()}));
  // Two files in pak000 and one in pak001; the loose height map is not counted.
  EXPECT_EQ(list.doc["archivedFileCount"], 3);
  EXPECT_EQ(list.doc["materialFileCount"], 1);
  ASSERT_EQ(list.doc["materials"].size(), 2u);
  const json& skin = list.doc["materials"][0];
  EXPECT_EQ(skin["name"], "skin");
  EXPECT_EQ(skin["file"], "materials/thing.mtr");
  EXPECT_EQ(skin["archive"], (game / "pak001.pk4").string());
  EXPECT_EQ(skin["diffusemap"], "textures/thing_d");
  // The 5 is the second argument of heightmap(...) in the material; normalMap is null because the
  // bumpmap names no other image.
  EXPECT_EQ(skin["bumpmap"], (json{{"normalMap", nullptr}, {"heightMap", "textures/thing_h"},
                                   {"heightScale", 5}}));
  EXPECT_TRUE(skin["specularmap"].is_null());
  // The table repeats what the material says, even though this test creates no such texture.
  EXPECT_EQ(list.doc["materials"][1]["specularmap"], "textures/none.tga");

  // A folder that does not exist gives status 1, while combining --materials with --scene is a
  // usage error and gives 2.
  EXPECT_EQ(run("--materials " + quote((dir_ / "absent").string())).status, 1);
  EXPECT_EQ(run("--materials " + quote(game.string()) + " --scene x.txt").status, 2);
}

}  // namespace
}  // namespace dravik
