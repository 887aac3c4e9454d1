// OBJ reader: material groups, corner forms, the axis change, vertex merging, the MTL look-up
// and what broken files leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/viewer.h"
#include "model/model.h"
#include "platform/headless_platform.h"
#include "model/static_reader_util.h"
#include "static_reader_fixture.h"
#include "test_paths.h"

namespace dravik::test {
namespace {

class ObjReaderTest : public StaticReaderTest {
 protected:
  // Reads `obj` written as model.obj in the test's folder (with an optional model.mtl).
  void load(Model& model, const std::string& obj, const std::string& mtl = "") {
    if (!mtl.empty()) write("model.mtl", mtl);
    model.readObj(write("model.obj", obj).c_str());
    expectConsistent(model);
  }
};

const char* const kSquare =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";

struct GroupCase {
  const char* name;
  std::string text;
  std::vector<int> trianglesPerMesh;
};

TEST_F(ObjReaderTest, MaterialGroupsBecomeMeshes) {
  const GroupCase cases[] = {
      {"no material", std::string(kSquare) + "f 1 2 3\nf 1 3 4\n", {2}},
      {"faces before the first material", std::string(kSquare) +
           "f 1 2 3\nusemtl a\nf 1 3 4\nf 1 2 4\nusemtl b\nf 2 3 4\n", {1, 2, 1}},
      {"material before any face", std::string(kSquare) +
           "usemtl a\nf 1 2 3\nusemtl b\nf 1 3 4\n", {1, 1}},
      {"repeated material name", std::string(kSquare) +
           "usemtl a\nf 1 2 3\nusemtl a\nf 1 3 4\n", {1, 1}},
      {"material group without faces", std::string(kSquare) +
           "usemtl a\nusemtl b\nf 1 3 4\n", {0, 1}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    Model model(env_);
    load(model, c.text);
    ASSERT_EQ(model.meshCount(), static_cast<int>(c.trianglesPerMesh.size()));
    for (int m = 0; m < model.meshCount(); ++m) {
      EXPECT_EQ(model.meshes[m].triangleCount(), c.trianglesPerMesh[m]) << "mesh " << m;
      EXPECT_EQ(model.meshes[m].skinnable, 1);
      EXPECT_EQ(model.meshes[m].header.visible, 1);
    }
  }
}

TEST_F(ObjReaderTest, PositionsTurnZUpAndCornerFormsAgree) {
  // The same triangle written in each corner form, plus a quad whose fourth corner is dropped.
  const char* const forms[] = {"f 1 2 3 4\n", "f 1/1 2/2 3/3\n", "f 1/1/1 2/2/1 3/3/1\n",
                               "f 1//1 2//1 3//1\n", "f -3/-3 -2/-2 -1/-1\n"};
  for (const char* face : forms) {
    SCOPED_TRACE(face);
    Model model(env_);
    load(model, "v 1 2 3\nv 4 5 6\nv 7 8 9\nvt 0.25 0.75\nvt 0.5 0.5\nvt 1 0\nvn 0 0 1\n" +
                    std::string(face));
    ASSERT_EQ(model.meshCount(), 1);
    const Mesh& mesh = model.meshes[0];
    ASSERT_EQ(mesh.triangleCount(), 1);
    const Vec3 expected[3] = {{1, -3, 2}, {4, -6, 5}, {7, -9, 8}};
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(samePosition(mesh.faceCorners[k].position, expected[k])) << k;
      EXPECT_TRUE(samePosition(mesh.vertices[mesh.triangles[0].corner[k]].position, expected[k]));
    }
  }
}

TEST_F(ObjReaderTest, TextureCoordinatesAreKeptAsWritten) {
  Model model(env_);
  load(model, "v 1 2 3\nv 4 5 6\nv 7 8 9\nvt 0.25 0.75\nvt 0.5 0.5\nvt 1 0\nf 1/1 2/2 3/3\n");
  const Mesh& mesh = model.meshes[0];
  EXPECT_FLOAT_EQ(mesh.faceCorners[0].u, 0.25f);
  EXPECT_FLOAT_EQ(mesh.faceCorners[0].v, 0.75f);  // not flipped
  const Vertex& first = mesh.vertices[mesh.triangles[0].corner[0]];
  EXPECT_FLOAT_EQ(first.u, 0.25f);
  EXPECT_FLOAT_EQ(first.v, 0.75f);
  EXPECT_EQ(first.weightCount, 0);
}

TEST_F(ObjReaderTest, NegativeIndicesCountBackFromTheFaceLine) {
  // -1 is the last position read before the face, not the last one of the file.
  Model model(env_);
  load(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\nf -4 -3 -2\nf -1 -2 -3\n");
  const Mesh& mesh = model.meshes[0];
  ASSERT_EQ(mesh.triangleCount(), 3);
  EXPECT_TRUE(samePosition(mesh.faceCorners[2].position, {0, 0, 1}));
  EXPECT_TRUE(samePosition(mesh.faceCorners[5].position, {0, 0, 1}));
  EXPECT_TRUE(samePosition(mesh.faceCorners[6].position, {5, -5, 5}));
}

TEST_F(ObjReaderTest, CornersMergeByPositionAndTextureCoordinate) {
  Model model(env_);
  load(model, std::string(kSquare) +
                  "f 1/1 2/2 3/3\n"
                  "f 1/1 3/3 4/4\n"    // shares 1/1 and 3/3
                  "f 1/2 2/2 4/4\n");  // position 1 with another texture coordinate
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(mesh.vertexCount, 5);
  EXPECT_EQ(mesh.triangles[0].corner[0], mesh.triangles[1].corner[0]);
  EXPECT_EQ(mesh.triangles[0].corner[2], mesh.triangles[1].corner[1]);
  EXPECT_NE(mesh.triangles[2].corner[0], mesh.triangles[0].corner[0]);
  EXPECT_TRUE(samePosition(mesh.vertices[mesh.triangles[2].corner[0]].position,
                           mesh.vertices[mesh.triangles[0].corner[0]].position));
  EXPECT_FLOAT_EQ(mesh.vertices[mesh.triangles[2].corner[0]].u, 1.0f);
}

TEST_F(ObjReaderTest, EqualPositionsUnderTwoIndicesShareTheFirstVertex) {
  // Positions 1 and 4 are equal: both become vertices, but corners go to the first.
  Model model(env_);
  load(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 0\nf 1 2 3\nf 4 2 3\n");
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(mesh.vertexCount, 4);
  EXPECT_EQ(mesh.triangles[1].corner[0], mesh.triangles[0].corner[0]);
}

TEST_F(ObjReaderTest, MaterialTexturePathComesFromTheObjFolder) {
  // The map_Kd name is taken relative to the OBJ's folder; no file exists, so the log names
  // the path that was tried. A block without map_Kd takes the next block's.
  write("sub/model.mtl",
        "newmtl plain\nKd 1 1 1\n\nnewmtl other\nmap_Kd textures\\other.tga\n");
  Model model(env_);
  model.readObj(write("sub/model.obj", std::string("mtllib model.mtl\n") + kSquare +
                                           "usemtl plain\nf 1 2 3\nusemtl missing\nf 1 3 4\n")
                    .c_str());
  expectConsistent(model);
  ASSERT_EQ(model.meshCount(), 2);
  std::string text = log();
  EXPECT_NE(text.find("couldn't find texture " + path("sub/") + "textures\\other.tga\n"),
            std::string::npos)
      << text;
  // The material with no block gets no texture and no message.
  EXPECT_EQ(text.find("couldn't find texture", text.find("other.tga") + 1), std::string::npos);
}

// A 1x1 24-bit TGA.
std::string tinyTga() {
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 1;
  tga[14] = 1;
  tga[16] = 24;
  return tga + std::string("\x10\x20\x30", 3);
}

TEST_F(ObjReaderTest, TextureFoundBesideTheObjFile) {
  write("sub/skin_d.tga", tinyTga());
  write("sub/model.mtl", "newmtl skin\nmap_Kd skin.jpg\n");
  Model model(env_);
  model.readObj(write("sub/model.obj", std::string("mtllib model.mtl\n") + kSquare +
                                           "usemtl skin\nf 1 2 3\n")
                    .c_str());
  ASSERT_EQ(model.meshCount(), 1);
  EXPECT_EQ(model.meshes[0].hasDiffuse, 1);
  EXPECT_EQ(model.meshes[0].header.materialName, path("sub/skin.jpg"));
}

TEST_F(ObjReaderTest, ChooserIsOfferedWhenNoTextureIsFound) {
  HeadlessPlatform platform;
  platform.queueYesNoAnswer(true);
  platform.queueFileAnswer(write("picked_d.tga", tinyTga()));
  ModelEnvironment env;
  connectModelEnvironment(env, platform);
  Model model(env);
  write("model.mtl", "newmtl skin\nmap_Kd nothing.tga\n");
  model.readObj(write("model.obj", std::string("mtllib model.mtl\n") + kSquare +
                                       "usemtl skin\nf 1 2 3\n")
                    .c_str());
  ASSERT_EQ(model.meshCount(), 1);
  ASSERT_EQ(platform.fileRequests().size(), 1u);
  EXPECT_EQ(platform.fileRequests()[0].title, path("nothing.tga"));
  EXPECT_EQ(model.meshes[0].hasDiffuse, 1);
}

TEST_F(ObjReaderTest, MissingLibraryIsLoggedOncePerMaterialLine) {
  Model model(env_);
  load(model, std::string("mtllib nowhere.mtl\n") + kSquare +
                  "usemtl a\nf 1 2 3\nusemtl b\nf 1 3 4\n");
  ASSERT_EQ(model.meshCount(), 2);
  const std::string line =
      "couldn\xC2\xB4t open material library for this obj-file: " + path("nowhere.mtl") + "\n";
  std::string text = log();
  size_t first = text.find(line);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(line, first + 1), std::string::npos);
}

TEST_F(ObjReaderTest, MissingFileIsLoggedAndLeavesTheModelEmpty) {
  Model model(env_);
  model.readObj(path("absent.obj").c_str());
  EXPECT_EQ(model.meshCount(), 0);
  EXPECT_NE(log().find("cannot open file: " + path("absent.obj") + "\n"), std::string::npos);
}

TEST_F(ObjReaderTest, BrokenFacesAreSkippedAndTheRestLoads) {
  const GroupCase cases[] = {
      {"index beyond the positions", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\nf 1 2 3\n", {1}},
      {"index zero", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\nf 1 2 3\n", {1}},
      {"negative index before any position", "f -1 -2 -3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", {0}},
      {"fewer than three corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\nf\nf 1 2 3\n", {1}},
      {"words for corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\n# end of file\nf a b c\n", {0}},
      {"texture index beyond those read", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/7 2/-9 3/0\n", {1}},
      {"slash without numbers", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/ 2// 3/x/\n", {1}},
      {"huge indices", "v 0 0 0\nf 99999999999 -99999999999 2147483647\n", {0}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    Model model(env_);
    load(model, c.text);
    ASSERT_EQ(model.meshCount(), 1);
    EXPECT_EQ(model.meshes[0].triangleCount(), c.trianglesPerMesh[0]);
  }
}

TEST_F(ObjReaderTest, FilesThatAreNotObjLoadNothingHarmful) {
  const std::string inputs[] = {"", std::string("\0\0\0\xff\xfe", 5), "FORM\0\0\0\x10LWO2",
                                std::string(10000, 'f') + " 1 2 3"};
  for (const std::string& input : inputs) {
    Model model(env_);
    readObjData(model, input, "x.obj");
    expectConsistent(model);
    for (const Mesh& mesh : model.meshes) EXPECT_EQ(mesh.triangleCount(), 0);
  }
}

TEST_F(ObjReaderTest, LongLinesArriveInPieces) {
  // A face line longer than the line buffer: its first piece is read as a face.
  Model model(env_);
  load(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3" + std::string(5000, ' ') + "1\n");
  ASSERT_EQ(model.meshCount(), 1);
  EXPECT_EQ(model.meshes[0].triangleCount(), 1);
}

TEST_F(ObjReaderTest, LoaderRetriesUnderTheBasePathAndPreparesTheMesh) {
  // Missing under its own name, the file is found under the base path; its library and
  // texture are then taken from the folder where it was found.
  write("game/sub/skin_d.tga", tinyTga());
  write("game/sub/model.mtl", "newmtl skin\nmap_Kd skin.jpg\n");
  write("game/sub/model.obj", std::string("mtllib model.mtl\n") + kSquare +
                                  "usemtl skin\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
  ModelEnvironment env(logged_);
  env.basePath = path("game/");
  Model model(env);
  model.readFile("elsewhere/base/sub/model.obj");
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(mesh.hasDiffuse, 1);
  EXPECT_EQ(mesh.triangleCount(), 2);
  EXPECT_EQ(mesh.vertexCount, 4);
  EXPECT_EQ(mesh.renderIndices.size(), 6u);
  EXPECT_EQ(mesh.edgeCount(), 5);  // four outer edges and the shared diagonal
  EXPECT_EQ(model.jointCount(), 0);
  ASSERT_TRUE(model.fileName.has_value());
  EXPECT_EQ(*model.fileName, "elsewhere/base/sub/model.obj");
  std::string text = log();
  EXPECT_NE(text.find("cannot open file: elsewhere/base/sub/model.obj\n"), std::string::npos);
  EXPECT_EQ(text.find("couldn't find texture"), std::string::npos) << text;
}

// Real files made elsewhere.

TEST_F(ObjReaderTest, BoxWithQuadsAndAMaterialWithoutLibrary) {
  REQUIRE_TESTDATA();
  Model model(env_);
  std::string file = testdataFile("obj/box.obj");
  model.readObj(file.c_str());
  expectConsistent(model);
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& mesh = model.meshes[0];
  // Six quads give six triangles (the comment "# End of file" names no position).
  EXPECT_EQ(mesh.triangleCount(), 6);
  // Position 1 is only ever a fourth corner, so seven of the eight positions are used.
  EXPECT_EQ(mesh.vertexCount, 7);
  EXPECT_EQ(mesh.hasDiffuse, 0);
  // "f 4 3 2 1": corner 0 is position 4, (-0.5, 0.5, 0.5) turned to (-0.5, -0.5, 0.5).
  EXPECT_TRUE(samePosition(mesh.faceCorners[0].position, {-0.5f, -0.5f, 0.5f}));
  EXPECT_NE(log().find("couldn\xC2\xB4t open material library for this obj-file: " +
                       testdataFile("obj/") + "\n"),
            std::string::npos);
}

TEST_F(ObjReaderTest, CubeWithAMaterialPerFace) {
  REQUIRE_TESTDATA();
  Model model(env_);
  std::string file = testdataFile("obj/cube_usemtl.obj");
  model.readObj(file.c_str());
  expectConsistent(model);
  ASSERT_EQ(model.meshCount(), 12);  // every usemtl line starts a mesh
  for (const Mesh& mesh : model.meshes) {
    EXPECT_EQ(mesh.triangleCount(), 1);
    EXPECT_EQ(mesh.vertexCount, 3);
    EXPECT_EQ(mesh.hasDiffuse, 0);
  }
  // The library opens; its materials have no map_Kd, so nothing is reported.
  EXPECT_EQ(log().find("material library"), std::string::npos);
}

TEST_F(ObjReaderTest, SpiderFindsItsDiffuseMapsThroughTheSuffixRules) {
  REQUIRE_TESTDATA();
  Model model(env_);
  std::string file = testdataFile("obj/spider/spider.obj");
  model.readObj(file.c_str());
  expectConsistent(model);
  ASSERT_GT(model.meshCount(), 5);
  int triangles = 0;
  for (int m = 0; m < model.meshCount(); ++m) {
    const Mesh& mesh = model.meshes[m];
    triangles += mesh.triangleCount();
    // map_Kd ".\name.jpg" is found as name_d.tga beside the OBJ file.
    EXPECT_EQ(mesh.hasDiffuse, 1) << "mesh " << m;
    EXPECT_FALSE(mesh.diffuseImage.empty()) << "mesh " << m;
  }
  EXPECT_GT(triangles, 1000);
  EXPECT_EQ(log().find("couldn't find texture"), std::string::npos);
}

TEST_F(ObjReaderTest, MalformedFileLoadsItsGoodFaces) {
  REQUIRE_TESTDATA();
  Model model(env_);
  std::string file = testdataFile("malformed/malformed.obj");
  model.readObj(file.c_str());
  expectConsistent(model);
  ASSERT_EQ(model.meshCount(), 1);
  // Of its six faces, "f 4 12 2 1" (12 > 8 positions) and "f 0 7 8 5" (index 0) are skipped;
  // "f -1 7 6 2" counts back to position 8.
  EXPECT_EQ(model.meshes[0].triangleCount(), 4);
}

}  // namespace
}  // namespace dravik::test
