// Every reader counts, per mesh, the records it had to drop or mend because they pointed outside
// the file's own lists: a damaged file says so (the thumbnailer gives no picture of it), while a
// sound file, and lines that only look like records, count nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "model/model.h"
#include "scratch_dir.h"
#include "small_models.h"
#include "test_paths.h"

namespace dravik::test {
namespace {

int repairedRecords(const std::string& file) {
  ModelEnvironment env;
  Model model(env);
  model.readFile(file.c_str());
  int repaired = 0;
  for (const Mesh& mesh : model.meshes) repaired += mesh.repairedRecords;
  return repaired;
}

// A version-10 mesh of one triangle with the given vert, tri and weight lines.
std::string md5(const std::string& verts, const std::string& tri, const std::string& weights) {
  return "MD5Version 10\ncommandline \"\"\nnumJoints 1\nnumMeshes 1\njoints {\n"
         "\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n}\nmesh {\n\tshader \"skin\"\n\tnumverts 3\n" +
         verts + "\tnumtris 1\n" + tri + "\tnumweights 3\n" + weights + "}\n";
}
const std::string kVerts = "\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 1 1\n\tvert 2 ( 0 1 ) 2 1\n";
const std::string kTri = "\ttri 0 0 1 2\n";
const std::string kWeights =
    "\tweight 0 0 1 ( 0 0 0 )\n\tweight 1 0 1 ( 1 0 0 )\n\tweight 2 0 1 ( 0 1 0 )\n";

std::string ase(const std::string& face, const std::string& texFace) {
  return "*3DSMAX_ASCIIEXPORT\t200\n*GEOMOBJECT {\n\t*MESH {\n\t\t*MESH_NUMVERTEX 3\n"
         "\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n"
         "\t\t\t*MESH_VERTEX    0\t0.0\t0.0\t0.0\n\t\t\t*MESH_VERTEX    1\t1.0\t0.0\t0.0\n"
         "\t\t\t*MESH_VERTEX    2\t0.0\t1.0\t0.0\n\t\t}\n\t\t*MESH_FACE_LIST {\n\t\t\t" + face +
         "\n\t\t}\n\t\t*MESH_NUMTVERTEX 3\n\t\t*MESH_TVERTLIST {\n"
         "\t\t\t*MESH_TVERT 0\t0.0\t0.0\t0.0\n\t\t\t*MESH_TVERT 1\t1.0\t0.0\t0.0\n"
         "\t\t\t*MESH_TVERT 2\t0.0\t1.0\t0.0\n\t\t}\n\t\t*MESH_NUMTVFACES 1\n"
         "\t\t*MESH_TFACELIST {\n\t\t\t" + texFace + "\n\t\t}\n\t}\n}\n";
}
const std::string kAseFace = "*MESH_FACE    0:    A:    0 B:    1 C:    2";

// An LWO2 file of three points and two triangles on tag "skin": a sound one and one with the
// given corners. (A tag whose every polygon is broken makes no mesh at all.)
std::string lwo(uint16_t a, uint16_t b, uint16_t c) {
  auto u2 = [](unsigned v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
  auto u4 = [&](uint32_t v) { return u2(v >> 16) + u2(v & 0xFFFF); };
  auto f4 = [&](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return u4(bits);
  };
  auto chunk = [&](const std::string& id, const std::string& body) {
    return id + u4(uint32_t(body.size())) + body;
  };
  std::string points;
  for (float p : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) points += f4(p);
  const std::string chunks = chunk("TAGS", std::string("skin\0\0", 6)) +
                             chunk("LAYR", std::string(18, '\0')) + chunk("PNTS", points) +
                             chunk("POLS", "FACE" + u2(3) + u2(0) + u2(1) + u2(2) + u2(3) +
                                               u2(a) + u2(b) + u2(c)) +
                             chunk("PTAG", "SURF" + u2(0) + u2(0) + u2(1) + u2(0));
  return "FORM" + u4(uint32_t(chunks.size() + 4)) + "LWO2" + chunks;
}

TEST(ReaderRepairs, CountsWhatPointsOutsideTheFile) {
  ScratchDir dir(ScratchDir::Cwd::Enter);
  struct Case {
    const char* what;
    const char* name;
    std::string text;
    bool damaged;
  };
  const Case cases[] = {
      {"MD5 sound", "a.md5mesh", md5(kVerts, kTri, kWeights), false},
      {"MD5 small model", "b.md5mesh", triangleOnJointsMd5(3), false},
      {"MD5 weight on joint 999", "c.md5mesh",
       md5(kVerts, kTri, "\tweight 0 999 1 ( 0 0 0 )\n\tweight 1 0 1 ( 1 0 0 )\n"
                         "\tweight 2 0 1 ( 0 1 0 )\n"),
       true},
      {"MD5 vertex weights past the list", "d.md5mesh",
       md5("\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 1 1\n\tvert 2 ( 0 1 ) 2 5\n", kTri, kWeights),
       true},
      {"MD5 triangle corner 7 of 3", "e.md5mesh", md5(kVerts, "\ttri 0 0 1 7\n", kWeights), true},
      {"OBJ sound, with a comment that reads like a face", "f.obj",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n# end of file\n", false},
      {"OBJ corner 9 of 3", "g.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", true},
      {"OBJ corner 0", "h.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", true},
      {"ASE sound", "i.ase", ase(kAseFace, "*MESH_TFACE 0\t0\t1\t2"), false},
      {"ASE texture corner 7 of 3", "j.ase", ase(kAseFace, "*MESH_TFACE 0\t0\t1\t7"), true},
      {"ASE face corner 5 of 3", "k.ase",
       ase("*MESH_FACE    0:    A:    0 B:    1 C:    5", "*MESH_TFACE 0\t0\t1\t2"), true},
      {"LWO sound", "l.lwo", lwo(0, 1, 2), false},
      {"LWO corner 7 of 3", "m.lwo", lwo(0, 1, 7), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int repaired = repairedRecords(dir.write(c.name, c.text));
    if (c.damaged)
      EXPECT_GT(repaired, 0);
    else
      EXPECT_EQ(repaired, 0);
  }
}

TEST(ReaderRepairs, SharedFiles) {
  REQUIRE_TESTDATA();
  ScratchDir dir(ScratchDir::Cwd::Enter);
  for (const char* sound :
       {"md5/bob/Bob.md5mesh", "obj/box.obj", "obj/cube_usemtl.obj", "obj/spider/spider.obj",
        "ase/ThreeCubesGreen.ASE", "lwo/boxuv.lwo", "lwo/uvtest.lwo"}) {
    SCOPED_TRACE(sound);
    EXPECT_EQ(repairedRecords(testdataFile(sound)), 0);
  }
  // The broken files whose indices point outside their lists (the others hold nothing to
  // repair: an empty file, a triangle on one vertex).
  for (const char* damaged : {"malformed/InvalidBoneIndex.md5mesh", "malformed/InvalidUVIndex.ase",
                              "malformed/malformed.obj"}) {
    SCOPED_TRACE(damaged);
    EXPECT_GT(repairedRecords(testdataFile(damaged)), 0);
  }
}

}  // namespace
}  // namespace dravik::test
