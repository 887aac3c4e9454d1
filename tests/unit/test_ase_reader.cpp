// ASE reader: objects as meshes, texture seams, materials and bitmaps, tab-separated keywords,
// and what broken files leave behind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/text.h"
#include "model/model.h"
#include "model/static_reader_util.h"
#include "static_reader_fixture.h"
#include "test_paths.h"

namespace dravik::test {
namespace {

class AseReaderTest : public StaticReaderTest {
 protected:
  void load(Model& model, const std::string& text) {
    model.readAse(write("model.ase", text).c_str());
    expectConsistent(model);
  }
};

// A square of two faces over four vertices; `tex` holds the texture part of the object.
std::string squareObject(const std::string& tex, const std::string& material = "") {
  return "*GEOMOBJECT {\n"
         "\t*MESH {\n"
         "\t\t*MESH_NUMVERTEX 4\n"
         "\t\t*MESH_NUMFACES 2\n"
         "\t\t*MESH_VERTEX_LIST {\n"
         "\t\t\t*MESH_VERTEX    0\t0.0\t0.0\t0.0\n"
         "\t\t\t*MESH_VERTEX    1\t1.0\t0.0\t0.0\n"
         "\t\t\t*MESH_VERTEX    2\t1.0\t1.0\t0.5\n"
         "\t\t\t*MESH_VERTEX    3\t0.0\t1.0\t0.0\n"
         "\t\t}\n"
         "\t\t*MESH_FACE_LIST {\n"
         "\t\t\t*MESH_FACE    0:    A:    0 B:    1 C:    2 AB:    1 BC:    1 CA:    0\t"
         "*MESH_SMOOTHING 1 \t*MESH_MTLID 0\n"
         "\t\t\t*MESH_FACE    1:    A:    0 B:    2 C:    3 AB:    1 BC:    1 CA:    0\n"
         "\t\t}\n" +
         tex + "\t}\n" + material + "}\n";
}

// "nan" and "inf" read as numbers by the number parser; the reader keeps 0 in their place.
TEST_F(AseReaderTest, NonFiniteNumbersReadAsZero) {
  std::string text = squareObject(
      "\t\t*MESH_NUMTVERTEX 1\n"
      "\t\t*MESH_TVERT 0\tnan\tinf\t0\n"
      "\t\t*MESH_NUMTVFACES 2\n"
      "\t\t*MESH_TFACE 0\t0\t0\t0\n"
      "\t\t*MESH_TFACE 1\t0\t0\t0\n");
  text.replace(text.find("1.0\t1.0\t0.5"), 11, "nan\t-inf\t0.5");
  Model model(env_);
  load(model, text);
  ASSERT_EQ(model.meshCount(), 1);
  bool sawCorner = false;
  for (const FaceCorner& c : model.meshes[0].faceCorners) {
    for (float f : {c.position.x, c.position.y, c.position.z, c.u, c.v})
      EXPECT_TRUE(std::isfinite(f));
    if (c.position.z == 0.5f) {
      sawCorner = true;
      EXPECT_EQ(c.position.x, 0.0f);
      EXPECT_EQ(c.position.y, 0.0f);
    }
  }
  EXPECT_TRUE(sawCorner) << "vertex 2 kept its finite coordinate";
}

TEST(FindKeyword, FallsBackToATabOnlyForKeysEndingInABlank) {
  const char* line = "\t*MESH_VERTEX\t0\t1\t2\t3";
  EXPECT_EQ(findKeyword(line, "*MESH_VERTEX "), line + 1);
  EXPECT_EQ(findKeyword(line, "*MESH"), line + 1);
  EXPECT_EQ(findKeyword(line, "*MESH_FACE "), nullptr);
  EXPECT_EQ(findKeyword("*MATERIAL_REF 2", "*MATERIAL "), nullptr);
  EXPECT_EQ(findKeyword("\t*SUBMATERIAL 0 {", "*MATERIAL "), nullptr);
  EXPECT_EQ(findKeyword(line, ""), line);
  EXPECT_EQ(findKeyword(nullptr, "*MESH"), nullptr);
}

TEST_F(AseReaderTest, EachObjectIsAMeshWithItsOwnNumbering) {
  Model model(env_);
  load(model, squareObject("") + squareObject(""));
  ASSERT_EQ(model.meshCount(), 2);
  for (const Mesh& mesh : model.meshes) {
    EXPECT_EQ(mesh.skinnable, 1);
    EXPECT_EQ(mesh.vertexCount, 4);
    ASSERT_EQ(mesh.triangleCount(), 2);
    EXPECT_EQ(mesh.triangles[1].corner[0], 0);
    EXPECT_EQ(mesh.triangles[1].corner[1], 2);
    EXPECT_EQ(mesh.triangles[1].corner[2], 3);
    // Positions as written, face corners filled from the vertices; no texture: u = v = 0.
    EXPECT_TRUE(samePosition(mesh.vertices[2].position, {1, 1, 0.5f}));
    EXPECT_TRUE(samePosition(mesh.faceCorners[4].position, {1, 1, 0.5f}));
    for (const Vertex& v : mesh.vertices) EXPECT_TRUE(v.u == 0 && v.v == 0);
  }
}

TEST_F(AseReaderTest, TextureSeamsCopyTheVertexPerCorner) {
  // Face 0 maps vertex 0 to texture vertex 0; face 1 maps it to texture vertex 4 (a seam) and
  // vertex 2 to texture vertex 2 like face 0 did.
  const std::string tex =
      "\t\t*MESH_NUMTVERTEX 5\n"
      "\t\t*MESH_TVERT 0\t0.0\t0.0\t0.0\n"
      "\t\t*MESH_TVERT 1\t1.0\t0.0\t0.0\n"
      "\t\t*MESH_TVERT 2\t1.0\t1.0\t0.0\n"
      "\t\t*MESH_TVERT 3\t0.0\t1.0\t0.0\n"
      "\t\t*MESH_TVERT 4\t0.5\t0.25\t0.9\n"
      "\t\t*MESH_NUMTVFACES 3\n"
      "\t\t*MESH_TFACE 0\t0\t1\t2\n"
      "\t\t*MESH_TFACE 1\t4\t2\t3\n";
  Model model(env_);
  load(model, squareObject(tex));
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& mesh = model.meshes[0];
  ASSERT_EQ(mesh.vertexCount, 5);
  EXPECT_EQ(mesh.triangles[0].corner[0], 0);
  EXPECT_EQ(mesh.triangles[1].corner[0], 4);
  EXPECT_EQ(mesh.triangles[1].corner[1], 2);
  EXPECT_TRUE(samePosition(mesh.vertices[4].position, mesh.vertices[0].position));
  EXPECT_FLOAT_EQ(mesh.vertices[4].u, 0.5f);
  EXPECT_FLOAT_EQ(mesh.vertices[4].v, 0.25f);  // not flipped; w is ignored
  EXPECT_FLOAT_EQ(mesh.vertices[0].u, 0.0f);
  EXPECT_FLOAT_EQ(mesh.faceCorners[3].u, 0.5f);
  EXPECT_FLOAT_EQ(mesh.faceCorners[5].v, 1.0f);
  EXPECT_EQ(mesh.vertices[4].weightCount, 0);
}

TEST_F(AseReaderTest, EverySeamCornerGetsItsOwnCopy) {
  // Vertex 0 first gets (0,0); faces 1 and 2 both want (0.5,0.5): two copies, not one;
  // a face wanting (0,0) again uses vertex 0.
  std::string text =
      "*GEOMOBJECT {\n*MESH_NUMVERTEX 3\n*MESH_NUMFACES 4\n"
      "*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n"
      "*MESH_FACE 0: A: 0 B: 1 C: 2\n*MESH_FACE 1: A: 0 B: 1 C: 2\n"
      "*MESH_FACE 2: A: 0 B: 1 C: 2\n*MESH_FACE 3: A: 0 B: 1 C: 2\n"
      "*MESH_NUMTVERTEX 2\n*MESH_TVERT 0 0 0 0\n*MESH_TVERT 1 0.5 0.5 0\n"
      "*MESH_NUMTVFACES 4\n*MESH_TFACE 0 0 0 0\n*MESH_TFACE 1 1 0 0\n"
      "*MESH_TFACE 2 1 0 0\n*MESH_TFACE 3 0 0 0\n}\n";
  Model model(env_);
  load(model, text);
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(mesh.vertexCount, 5);
  EXPECT_EQ(mesh.triangles[1].corner[0], 3);
  EXPECT_EQ(mesh.triangles[2].corner[0], 4);
  EXPECT_EQ(mesh.triangles[3].corner[0], 0);
}

TEST_F(AseReaderTest, KeywordsSeparatedByTabsAreRead) {
  std::string text =
      "*GEOMOBJECT\t{\n*MESH_NUMVERTEX\t3\n*MESH_NUMFACES\t1\n"
      "*MESH_VERTEX\t0\t0\t0\t0\n*MESH_VERTEX\t1\t2\t0\t0\n*MESH_VERTEX\t2\t0\t3\t0\n"
      "*MESH_FACE\t0:\tA:\t2\tB:\t1\tC:\t0\n}\n";
  Model model(env_);
  load(model, text);
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& mesh = model.meshes[0];
  ASSERT_EQ(mesh.triangleCount(), 1);
  EXPECT_EQ(mesh.triangles[0].corner[0], 2);
  EXPECT_TRUE(samePosition(mesh.faceCorners[0].position, {0, 3, 0}));
  EXPECT_TRUE(samePosition(mesh.faceCorners[1].position, {2, 0, 0}));
}

TEST_F(AseReaderTest, ReferencedMaterialGivesItsLastBitmap) {
  // Material 1 has a diffuse and then a bump bitmap; the last one counts, its quotes fall away
  // and the name ends at its first blank. No file exists, so the log names what was tried.
  std::string materials =
      "*MATERIAL_LIST {\n*MATERIAL_COUNT 2\n"
      "*MATERIAL 0 {\n*MAP_DIFFUSE {\n*BITMAP \"zero.tga\"\n}\n}\n"
      "*MATERIAL 1 {\n*MAP_DIFFUSE {\n*BITMAP \"first.tga\"\n}\n"
      "*MAP_BUMP {\n*BITMAP \"textures\\last one.tga\"\n}\n}\n}\n";
  Model model(env_);
  load(model, materials + squareObject("", "*MATERIAL_REF 1\n") +
                  squareObject("", "*MATERIAL_REF 7\n"));
  ASSERT_EQ(model.meshCount(), 2);
  std::string text = log();
  EXPECT_NE(text.find("couldn't find texture textures\\last\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("first.tga"), std::string::npos);
  EXPECT_EQ(text.find("zero.tga"), std::string::npos);  // material 7 does not exist
}

TEST_F(AseReaderTest, ReferencedMaterialLoadsItsTexture) {
  // A 1x1 24-bit TGA named by the bitmap, relative to the working folder.
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 1;
  tga[14] = 1;
  tga[16] = 24;
  tga += std::string("\x10\x20\x30", 3);
  write("skin_d.tga", tga);
  Model model(env_);
  load(model, "*MATERIAL 0 {\n*BITMAP \"skin_d.tga\"\n}\n" +
                  squareObject("", "*MATERIAL_REF 0\n"));
  ASSERT_EQ(model.meshCount(), 1);
  EXPECT_EQ(model.meshes[0].hasDiffuse, 1);
  EXPECT_EQ(model.meshes[0].header.materialName, "skin_d.tga");
  EXPECT_EQ(log().find("couldn't find texture"), std::string::npos);
}

TEST_F(AseReaderTest, LyingCountsAndStrayIndicesStayWithinTheArrays) {
  std::string text =
      "*MESH_NUMVERTEX 5\n*MESH_VERTEX 0 1 1 1\n*MESH_FACE 0: A: 0 B: 0 C: 0\n"  // no object yet
      "*MATERIAL_REF 0\n*BITMAP \"x.tga\"\n"
      "*GEOMOBJECT {\n"
      "*MESH_VERTEX 0 9 9 9\n*MESH_TFACE 0 0 0 0\n"  // before their counts
      "*MESH_NUMVERTEX 2000000000\n*MESH_NUMFACES 3\n"
      "*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n"
      "*MESH_VERTEX -1 5 5 5\n*MESH_VERTEX 99 5 5 5\n"
      "*MESH_FACE 0: A: 0 B: 1 C: 2\n*MESH_FACE 1: A: 0 B: 1 C: 77\n"
      "*MESH_FACE 2: A: -4 B: 1 C: 2\n*MESH_FACE 9: A: 0 B: 1 C: 2\n"
      "*MESH_FACE 1 garbage\n"
      "*MESH_NUMTVERTEX 1\n*MESH_TVERT 0 0.5 0.5 0\n*MESH_TVERT 4 1 1 1\n"
      "*MESH_NUMTVFACES 2\n*MESH_TFACE 0 0 9 -1\n*MESH_TFACE 1 0 0 0\n*MESH_TFACE 5 0 0 0\n"
      "*MATERIAL_REF -3\n*MATERIAL_REF 99999999999\n}\n";
  Model model(env_);
  load(model, text);
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& mesh = model.meshes[0];
  // The declared vertex count is held to the vertex lines the object has.
  EXPECT_LE(mesh.vertexCount, 7);
  // Triangle 0 is whole; triangle 1 names vertex 77 and triangle 2 vertex -4: both dropped.
  EXPECT_EQ(mesh.triangleCount(), 1);
  EXPECT_FLOAT_EQ(mesh.vertices[0].u, 0.5f);
}

TEST_F(AseReaderTest, FilesThatAreNotAseLoadNothingHarmful) {
  const std::string inputs[] = {"", std::string("\0*GEOMOBJECT \n", 14),
                                "*GEOMOBJECT {\n*MESH_TFACE 0 0 0 0\n", "FORM\x00\x00LWO2",
                                std::string(9000, '*') + "*GEOMOBJECT {\n"};
  for (const std::string& input : inputs) {
    Model model(env_);
    readAseData(model, input);
    expectConsistent(model);
  }
}

TEST_F(AseReaderTest, MissingFileIsLogged) {
  Model model(env_);
  model.readAse(path("absent.ase").c_str());
  EXPECT_EQ(model.meshCount(), 0);
  EXPECT_NE(log().find("cannot open file: " + path("absent.ase") + "\n"), std::string::npos);
}

TEST_F(AseReaderTest, ThreeCubes) {
  REQUIRE_TESTDATA();
  Model model(env_);
  model.readAse(testdataFile("ase/ThreeCubesGreen.ASE").c_str());
  expectConsistent(model);
  ASSERT_EQ(model.meshCount(), 3);
  for (const Mesh& mesh : model.meshes) {
    EXPECT_EQ(mesh.skinnable, 1);
    EXPECT_EQ(mesh.vertexCount, 8);
    EXPECT_EQ(mesh.triangleCount(), 12);
    EXPECT_EQ(mesh.hasDiffuse, 0);  // the materials have no bitmaps
  }
  // First object, "*MESH_VERTEX 2  0.0000 -52.4931 86.5651", face 0 is "A: 0 B: 2 C: 3".
  const Mesh& first = model.meshes[0];
  EXPECT_EQ(first.triangles[0].corner[1], 2);
  EXPECT_TRUE(samePosition(first.faceCorners[1].position, {0.0f, -52.4931f, 86.5651f}));
  EXPECT_EQ(log().find("couldn't find texture"), std::string::npos);
}

TEST_F(AseReaderTest, ThreeCubesThroughTheLoader) {
  REQUIRE_TESTDATA();
  Model model(env_);
  std::string file = testdataFile("ase/ThreeCubesGreen.ASE");  // capital extension
  model.readFile(file.c_str());
  ASSERT_EQ(model.meshCount(), 3);
  EXPECT_EQ(model.jointCount(), 0);
  for (const Mesh& mesh : model.meshes) {
    EXPECT_EQ(mesh.renderIndices.size(), 36u);
    EXPECT_EQ(mesh.edgeCount(), 18);  // a closed cube of twelve triangles
    EXPECT_GE(mesh.renderVertexCount, mesh.vertexCount);
  }
  EXPECT_EQ(model.fileName.value_or(""), file);
}

TEST_F(AseReaderTest, InvalidTextureIndicesKeepTheGeometry) {
  REQUIRE_TESTDATA();
  Model model(env_);
  model.readAse(testdataFile("malformed/InvalidUVIndex.ase").c_str());
  expectConsistent(model);
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(mesh.vertexCount, 3);
  EXPECT_EQ(mesh.triangleCount(), 1);
  // The texture face names texture vertices 7, 8 and 9 of three: nothing is assigned.
  for (const FaceCorner& c : mesh.faceCorners) EXPECT_TRUE(c.u == 0 && c.v == 0);
}

}  // namespace
}  // namespace dravik::test
