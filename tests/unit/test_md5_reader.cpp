// The model loader and the MD5 mesh reader: reader choice, base-path retry, both header
// grammars, mesh details, post-load lists and face frames, log lines, and malformed files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "model/md5_mesh_reader.h"
#include "model/loader.h"
#include "model/model.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Every test runs in its own temporary working directory; models made with the fixture's log
// (env_, or an environment given logged_) log into logged_.
class Md5ReaderTest : public ::testing::Test {
 protected:
  // Returns the path that readFile is then given. Several loops write under one name again and
  // again and need each call to replace the earlier text.
  std::string write(const std::string& relative, const std::string& text) {
    return scratch_.write(relative, text);
  }

  std::string log() { return logged_.contents(); }

  // Must stay above dir_: members are initialized in the order of their declaration, and dir_ asks
  // scratch_ for its path.
  test::ScratchDir scratch_{test::ScratchDir::Cwd::Enter};
  LogCapture logged_;
  const fs::path dir_ = scratch_.path();
};

// One triangle with three one-weight vertices on joint 0; `body` replaces the mesh block.
std::string md5With(const std::string& joints, const std::string& meshes, int meshCount = 1,
                    int jointCount = 1) {
  // The quoted command line holds a decoy count of 99, which must not be taken for the real
  // numMeshes further down. The joint text has to end in a line break, since the closing brace
  // follows it directly. The version line with its break is 14 characters long, which
  // StreamedFileReadsLikeTextInMemory relies on when it cuts it off.
  return "MD5Version 10\ncommandline \"numMeshes 99\"\n\nnumJoints " + std::to_string(jointCount) +
         "\nnumMeshes " + std::to_string(meshCount) + "\n\njoints {\n" + joints + "}\n\n" + meshes;
}

// A root joint at the origin. With x, y and z all 0 the derived w is -1, which gives the identity
// rotation, so weight positions come out unchanged as vertex positions.
const char* kOrigin = "\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\t\t// \n";

// Vertex i has the single weight i with bias 1, so on kOrigin the corners lie at (0, 0, 0), (1, 0,
// 0) and (0, 1, 0). The two numbers after a vertex's parentheses are its first weight and its
// weight count.
const char* kTriangleMesh =
    "mesh {\n\tshader \"skin\"\n\n\tnumverts 3\n"
    "\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 1 1\n\tvert 2 ( 0 1 ) 2 1\n\n"
    "\tnumtris 1\n\ttri 0 0 1 2\n\n\tnumweights 3\n"
    "\tweight 0 0 1.0 ( 0 0 0 )\n\tweight 1 0 1.0 ( 1 0 0 )\n\tweight 2 0 1.0 ( 0 1 0 )\n}\n";

// Every index of the loaded model points inside its array.
void expectConsistent(const Model& model) {
  // -1 marks a root. A parent may stand after its child, as version 6 files allow, so only the
  // range is checked and not the order.
  for (const Joint& j : model.joints) EXPECT_TRUE(j.parent >= -1 && j.parent < model.jointCount());
  for (const Mesh& mesh : model.meshes) {
    // The array may be longer than vertexCount, which is why the loops here run to vertexCount and
    // not to the size of the array.
    ASSERT_GE(static_cast<int>(mesh.vertices.size()), mesh.vertexCount);
    ASSERT_EQ(mesh.renderIndices.size(), 3 * mesh.triangles.size());
    for (const Triangle& t : mesh.triangles)
      for (int c : t.corner) EXPECT_TRUE(c >= 0 && c < mesh.vertexCount);
    // Render indices have a limit of their own, renderVertexCount, while triangle corners are held
    // to vertexCount. The two must not be mixed up.
    for (int r : mesh.renderIndices) EXPECT_TRUE(r >= 0 && r < mesh.renderVertexCount);
    // A model without joints has no upper limit to check against, so there a weight's joint need
    // only be non-negative.
    for (const Weight& w : mesh.weights)
      EXPECT_TRUE(w.joint >= 0 && (w.joint < model.jointCount() || model.jointCount() == 0));
    for (int v = 0; v < mesh.vertexCount; ++v) {
      const Vertex& vx = mesh.vertices[v];
      EXPECT_GE(vx.firstWeight, 0);
      EXPECT_GE(vx.weightCount, 0);
      // Just the ranges in use must fit: first weight 2 with count 2 needs four weights. A vertex
      // with count 0 reads none, so its first weight may lie anywhere from 0 up.
      if (vx.weightCount > 0) EXPECT_LE(vx.firstWeight + vx.weightCount, mesh.weightCount());
    }
  }
}

TEST_F(Md5ReaderTest, BobLoadsSixMeshesAndThirtyThreeJoints) {
  REQUIRE_TESTDATA();
  const std::string file = test::testdataFile("md5/bob/Bob.md5mesh");
  Model model;
  model.readFile(file.c_str());
  ASSERT_EQ(model.meshCount(), 6);
  ASSERT_EQ(model.jointCount(), 33);
  ASSERT_TRUE(model.fileName.has_value());
  // A file opened at the path asked for keeps that path unchanged; MissingFileIsReadFromBasePath
  // covers the other outcome.
  EXPECT_EQ(*model.fileName, file);
  expectConsistent(model);

  EXPECT_EQ(model.joints[0].name, "origin");
  EXPECT_EQ(model.joints[0].parent, -1);
  EXPECT_EQ(model.joints[2].name, "sword");
  EXPECT_EQ(model.joints[2].parent, 1);
  EXPECT_EQ(model.joints[32].name, "tiptoe.L");
  EXPECT_FLOAT_EQ(model.joints[2].bindPosition.y, -9.361549f);
  EXPECT_EQ(model.findJoint("head"), 7);

  // The three count arrays and the shader list run in parallel, one entry for each mesh. The first
  // two meshes have more weights than vertices (867 for 494), so they cover vertices with several
  // weights; in the other four the numbers are equal.
  const int verts[6] = {494, 110, 80, 18, 38, 135};
  const int tris[6] = {628, 177, 78, 16, 22, 106};
  const int weights[6] = {867, 220, 80, 18, 38, 135};
  const char* shaders[6] = {"guard1_body.png", "guard1_face.png", "guard1_helmet.png",
                            "iron_grill.png", "round_grill.png", "guard1_body.png"};
  for (int m = 0; m < 6; ++m) {
    const Mesh& mesh = model.meshes[m];
    EXPECT_EQ(mesh.vertexCount, verts[m]) << m;
    EXPECT_EQ(mesh.triangleCount(), tris[m]) << m;
    EXPECT_EQ(mesh.weightCount(), weights[m]) << m;
    EXPECT_EQ(mesh.header.materialName, shaders[m]) << m;
    EXPECT_EQ(mesh.header.visible, 1);
    EXPECT_EQ(mesh.skinnable, 1);
  }
  // "vert 1 ( 0.447266 0.449219 ) 1 2" of the first mesh.
  const Vertex& v1 = model.meshes[0].vertices[1];
  EXPECT_FLOAT_EQ(v1.u, 0.447266f);
  // The vertical texture coordinate is stored flipped, as 1 - v: 0.449219 in the file becomes
  // 0.550781.
  EXPECT_FLOAT_EQ(v1.v, 1.0f - 0.449219f);
  EXPECT_EQ(v1.firstWeight, 1);
  EXPECT_EQ(v1.weightCount, 2);
}

// The records two loads read from their files are the same, mesh by mesh.
void expectSameMeshRecords(const Model& x, const Model& y) {
  // The counts are asserted before the loops index both sides by one of them. Floats are compared
  // exactly, because both loads parse the same digits. Vertex positions and normals are left out:
  // they are computed after reading, and MeshesReadSideBySideAsInOneWalk calls this before any
  // such step.
  ASSERT_EQ(x.meshCount(), y.meshCount());
  for (int m = 0; m < x.meshCount(); ++m) {
    SCOPED_TRACE("mesh " + std::to_string(m));
    const Mesh &a = x.meshes[m], &b = y.meshes[m];
    EXPECT_EQ(a.header.materialName, b.header.materialName);
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    ASSERT_EQ(a.triangleCount(), b.triangleCount());
    ASSERT_EQ(a.weightCount(), b.weightCount());
    for (int v = 0; v < a.vertexCount; ++v) {
      EXPECT_EQ(a.vertices[v].u, b.vertices[v].u);
      EXPECT_EQ(a.vertices[v].v, b.vertices[v].v);
      EXPECT_EQ(a.vertices[v].firstWeight, b.vertices[v].firstWeight);
      EXPECT_EQ(a.vertices[v].weightCount, b.vertices[v].weightCount);
    }
    for (int t = 0; t < a.triangleCount(); ++t)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(a.triangles[t].corner[k], b.triangles[t].corner[k]);
    for (int w = 0; w < a.weightCount(); ++w) {
      EXPECT_EQ(a.weights[w].joint, b.weights[w].joint);
      EXPECT_EQ(a.weights[w].bias, b.weights[w].bias);
      EXPECT_EQ(a.weights[w].position.x, b.weights[w].position.x);
      EXPECT_EQ(a.weights[w].position.y, b.weights[w].position.y);
      EXPECT_EQ(a.weights[w].position.z, b.weights[w].position.z);
    }
  }
}

TEST_F(Md5ReaderTest, CrLfFileReadsLikeLf) {
  REQUIRE_TESTDATA();
  // Binary mode keeps the platform from translating line ends, so the loop below decides alone
  // where a CR goes.
  std::ifstream in(test::testdataFile("md5/bob/Bob.md5mesh"), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string crlf;
  for (char c : s.str()) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  Model lf, dos;
  lf.readFile(test::testdataFile("md5/bob/Bob.md5mesh").c_str());
  dos.readFile(write("dos.md5mesh", crlf).c_str());
  ASSERT_EQ(dos.jointCount(), lf.jointCount());
  for (int j = 0; j < lf.jointCount(); ++j) EXPECT_EQ(dos.joints[j].name, lf.joints[j].name);
  expectSameMeshRecords(lf, dos);
  // Positions are calculated from joints and weights instead of being read, so comparing one
  // coordinate also covers the joint numbers, which expectSameMeshRecords does not look at.
  for (int m = 0; m < lf.meshCount(); ++m)
    for (int v = 0; v < lf.meshes[m].vertexCount; ++v)
      EXPECT_EQ(lf.meshes[m].vertices[v].position.z, dos.meshes[m].vertices[v].position.z);
}

// One joint line and what it should give. A rotation left as {} is filled with zeros and does not
// itself mean identity; the test picks the identity matrix by the joint's name.
struct JointCase {
  const char* line;
  const char* name;
  int parent;
  float position[3];
  float rotation[9];  // column by column
};

TEST_F(Md5ReaderTest, Version10JointLines) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // In the "over" line the axis is expected at length 1, so x = y = sqrt(1/2): the first entry is
  // 1 - 2 * 0.5 = 0 and the second 2 * 0.5 = 1. In the quarter turn the second entry is 2 * w * z
  // = -1, negative because w is.
  const JointCase cases[] = {
      {"\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\t\t// \n", "origin", -1, {0, 0, 0}, {}},
      // x^2 + y^2 + z^2 > 1: w = 0, a half turn about (1, 1, 0).
      {"\t\"over\"\t-1 ( 1 2 3 ) ( 1 1 0 )\n", "over", -1, {1, 2, 3}, {0, 1, 0, 1, 0, 0, 0, 0, -1}},
      {"\t\"upper arm.L\"\t-1 ( 0.5 -2 1e1 ) ( 0 0 0 )\n", "upper arm.L", -1, {0.5f, -2, 10}, {}},
      // A quarter turn about z: q = (0, 0, sqrt(1/2)), w = -sqrt(1/2).
      {"\t\"quarter\"\t-1 ( 0 0 0 ) ( 0 0 0.70710678 ) // comment ( 9 9 9 )\n",
       "quarter", -1, {0, 0, 0}, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
  };
  for (const JointCase& c : cases) {
    Model model;
    // The mesh count of 0 leaves a file with a skeleton alone, so nothing but the joint line is
    // under test.
    model.readFile(write("j.md5mesh", md5With(c.line, "", 0)).c_str());
    ASSERT_EQ(model.jointCount(), 1) << c.line;
    const Joint& j = model.joints[0];
    EXPECT_EQ(j.name, c.name);
    EXPECT_EQ(j.parent, c.parent);
    EXPECT_FLOAT_EQ(j.bindPosition.x, c.position[0]);
    EXPECT_FLOAT_EQ(j.bindPosition.y, c.position[1]);
    EXPECT_FLOAT_EQ(j.bindPosition.z, c.position[2]);
    // A new case with an identity rotation must have its name added here, or it is compared with a
    // matrix of zeros.
    const bool isIdentity = std::string(c.name) == "origin" || std::string(c.name) == "upper arm.L";
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(j.bindRotation[i], isIdentity ? identity[i] : c.rotation[i], 1e-6) << c.name << i;
  }
}

TEST_F(Md5ReaderTest, BindRotationFirstColumnMatchesQuaternion) {
  // w is derived: -sqrt(1 - x^2 - y^2 - z^2).
  const float x = 0.307041f, y = -0.578614f, z = 0.354181f;
  // The squares add up to about 0.5545, so w is about -0.667, far enough from 0 for its sign to
  // matter.
  const float w = -std::sqrt(1 - x * x - y * y - z * z);
  Model model;
  model.readFile(
      write("q.md5mesh", md5With("\"s\" -1 ( 0 0 0 ) ( 0.307041 -0.578614 0.354181 )\n", "", 0))
          .c_str());
  ASSERT_EQ(model.jointCount(), 1);
  const float* r = model.joints[0].bindRotation;
  // This entry is free of w, while the next two contain it. With a positive w the second would be
  // about 0.12 instead of -0.83, so the pair pins down the sign.
  EXPECT_NEAR(r[0], 1 - 2 * (y * y + z * z), 1e-5);
  EXPECT_NEAR(r[1], 2 * (x * y + w * z), 1e-5);
  EXPECT_NEAR(r[2], 2 * (x * z - w * y), 1e-5);
}

// Of four joints, b names parent 7 and c names parent -5, both outside 0 to 3, and both become
// roots. Joint d keeps its valid parent 1 even though that joint was itself repaired.
TEST_F(Md5ReaderTest, ParentIndexOutsideSkeletonBecomesRoot) {
  Model model;
  model.readFile(
      write("p.md5mesh", md5With("\"a\" -1 ( 0 0 0 ) ( 0 0 0 )\n\"b\" 7 ( 0 0 0 ) ( 0 0 0 )\n"
                                 "\"c\" -5 ( 0 0 0 ) ( 0 0 0 )\n\"d\" 1 ( 0 0 0 ) ( 0 0 0 )\n",
                                 "", 0, 4))
          .c_str());
  ASSERT_EQ(model.jointCount(), 4);
  EXPECT_EQ(model.joints[1].parent, -1);
  EXPECT_EQ(model.joints[2].parent, -1);
  EXPECT_EQ(model.joints[3].parent, 1);
}

// A vertex line and the values it should be stored as; v is already flipped here, so 0.75 in the
// line stands as 0.25.
struct VertexCase {
  const char* line;
  float u, v;
  int firstWeight, weightCount;
};

TEST_F(Md5ReaderTest, Version10VertexLinesAndNumberForms) {
  // The first line calls itself vertex 3 in a mesh of one and still fills slot 0: lines are stored
  // in the order they come. Further down, 0x1p-2 is 0.25 and gives v = 0.75, "5." gives 1 - 5 =
  // -4, and 1e-50 is too small for a float, reads as 0 and gives 1.
  const VertexCase cases[] = {
      {"vert 3 ( 0.25 0.75 ) 0 2", 0.25f, 0.25f, 0, 2},
      {"vert 0 ( -0.000000 1e-1 ) 1 1", -0.0f, 0.9f, 1, 1},
      {"vert 0 ( +1.5 0x1p-2 ) 010 0x2", 1.5f, 0.75f, 8, 2},  // %i reads octal and hex
      {"vert 0 ( .5 5. ) 02 1", 0.5f, -4.0f, 2, 1},
      {"vert 0 ( 0.1234567891234 1e-50 ) 1 1", 0.1234567891234f, 1.0f, 1, 1},
      {"vert 0 ( 0.5 )", 0.5f, 1.0f, 0, 0},  // missing fields read as 0
  };
  // Twelve weights keep every range in the table inside the array. The line with 010 and 0x2 uses
  // weights 8 and 9; with fewer weights the range would not fit, and the case would no longer test
  // number forms alone.
  std::string weights = "\tnumweights 12\n";
  for (int i = 0; i < 12; ++i) weights += "\tweight " + std::to_string(i) + " 0 1 ( 0 0 0 )\n";
  for (const VertexCase& c : cases) {
    Model model;
    std::string mesh = "mesh {\n\tnumverts 1\n\t" + std::string(c.line) + "\n" + weights + "}\n";
    model.readFile(write("v.md5mesh", md5With(kOrigin, mesh)).c_str());
    ASSERT_EQ(model.meshCount(), 1);
    ASSERT_EQ(model.meshes[0].vertexCount, 1);
    const Vertex& v = model.meshes[0].vertices[0];
    EXPECT_FLOAT_EQ(v.u, c.u) << c.line;
    EXPECT_FLOAT_EQ(v.v, c.v) << c.line;
    EXPECT_EQ(v.firstWeight, c.firstWeight) << c.line;
    EXPECT_EQ(v.weightCount, c.weightCount) << c.line;
  }
}

// The older grammar: bones and meshes carry their number in the block's first line, parents are
// given by name, and vectors have no parentheses. The blocks are out of order on purpose: bone 1
// names a parent that is declared after it, mesh 1 stands before mesh 0, and bone 9 exceeds the
// count of 4.
const char* kVersion6 =
    "MD5Version 6\ncommandline \"\"\n\nnumbones 4\n"
    "bone 0 {\n\tname \"root\"\n\tbindpos 1.5 2 3\n\tbindmat 1 2 3 4 5 6 7 8 9\n}\n"
    "bone 1 {\n\tname \"late child\"\n\tbindpos 0 0 0\n\tparent \"spine\"\n}\n"
    "bone 2 {\n\tname spine\n\tbindpos 0 0 1\n\tparent \"root\"\n}\n"
    "bone 3 {\n\tname \"orphan\"\n\tparent \"nobody\"\n}\n"
    "bone 9 {\n\tname \"outside\"\n}\n"
    "\nnummeshes 2\n"
    "mesh 1 {\n\tshader \"models/second\"\n\tnumverts 1\n\tvert 0 0.25 0.75 0 1\n"
    "\tnumtris 0\n\tnumweights 1\n\tweight 0 2 1.0 4 5 6\n}\n"
    "mesh 0 {\n\tshader \"models/first skin\"\n\tnumverts 3\n"
    "\tvert 0 0 0 0 1\n\tvert 1 1 0 1 1\n\tvert 2 0 1 2 1\n"
    "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 3\n"
    "\tweight 0 0 1.0 0 0 0\n\tweight 1 0 1.0 1 0 0\n\tweight 2 0 0.5 0 1 0\n}\n";

TEST_F(Md5ReaderTest, Version6HeaderAndMeshes) {
  Model model;
  model.readFile(write("v6.md5mesh", kVersion6).c_str());
  // Bone 9 is dropped and does not enlarge the skeleton.
  ASSERT_EQ(model.jointCount(), 4);
  ASSERT_EQ(model.meshCount(), 2);
  expectConsistent(model);
  const Joint* j = model.joints.data();
  EXPECT_EQ(j[0].name, "root");
  EXPECT_FALSE(j[0].parentName.has_value());
  EXPECT_EQ(j[0].parent, 0);  // no parent line: keeps 0, a root by its absent parent name
  EXPECT_EQ(j[0].depth, 0);
  EXPECT_FLOAT_EQ(j[0].bindPosition.x, 1.5f);
  // The nine bindmat numbers are taken over in the order of the file, with no quaternion in
  // between.
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(j[0].bindRotation[i], i + 1.0f);
  EXPECT_EQ(j[1].name, "late child");
  EXPECT_EQ(j[1].parent, 2);
  // Depths are filled in joint order: the spine, joint 2, still has depth 0 when joint 1 adds one
  // to it, so the result is 1 although its parent ends at depth 1 too.
  EXPECT_EQ(j[1].depth, 1);  // its parent's depth was not computed yet
  EXPECT_EQ(j[2].name, "spine");
  EXPECT_EQ(j[2].parent, 0);
  EXPECT_EQ(j[2].depth, 1);
  EXPECT_EQ(j[3].parent, -1);  // the parent name matches no joint
  EXPECT_EQ(j[3].depth, 0);

  // Meshes are stored by the number in their first line: this one is written last in the file and
  // still lands at index 0.
  const Mesh& m0 = model.meshes[0];
  EXPECT_EQ(m0.header.materialName, "models/first");  // the name ends at the first blank
  ASSERT_EQ(m0.vertexCount, 3);
  EXPECT_FLOAT_EQ(m0.vertices[1].u, 1.0f);
  EXPECT_FLOAT_EQ(m0.vertices[2].v, 0.0f);
  EXPECT_EQ(m0.vertices[2].firstWeight, 2);
  ASSERT_EQ(m0.triangleCount(), 1);
  EXPECT_EQ(m0.triangles[0].corner[2], 2);
  EXPECT_FLOAT_EQ(m0.weights[2].bias, 0.5f);
  EXPECT_FLOAT_EQ(m0.weights[1].position.x, 1.0f);

  const Mesh& m1 = model.meshes[1];
  EXPECT_EQ(m1.header.materialName, "models/second");
  ASSERT_EQ(m1.vertexCount, 1);
  EXPECT_FLOAT_EQ(m1.vertices[0].u, 0.25f);
  // The flip of v holds for this grammar as well; this value is 1 - 0.75.
  EXPECT_FLOAT_EQ(m1.vertices[0].v, 0.25f);
  ASSERT_EQ(m1.weightCount(), 1);
  EXPECT_EQ(m1.weights[0].joint, 2);
  EXPECT_FLOAT_EQ(m1.weights[0].position.z, 6.0f);
}

// Two vertices and one triangle are declared, but just the first vert line is stored as a vertex.
// Slot 1 therefore keeps its zeros, which is how the test sees that the other two lines went
// elsewhere. The weight line is lost too, since no usable weight count comes before it.
TEST_F(Md5ReaderTest, KeywordsAnywhereInALineAndTheirOrder) {
  // "mesh" and "shader" may end in a tab; a keyword counts wherever it stands in the line, and
  // the earlier rule wins: the second vert line is read as a triangle because it holds "tri ".
  const std::string mesh =
      "mesh\t{\n\tshader\t\"tabbed\"\n\tnumverts 2\n\tnumtris 1\n"
      "\tvert 0 ( 0.5 0.5 ) 0 1\n"
      "\tvert 1 ( 0.25 0.5 ) 0 1          // a tri 7\n"
      "\tthis line has numweights 1 in it\n"
      "\tweight 0 0 1 ( 0 0 0 )\n"
      "\tvert\t0 ( 0.75 0.5 ) 0 1\n}\n";  // no keyword: only "mesh" and "shader" may end in a tab
  Model model;
  model.readFile(write("k.md5mesh", md5With(kOrigin, mesh)).c_str());
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& m = model.meshes[0];
  EXPECT_EQ(m.header.materialName, "tabbed");
  EXPECT_EQ(m.vertices[0].u, 0.5f);
  EXPECT_EQ(m.vertices[1].u, 0.0f);  // neither the commented nor the tabbed line is a vertex
  ASSERT_EQ(m.triangleCount(), 1);
  for (int c : m.triangles[0].corner) EXPECT_EQ(c, 0);  // "(", "0.25", "0.5" read as 0
  EXPECT_EQ(m.weightCount(), 0);  // "has" is not a count
  EXPECT_EQ(m.skinnable, 1);
}

struct RouteCase {
  const char* name;
  bool readAsMd5;
};

// The same MD5 text is written under every name, so the extension alone decides. Names with an
// unknown extension or none go to the MD5 reader, and case does not count. For obj, ase and lwo
// names the test asks only that the result is not the one mesh and one joint of that text.
TEST_F(Md5ReaderTest, ReaderChosenByExtension) {
  const std::string text = md5With(kOrigin, kTriangleMesh);
  const RouteCase cases[] = {
      {"m.md5mesh", true}, {"m.txt", true}, {"noext", true}, {"m.MD5MESH", true},
      {"m.OBJ", false},    {"m.obj", false}, {"m.Ase", false}, {"m.lwo", false},
  };
  for (const RouteCase& c : cases) {
    Model model;
    model.readFile(write(c.name, text).c_str());
    EXPECT_EQ(model.meshCount() == 1 && model.jointCount() == 1, c.readAsMd5) << c.name;
  }
}

// Everything up to and including the first "base" or "BASE" that a slash of either kind follows is
// cut off, and the rest is appended to the base path. It may be the tail of a longer folder name,
// as in "database/base/x". A path without such a place is appended whole, even one with a drive
// letter.
TEST_F(Md5ReaderTest, WithBasePath) {
  struct Case {
    const char* base;
    const char* path;
    const char* expected;
  } cases[] = {
      {"D:\\game\\", "models/base/x.md5mesh", "D:\\game\\x.md5mesh"},
      {"D:\\game\\", "E:\\data\\database.txt", "D:\\game\\E:\\data\\database.txt"},
      {"", "base/a.tga", "a.tga"},
      {"g/", "C:\\BASE\\models\\a.tga", "g/models\\a.tga"},
      {"g/", "x/base", "g/x/base"},                   // nothing behind "base"
      {"g/", "database/base/x", "g/base/x"},          // the first "base" counts
      {"g/", "Base/x", "g/Base/x"},                   // neither spelling
      {"g/", "base/BASE/x", "g/BASE/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(withBasePath(c.base, c.path), c.expected) << c.path;
}

TEST_F(Md5ReaderTest, MissingFileIsReadFromBasePath) {
  const std::string real = write("game/m.md5mesh", md5With(kOrigin, kTriangleMesh));
  ModelEnvironment env(logged_);
  // The final slash is needed: withBasePath joins the two strings without putting a separator
  // between them.
  env.basePath = (dir_ / "game").string() + "/";
  Model model(env);
  model.readFile("nowhere/base/m.md5mesh");
  ASSERT_EQ(model.meshCount(), 1);
  ASSERT_TRUE(model.fileName.has_value());
  // The name kept is the path that opened, not the one asked for.
  EXPECT_EQ(*model.fileName, env.basePath + "m.md5mesh");
  // Both lines are searched for as one string, so nothing may be logged between the first attempt
  // and the retry.
  EXPECT_NE(log().find("readmeshfromfile starting, opening file: nowhere/base/m.md5mesh\n"
                       "not found, trying " + env.basePath + "m.md5mesh\n"),
            std::string::npos)
      << log();

  Model missing(env);
  // When the second path fails too, the model stays empty and without a file name, and the log
  // ends the attempt with one more line.
  missing.readFile("nowhere/base/absent.md5mesh");
  EXPECT_EQ(missing.meshCount(), 0);
  EXPECT_FALSE(missing.fileName.has_value());
  EXPECT_NE(log().find("not found, trying " + env.basePath + "absent.md5mesh\ncannot open file\n"),
            std::string::npos);
}

// Two loads in one process (a thumbnailer's many files, a test beside another) each say what
// they did in their own environment's log, nothing of one in the other, and no file is written.
TEST_F(Md5ReaderTest, EachEnvironmentKeepsItsOwnLines) {
  const std::string two = write("two.md5mesh", md5With(kOrigin, std::string(kTriangleMesh) +
                                                                    "mesh {\n\tshader \"other\"\n}\n",
                                                       2));
  LogCapture first, second;
  ModelEnvironment firstEnv(first), secondEnv(second);
  Model a(firstEnv), b(secondEnv);
  a.readFile("absent.md5mesh");
  b.readFile(two.c_str());
  ASSERT_EQ(b.meshCount(), 2);
  // Compared as a whole, so a single line from the other load would fail it. This environment sets
  // no base path and the name contains no "base", so the retry names the same path again.
  EXPECT_EQ(first.contents(),
            "readmeshfromfile starting, opening file: absent.md5mesh\n"
            "not found, trying absent.md5mesh\ncannot open file\n");
  const std::string said = second.contents();
  EXPECT_EQ(said.find("absent"), std::string::npos) << said;
  // Both meshes' preparation lines, which two threads may have made, in mesh order.
  const size_t mesh0 = said.find("mesh 0: verts: 3 clones: 0\n");
  const size_t mesh1 = said.find("mesh 1: verts: 0 clones: 0\n");
  ASSERT_NE(mesh0, std::string::npos) << said;
  ASSERT_NE(mesh1, std::string::npos) << said;
  EXPECT_LT(mesh0, mesh1);
  // The working directory is the test's own, so a log file written under a relative name would
  // turn up here.
  EXPECT_FALSE(fs::exists(dir_ / "debuglog.txt"));
}

TEST_F(Md5ReaderTest, LogLinesInOrder) {
  const std::string mesh2 = std::string(kTriangleMesh) + "mesh {\n\tshader \"other\"\n}\n";
  const std::string file = write("m.md5mesh", md5With(kOrigin, mesh2, 2));
  ModelEnvironment env(logged_);
  Model model(env);
  model.readFile(file.c_str());
  ASSERT_EQ(model.meshCount(), 2);
  // Each mesh logs its texture line and then its details line, one mesh after the other. The
  // preparation lines follow only when all meshes have been read.
  const std::string expected[] = {
      "readmeshfromfile starting, opening file: " + file + "\n",
      "couldn't find texture skin\n",
      "reading mesh details successful, meshnumber 0 \n",
      "couldn't find texture other\n",
      "reading mesh details successful, meshnumber 1 \n",
      "mesh 0: verts: 3 clones: 0\n",
      "mesh 1: verts: 0 clones: 0\n",
  };
  const std::string text = log();
  size_t at = 0;
  for (const std::string& line : expected) {
    // Each search starts behind the previous match, so the lines must come in this order, though
    // others may stand between them.
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "in\n" << text;
    at = found + line.size();
  }
}

TEST_F(Md5ReaderTest, VertexKeepsItsFirstFortyTriangles) {
  std::string mesh = "mesh {\n\tnumverts 103\n";
  // Triangle t uses vertices 2 + 2t and 3 + 2t. The last one, t = 49, reaches 100 and 101, so
  // vertex 102 belongs to no triangle and serves as the empty case at the end.
  for (int v = 0; v < 103; ++v) mesh += "\tvert " + std::to_string(v) + " ( 0 0 ) 0 1\n";
  mesh += "\tnumtris 50\n";
  // Vertex 0 is the last corner of 50 triangles; vertex 1 the first corner of triangle 7 twice.
  for (int t = 0; t < 50; ++t) {
    std::string a = std::to_string(2 + 2 * t), b = std::to_string(3 + 2 * t);
    mesh += "\ttri " + std::to_string(t) + (t == 7 ? " 1 1 0" : " " + a + " " + b + " 0") + "\n";
  }
  mesh += "\tnumweights 1\n\tweight 0 0 1 ( 0 0 0 )\n}\n";
  Model model;
  model.splitVertices = 0;
  model.readFile(write("m.md5mesh", md5With(kOrigin, mesh)).c_str());
  ASSERT_EQ(model.meshCount(), 1);
  Mesh& m = model.meshes[0];
  // Loading releases the lists once it is done with them; they are built from what was read.
  EXPECT_TRUE(m.triangleUses.empty());
  // Rebuilds the lists from the triangles the model still holds, so trianglesOf can be asked again
  // after the load.
  buildTriangleLists(m);
  const auto v0 = m.trianglesOf(0);
  // Vertex 0 is in all 50 triangles, but its list stops at 40 and holds triangles 0 to 39 in file
  // order. Number 7 is among them, because its last corner is vertex 0 as well.
  ASSERT_EQ(v0.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(v0[i].triangle, i);
    EXPECT_EQ(v0[i].corner, 2);
  }
  const auto v1 = m.trianglesOf(1);
  // A triangle that uses a vertex at two corners is listed twice, once for each corner.
  ASSERT_EQ(v1.size(), 2u);
  EXPECT_EQ(v1[0].triangle, 7);
  EXPECT_EQ(v1[0].corner, 0);
  EXPECT_EQ(v1[1].corner, 1);
  EXPECT_TRUE(m.trianglesOf(102).empty());
}

struct FrameCase {
  float ub;  // u of corner 1; corner 0 has (0, 0), corner 2 (0, 1)
  bool isStatic;
  Vec3 tangent, binormal;
  int frameAgrees;  // 0 when tangent x binormal turns away from the normal (static normals turn round)
};

TEST_F(Md5ReaderTest, FaceFrames) {
  // The binormal points against growing v, so it is (0, -1, 0) where v grows along y. In the first
  // row tangent x binormal is (0, 0, -1), which agrees with the normal. Mirroring u turns the
  // product to (0, 0, 1), and a static model turns the normal instead; either change alone makes
  // the two disagree.
  const FrameCase cases[] = {
      {1.0f, false, {1, 0, 0}, {0, -1, 0}, 1},
      {-1.0f, false, {-1, 0, 0}, {0, -1, 0}, 0},  // mirrored texture
      {1.0f, true, {1, 0, 0}, {0, -1, 0}, 0},     // static normals turn round
  };
  const Vec3 p[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  for (const FrameCase& c : cases) {
    Model model;
    // A model without joints is a static one; no other switch is set here.
    model.joints.resize(c.isStatic ? 0 : 1);
    model.meshes.resize(1);
    Mesh& mesh = model.meshes[0];
    mesh.vertexCount = 3;
    mesh.vertices.resize(3);
    mesh.triangles.resize(1);
    const float u[3] = {0, c.ub, 0}, v[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
      mesh.vertices[i].position = p[i];
      mesh.vertices[i].u = u[i];
      mesh.vertices[i].v = v[i];
      mesh.triangles[0].corner[i] = i;
      // The static case gets its corners in faceCorners as well, with the same positions and
      // texture coordinates as the vertices, so its different result comes from the normal alone.
      if (c.isStatic) mesh.faceCorners.push_back({p[i], u[i], v[i]});
    }
    computeFaceFrames(model, 0);
    const Triangle& t = mesh.triangles[0];
    auto near = [](const Vec3& a, const Vec3& b) {
      return std::fabs(a.x - b.x) < 1e-3 && std::fabs(a.y - b.y) < 1e-3 && std::fabs(a.z - b.z) < 1e-3;
    };
    EXPECT_TRUE(near(t.tangent, c.tangent)) << c.ub << c.isStatic;
    EXPECT_TRUE(near(t.binormal, c.binormal)) << c.ub << c.isStatic;
    EXPECT_EQ(t.frameAgrees, c.frameAgrees) << c.ub << c.isStatic;
  }
}

// With 4094 characters of padding the first piece also takes the "v", and the next one starts with
// "ert 0", which holds no keyword. 8190 is two full pieces, so the keyword is whole again.
TEST_F(Md5ReaderTest, LongLinesArriveInPiecesOf4095) {
  // A 4095-character piece ends just before "vert ", which then starts a piece of its own.
  struct Case {
    size_t padding;
    bool vertexRead;
  } cases[] = {{4095, true}, {4094, false}, {8190, true}};
  for (const Case& c : cases) {
    std::string mesh = "mesh {\n\tnumverts 1\n" + std::string(c.padding, 'x') +
                       "vert 0 ( 0.5 0.25 ) 0 0\n}\n";
    Model model;
    model.readFile(write("l.md5mesh", md5With(kOrigin, mesh)).c_str());
    ASSERT_EQ(model.meshCount(), 1);
    ASSERT_EQ(model.meshes[0].vertexCount, 1);
    // A vertex whose line was not recognized keeps u = 0, so comparing with 0.5 tells whether it
    // was read.
    EXPECT_EQ(model.meshes[0].vertices[0].u == 0.5f, c.vertexRead) << c.padding;
  }
}

TEST_F(Md5ReaderTest, MalformedSharedFilesLoadInsideTheirArrays) {
  REQUIRE_TESTDATA();
  Model bone;
  bone.readFile(test::testdataFile("malformed/InvalidBoneIndex.md5mesh").c_str());
  ASSERT_EQ(bone.meshCount(), 1);
  expectConsistent(bone);
  // Weights with a bad joint are kept and made harmless, not removed. Dropping one would shift
  // those after it, and the vertices' first-weight numbers would point at the wrong records.
  ASSERT_EQ(bone.meshes[0].weightCount(), 3);
  for (const Weight& w : bone.meshes[0].weights) {
    EXPECT_EQ(w.joint, 0);
    EXPECT_EQ(w.bias, 0.0f);  // a weight on a joint that does not exist moves nothing
  }

  Model overflow;
  overflow.readFile(test::testdataFile("malformed/OverflowingTriangleIndex.md5mesh").c_str());
  ASSERT_EQ(overflow.meshCount(), 1);
  expectConsistent(overflow);
  EXPECT_EQ(overflow.meshes[0].vertexCount, 1);
  // The triangle's own number (2^32 - 1) is not used; its corners are all vertex 0.
  ASSERT_EQ(overflow.meshes[0].triangleCount(), 1);
  for (int c : overflow.meshes[0].triangles[0].corner) EXPECT_EQ(c, 0);
}

// A damaged file and the sizes it should load with. The four lower counts refer to mesh 0; -1
// marks a value that the test bounds without fixing it.
struct BadCase {
  const char* what;
  std::string text;
  int meshes, joints, verts, tris, weights;  // -1: not checked
};

TEST_F(Md5ReaderTest, LyingCountsStayInsideArrays) {
  const std::string w1 = "\tnumweights 1\n\tweight 0 0 1 ( 0 0 0 )\n";
  // A count limits what is stored, and the lines present limit what a large count may claim. A
  // triangle with corner -1 is dropped, so that row expects 0 triangles. Records before their
  // count are lost. Missing joint lines still leave three joints, because that many were declared.
  // The NUL is added as a string of its own, since a literal containing it would be cut off there
  // when it is joined.
  const BadCase cases[] = {
      {"more lines than counts",
       md5With(kOrigin, "mesh {\n\tnumverts 1\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 0 1\n"
                        "\tnumtris 1\n\ttri 0 0 0 0\n\ttri 1 0 0 0\n" + w1 + "\tweight 1 0 1 ( 0 0 0 )\n}\n"),
       1, 1, 1, 1, 1},
      {"negative counts", md5With(kOrigin, "mesh {\n\tnumverts -5\n\tvert 0 ( 0 0 ) 0 1\n"
                                           "\tnumtris -1\n\tnumweights -3\n}\n"),
       1, 1, 0, 0, 0},
      {"huge counts", md5With(kOrigin, "mesh {\n\tnumverts 2000000000\n\tnumtris 0x7fffffff\n"
                                       "\ttri 0 0 0 0\n\tnumweights 999999999\n}\n"),
       1, 1, -1, -1, -1},
      {"huge mesh and joint counts",
       "MD5Version 10\nnumJoints 2000000000\nnumMeshes 2000000000\njoints {\n\"a\" -1 ( 0 0 0 ) ( 0 0 0 )\n}\n",
       -1, -1, -1, -1, -1},
      {"data before counts", md5With(kOrigin, "mesh {\n\tvert 0 ( 0 0 ) 0 1\n\ttri 0 0 0 0\n"
                                              "\tweight 0 0 1 ( 0 0 0 )\n\tnumverts 1\n}\n"),
       1, 1, 1, 0, 0},
      {"weights beyond the weight array",
       md5With(kOrigin, "mesh {\n\tnumverts 2\n\tvert 0 ( 0 0 ) 5 1\n\tvert 1 ( 0 0 ) 0 9\n" + w1 + "}\n"),
       1, 1, 2, 0, 1},
      {"negative indices", md5With(kOrigin, "mesh {\n\tnumverts 1\n\tvert 0 ( 0 0 ) -1 -1\n\tnumtris 1\n"
                                            "\ttri 0 0 -1 0\n" + w1 + "}\n"),
       1, 1, 1, 0, 1},
      {"mesh lines beyond the mesh count", md5With(kOrigin, std::string(kTriangleMesh) + kTriangleMesh),
       1, 1, 3, 1, 3},
      {"more joint lines than joints",
       md5With("\"a\" -1 ( 0 0 0 ) ( 0 0 0 )\n\"b\" 0 ( 0 0 0 ) ( 0 0 0 )\n", kTriangleMesh), 1, 1, 3, 1, 3},
      {"fewer joint lines than joints", md5With(kOrigin, kTriangleMesh, 1, 3), 1, 3, 3, 1, 3},
      {"empty joint line", md5With("\n", kTriangleMesh), 1, 1, 3, 1, 3},
      {"version 6 bone numbers outside", "MD5Version 6\nnumbones 1\nbone -1 {\n\tname \"x\"\n}\n"
                                         "bone 5 {\n\tname \"y\"\n}\nnummeshes 1\nmesh 7 {\n\tnumverts 3\n}\n"
                                         "mesh {\n\tnumverts 3\n}\n",
       1, 1, -1, 0, 0},
      {"empty file", "", 0, 0, -1, -1, -1},
      {"no newline at all", "MD5Version 10", 0, 0, -1, -1, -1},
      {"NUL in a line", md5With(kOrigin, "mesh {\n\tnumverts 1\n\tvert 0 ( 0.5" + std::string(1, '\0') +
                                             " 0.5 ) 0 1\n}\n"),
       1, 1, 1, 0, 0},
      {"long name", md5With("\"" + std::string(10000, 'n') + "\" -1 ( 0 0 0 ) ( 0 0 0 )\n", kTriangleMesh),
       1, 1, 3, 1, 3},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Model model;
    model.readFile(write("bad.md5mesh", c.text).c_str());
    // Runs for every case, also where the sizes are left open, because indices inside their arrays
    // are the rule that holds for any input.
    expectConsistent(model);
    if (c.meshes >= 0) EXPECT_EQ(model.meshCount(), c.meshes);
    if (c.joints >= 0) EXPECT_EQ(model.jointCount(), c.joints);
    // No count makes more records than the file has lines.
    EXPECT_LE(model.meshCount(), 40);
    EXPECT_LE(model.jointCount(), 40);
    // Files without a mesh, such as the empty one, have no meshes[0] to look at.
    if (model.meshCount() < 1) continue;
    const Mesh& mesh = model.meshes[0];
    EXPECT_LE(mesh.vertexCount, 40);
    EXPECT_LE(mesh.triangleCount(), 40);
    EXPECT_LE(mesh.weightCount(), 40);
    if (c.verts >= 0) EXPECT_EQ(mesh.vertexCount, c.verts);
    if (c.tris >= 0) EXPECT_EQ(mesh.triangleCount(), c.tris);
    if (c.weights >= 0) EXPECT_EQ(mesh.weightCount(), c.weights);
  }
}

// NaN and infinities in any number of a mesh file read as 0, as the animation readers read them:
// they must not reach the bind pose, the skinned positions or the normals.
TEST_F(Md5ReaderTest, NonFiniteNumbersReadAsZero) {
  // The rotation is read as (0, 0, 0), which gives a valid identity. Taken as infinity, x would
  // make 1 - x * x negative without bound, and the root in the derived w would be NaN.
  const std::string joints = "\t\"origin\"\t-1 ( nan 1 inf ) ( -inf 0 NAN )\n";
  const std::string mesh =
      "mesh {\n\tshader \"skin\"\n\tnumverts 3\n"
      "\tvert 0 ( nan 0 ) 0 1\n\tvert 1 ( 1 inf ) 1 1\n\tvert 2 ( 0 1 ) 2 1\n"
      "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 3\n"
      "\tweight 0 0 nan ( 0 0 0 )\n\tweight 1 0 1.0 ( 1 -infinity 0 )\n"
      "\tweight 2 0 1.0 ( 0 1 nan )\n}\n";
  Model model;
  model.splitVertices = 0;
  model.readFile(write("nan.md5mesh", md5With(joints, mesh)).c_str());
  ASSERT_EQ(model.jointCount(), 1);
  ASSERT_EQ(model.meshCount(), 1);
  const Joint& j = model.joints[0];
  EXPECT_EQ(j.bindPosition.x, 0.0f);
  EXPECT_EQ(j.bindPosition.y, 1.0f);
  EXPECT_EQ(j.bindPosition.z, 0.0f);
  for (float r : j.bindRotation) EXPECT_TRUE(std::isfinite(r));
  const Mesh& m = model.meshes[0];
  EXPECT_EQ(m.weights[0].bias, 0.0f);
  EXPECT_EQ(m.weights[1].position.y, 0.0f);
  EXPECT_EQ(m.weights[2].position.z, 0.0f);
  EXPECT_EQ(m.vertices[0].u, 0.0f);
  EXPECT_EQ(m.vertices[1].v, 1.0f);  // stored as 1 - v
  // These values are calculated from joints, weights and corners, so a single number that slipped
  // through in the text would show up here even if its own field is not compared above.
  for (const Vertex& v : m.vertices) {
    EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y) &&
                std::isfinite(v.position.z));
    EXPECT_TRUE(std::isfinite(v.normal.x) && std::isfinite(v.normal.y) &&
                std::isfinite(v.normal.z));
  }
  for (const FacePlane& f : m.facePlanes)
    EXPECT_TRUE(std::isfinite(f.normal.x) && std::isfinite(f.normal.y) &&
                std::isfinite(f.normal.z));
}

TEST_F(Md5ReaderTest, ManyLyingCountsCannotMultiply) {
  // Every mesh claims 60 000 vertices: together far more than the file's lines could hold.
  std::string meshes;
  // 200 meshes with 60000 vertices and 60000 triangles each claim 24 million records in a file of
  // about 800 lines. A limit that looked at one mesh at a time would let the sum through.
  for (int m = 0; m < 200; ++m) meshes += "mesh {\n\tnumverts 60000\n\tnumtris 60000\n}\n";
  Model model;
  model.readFile(write("many.md5mesh", md5With(kOrigin, meshes, 200)).c_str());
  ASSERT_EQ(model.meshCount(), 200);
  size_t records = 0;
  // Adds up the sizes of the arrays and not the counts, because the memory taken is what has to
  // stay bounded.
  for (const Mesh& mesh : model.meshes) records += mesh.vertices.size() + mesh.triangles.size();
  // The file has fewer than 1000 lines, and the factor 2 allows for that many vertices and that
  // many triangles on top of the fixed allowance.
  EXPECT_LE(records, 65536u + 2 * 1000u);
  expectConsistent(model);
}

// A file of a few megabytes is streamed through a window that is refilled many times: with CRLF
// endings and lines longer than the line buffer at shifting places, it must read exactly like
// the same text held in memory.
TEST_F(Md5ReaderTest, StreamedFileReadsLikeTextInMemory) {
  std::string mesh = "mesh {\r\n\tshader \"skin\"\n\tnumverts 30000\n";
  for (int v = 0; v < 30000; ++v) {
    mesh += "\tvert " + std::to_string(v) + " ( " + std::to_string(v % 97 / 97.0) + " " +
            std::to_string(v % 89 / 89.0) + " ) " + std::to_string(v % 500) + " 1" +
            (v % 3 ? "\r\n" : "\n");
    // Seven long lines, after v = 0, 4999 and so on up to 29994, with 4095 to 4101 filler
    // characters. The first piece takes 4095 of them, and the rest, with at most six left in front
    // of "vert ", is read as one more vertex. That makes 30007 vertex lines for 30000 slots, so
    // the last seven are surplus.
    if (v % 4999 == 0) mesh += std::string(4095 + v % 7, 'x') + "vert 0 ( 0.5 0.5 ) 0 1\n";
  }
  mesh += "\tnumtris 30000\n";
  // The remainders keep all corners within 0 to 29999, so no triangle is dropped for a bad index
  // and the two loads can be compared one by one.
  for (int t = 0; t < 30000; ++t)
    mesh += "\ttri " + std::to_string(t) + " " + std::to_string(t) + " " +
            std::to_string((t + 1) % 30000) + " " + std::to_string((t * 7) % 30000) + "\r\n";
  mesh += "\tnumweights 500\n";
  for (int w = 0; w < 500; ++w)
    mesh += "\tweight " + std::to_string(w) + " 0 " + std::to_string(w / 500.0) + " ( " +
            std::to_string(w) + " 1.5 -2 )\n";
  mesh += "}\n";
  // The comment line built from this length moves all the text behind it, so the edges of the
  // window fall on different characters in each round.
  for (size_t shift : {0u, 1u, 4097u}) {
    SCOPED_TRACE(shift);
    // Cuts off the version line that md5With puts in front, so the file has just one and the
    // filler comment can follow it.
    const std::string text = "MD5Version 10\n// " + std::string(shift, 'p') + "\n" +
                             md5With(kOrigin, mesh).substr(14);
    Model streamed, inMemory;
    streamed.splitVertices = inMemory.splitVertices = 0;
    streamed.readFile(write("big.md5mesh", text).c_str());
    loadMd5Text(inMemory, text, "big.md5mesh");
    ASSERT_EQ(streamed.meshCount(), 1);
    ASSERT_EQ(inMemory.meshCount(), 1);
    const Mesh &a = streamed.meshes[0], &b = inMemory.meshes[0];
    ASSERT_EQ(a.vertexCount, 30000);
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    ASSERT_EQ(a.triangleCount(), b.triangleCount());
    ASSERT_EQ(a.weightCount(), b.weightCount());
    for (int v = 0; v < a.vertexCount; ++v) {
      ASSERT_EQ(a.vertices[v].u, b.vertices[v].u) << v;
      ASSERT_EQ(a.vertices[v].v, b.vertices[v].v) << v;
      ASSERT_EQ(a.vertices[v].firstWeight, b.vertices[v].firstWeight) << v;
    }
    for (int t = 0; t < a.triangleCount(); ++t)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(a.triangles[t].corner[c], b.triangles[t].corner[c]);
    for (int w = 0; w < a.weightCount(); ++w) ASSERT_EQ(a.weights[w].bias, b.weights[w].bias);
    // The long lines' tails were read as vertices; the CRLF lines kept their values.
    EXPECT_EQ(a.vertices[1].u, 0.5f);
    // The text carries six decimals, so the expected value takes the same way through it: 1 / 97
    // was written as 0.010309, and comparing with the exact quotient would fail.
    EXPECT_EQ(a.vertices[2].u, std::stof(std::to_string(1 / 97.0)));
    EXPECT_EQ(a.vertices[2].v, 1.0f - std::stof(std::to_string(1 / 89.0)));
  }
}

TEST_F(Md5ReaderTest, UnloadEmptiesTheModelAndLoadsAgain) {
  const std::string file = write("m.md5mesh", md5With(kOrigin, kTriangleMesh));
  Model model;
  model.readFile(file.c_str());
  ASSERT_EQ(model.meshCount(), 1);
  model.unload();
  EXPECT_EQ(model.meshCount(), 0);
  EXPECT_EQ(model.jointCount(), 0);
  EXPECT_TRUE(model.meshes.empty());
  EXPECT_TRUE(model.joints.empty());
  EXPECT_FALSE(model.fileName.has_value());
  // Index 0 no longer exists after unloading. The accessors must answer such an index with a
  // default, 1 for visible and null for a name, instead of reading the empty arrays.
  EXPECT_EQ(model.meshVisible(0), 1);
  EXPECT_EQ(model.jointName(0), nullptr);
  // Unloading an empty model must change nothing, and a load must still work after it.
  model.unload();
  model.readFile(file.c_str());
  EXPECT_EQ(model.meshCount(), 1);
  EXPECT_EQ(model.meshes[0].triangleCount(), 1);
}

TEST_F(Md5ReaderTest, ReadMeshDetailsReadsOneMesh) {
  const std::string file =
      write("m.md5mesh", md5With(kOrigin, std::string(kTriangleMesh) + kTriangleMesh, 2));
  Model model;
  // readMeshDetails is called here without a header being read first, so the test sizes both
  // arrays itself. The joint is needed because the weights of the triangle refer to joint 0.
  model.joints.resize(1);
  model.meshes.resize(2);
  const Result<> read = model.readMeshDetails(file.c_str(), 1);
  EXPECT_TRUE(read.ok());
  EXPECT_EQ(read.path, file);
  // Mesh 0 stands first in the file with the same content and must stay empty: the index picks
  // both the block that is read and the slot that is filled.
  EXPECT_EQ(model.meshes[0].vertexCount, 0);
  EXPECT_EQ(model.meshes[1].vertexCount, 3);
  EXPECT_EQ(model.meshes[1].header.materialName, "skin");
  const Result<> absent = model.readMeshDetails("absent.md5mesh", 0);
  EXPECT_EQ(absent.status, Status::notFound);
  // Only the file name is looked for, since the reported path may be the one tried under the base
  // path.
  EXPECT_NE(absent.path.find("absent.md5mesh"), std::string::npos);
}

// The meshes of a version-10 file are read side by side, each from its own "mesh" line on. Each
// must get exactly what one walk through the file gives it: also where counts lie beyond what
// the file holds (the grants depend on the counts before), where "mesh" lines hide in the
// skeleton or in a comment line, where a long line's later piece starts a mesh, and where the
// mesh count comes after the meshes.
TEST_F(Md5ReaderTest, MeshesReadSideBySideAsInOneWalk) {
  struct Case {
    std::string what, text;
  };
  std::vector<Case> cases;
  // Each mesh claims 6500 records with three data lines, 390000 in all for a file of about 500
  // lines. What one mesh is granted depends on the meshes before it, so reading them apart must
  // still arrive at the same grants.
  std::string lying;
  for (int m = 0; m < 60; ++m)
    lying += "mesh {\n\tnumverts 3000\n\tvert 0 ( 0.5 0.5 ) 0 1\n\tnumtris 2000\n\ttri 0 0 0 0\n"
             "\tnumweights 1500\n\tweight 0 0 1 ( 0 0 0 )\n}\n";
  cases.push_back({"counts beyond the file", md5With(kOrigin, lying, 60)});
  // Four joints are declared, so the "mesh {" line and the two after it are used up as joint
  // lines. A search for mesh starts that did not count joint lines would find one too many and
  // shift all that follow.
  cases.push_back({"mesh lines read as joints",
                   md5With("\"a\" -1 ( 0 0 0 ) ( 0 0 0 )\nmesh {\n\tnumverts 2\n\tvert 0 ( 0 0 ) 0 1\n",
                           std::string(kTriangleMesh) + kTriangleMesh, 3, 4)});
  cases.push_back({"a mesh line that is a command line",
                   md5With(kOrigin, std::string(kTriangleMesh) + "mesh { commandline \"\"\n\tnumverts 1\n" +
                                        kTriangleMesh, 3)});
  cases.push_back({"mesh count after the meshes",
                   "MD5Version 10\nnumJoints 1\njoints {\n" + std::string(kOrigin) + "}\n" + kTriangleMesh +
                       kTriangleMesh + kTriangleMesh + "numMeshes 2\n"});
  // The filler is exactly one piece long, so "mesh {" opens the second piece. The later "numverts
  // 7" stands behind a closed mesh and before the next one, and both readings must give it to the
  // same mesh.
  cases.push_back({"a mesh in a long line's second piece",
                   md5With(kOrigin, std::string(kTriangleMesh) + std::string(4095, 'x') + kTriangleMesh +
                                        "numverts 7\n" + kTriangleMesh, 3)});
  cases.push_back({"tabs, CRLF and data before the first mesh",
                   md5With(kOrigin, "\tnumverts 5\n\tvert 0 ( 1 1 ) 0 1\nmesh\t{\r\n\tnumverts 1\r\n"
                                    "\tvert 0 ( 0.25 0.5 ) 0 1\r\n}\r\nmesh {\r\n\tnumverts 1\r\n"
                                    "\tvert 0 ( 0.75 1 ) 0 1 // weight\r\n}\r\n", 2)});
  // Adds every mesh file under the test data. Each must have a header that can be read, because
  // the loop below asserts that for all cases.
  if (test::haveTestdata())
    for (const auto& entry : fs::recursive_directory_iterator(test::testdataDir()))
      if (entry.path().extension() == ".md5mesh") {
        std::ifstream in(entry.path(), std::ios::binary);
        cases.push_back({entry.path().filename().string(),
                         std::string(std::istreambuf_iterator<char>(in), {})});
      }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = write("side.md5mesh", c.text);
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(streamed ? "streamed" : "in memory");
      // Closes the file at the end of each round. The deleter is not called for a null pointer, so
      // a failed open can go on to the assertion below.
      std::unique_ptr<std::FILE, int (*)(std::FILE*)> opened(std::fopen(file.c_str(), "rb"),
                                                              &std::fclose);
      ASSERT_NE(opened, nullptr);
      // Both streamed inputs share one open file and are used in turn, header, header, meshes,
      // meshes, so neither may count on the position where it last stopped reading.
      auto inputFor = [&](bool sideBySide) {
        Md5Input input = streamed ? Md5Input::streamed(opened.get(), c.text.size())
                                  : Md5Input::inMemory(c.text);
        input.sideBySide = sideBySide;
        return input;
      };
      const Md5Input sideInput = inputFor(true), walkInput = inputFor(false);
      Model side, walk;
      // The header has to come first: it sets up the joints and meshes that readMd5Meshes then
      // fills, for both ways of reading.
      ASSERT_TRUE(readMd5Header(side, sideInput));
      ASSERT_TRUE(readMd5Header(walk, walkInput));
      readMd5Meshes(side, sideInput);
      readMd5Meshes(walk, walkInput);
      if (side.meshCount() > 1) {
        // Without this check a reader that quietly fell back to a single walk would pass, since
        // two equal walks give equal records. Files with one mesh have nothing to divide and are
        // exempt.
        EXPECT_GT(sideInput.layout.meshStarts.size(), 1u) << "the meshes were not mapped out";
      }
      expectSameMeshRecords(side, walk);
    }
  }
}

}  // namespace
}  // namespace dravik
