// LWO2 reader: chunks, layers, tags as meshes, the corner exchange, texture coordinates per
// point and per corner, and files that lie about their sizes and indices.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/static_reader_util.h"
#include "static_reader_fixture.h"
#include "test_paths.h"

namespace dravik::test {
namespace {

// Big-endian LWO2 building blocks.
std::string u2(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
// High half first, so 0x00011170 becomes 00 01 11 70.
std::string u4(uint32_t v) { return u2(v >> 16) + u2(v & 0xFFFF); }
// Copies the bit pattern instead of converting the value, so NaN and infinity reach the file
// unchanged. The bytes are then split off by shifts in u4, which makes the order independent of
// the host.
std::string f4(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return u4(bits);
}
// Variable-length index: two bytes below 0xFF00, otherwise four bytes whose first is 0xFF. 0xFEFF
// is written as FE FF and 0xFF00 as FF 00 FF 00. The value must fit in 24 bits, because the marker
// takes the top byte.
std::string vx(uint32_t v) { return v < 0xFF00 ? u2(v) : u4(0xFF000000u | v); }
// Terminates the string and pads it to an even length: "a" takes two bytes, "uv" takes four.
std::string s0(const std::string& s) {
  std::string out = s + '\0';
  if (out.size() % 2) out += '\0';
  return out;
}
// The size counts the body only, not the eight bytes of id and size. A body of odd length gets no
// pad byte here.
std::string chunk(const std::string& id, const std::string& body) {
  return id + u4(static_cast<uint32_t>(body.size())) + body;
}
// The extra 4 counts the "LWO2" type, which lies inside the FORM's size. The size always matches
// the chunks passed in, so a test that wants a false size has to put it in an inner chunk.
std::string form(const std::string& chunks) {
  return "FORM" + u4(static_cast<uint32_t>(chunks.size() + 4)) + "LWO2" + chunks;
}

// A name's position in the list is the tag number that polygonTags refers to.
std::string tags(const std::vector<std::string>& names) {
  std::string body;
  for (const std::string& n : names) body += s0(n);
  return chunk("TAGS", body);
}
// Twelve bytes per point in file axis order; the reader's exchange of y and z is not applied here,
// so expected positions in the tests look different from the input.
std::string points(const std::vector<Vec3>& ps) {
  std::string body;
  for (const Vec3& p : ps) body += f4(p.x) + f4(p.y) + f4(p.z);
  return chunk("PNTS", body);
}
// Each polygon is its point count followed by that many indices. An empty list writes just a count
// of 0, which the short-polygon test uses.
std::string polygons(const std::vector<std::vector<uint32_t>>& polys) {
  std::string body = "FACE";
  for (const auto& p : polys) {
    body += u2(static_cast<unsigned>(p.size()));
    for (uint32_t i : p) body += vx(i);
  }
  return chunk("POLS", body);
}
// Pairs are (polygon index, tag number). Polygons left out of the list fall to tag 0, as the tests
// with untagged polygons show.
std::string polygonTags(const std::vector<std::pair<uint32_t, unsigned>>& entries) {
  std::string body = "SURF";
  for (const auto& [poly, tag] : entries) body += vx(poly) + u2(tag);
  return chunk("PTAG", body);
}
// Texture coordinate of a point, shared by every polygon that uses it unless a corner entry
// overrides it.
struct UV {
  uint32_t point;
  float u, v;
};
// The 2 is the number of floats after each index, and must agree with the two values written per
// entry.
std::string pointMap(const std::vector<UV>& uvs) {
  std::string body = "TXUV" + u2(2) + s0("uv");
  for (const UV& t : uvs) body += vx(t.point) + f4(t.u) + f4(t.v);
  return chunk("VMAP", body);
}
// Texture coordinate of one point in one polygon only.
struct CornerUV {
  uint32_t point, polygon;
  float u, v;
};
// Same header as pointMap, but each entry carries a polygon index after the point index.
std::string cornerMap(const std::vector<CornerUV>& uvs) {
  std::string body = "TXUV" + u2(2) + s0("uv");
  for (const CornerUV& t : uvs) body += vx(t.point) + vx(t.polygon) + f4(t.u) + f4(t.v);
  return chunk("VMAD", body);
}
// The length is given explicitly because a literal of zero bytes would end at the first one. Its
// position matters: a second one ends what the reader takes in.
std::string layer() { return chunk("LAYR", std::string(18, '\0')); }

// Point 2 has three different coordinates, so a wrong or missing axis exchange shows: (1, 2, 3)
// must come out as (1, 3, 2). Likewise point 3, (0, 1, 0), must become (0, 0, 1).
const std::vector<Vec3> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 2, 3}, {0, 1, 0}};

class LwoReaderTest : public StaticReaderTest {
 protected:
  // Checks consistency after every load, so the tests with damaged input also verify whatever
  // model is left, even an empty one.
  void load(Model& model, const std::string& data) {
    model.readLwo(write("model.lwo", data).c_str());
    expectConsistent(model);
  }
};

TEST_F(LwoReaderTest, UsedTagsBecomeMeshesInTagOrder) {
  // Tag 0 is unused; polygon 0 uses tag 2 and polygon 1 tag 1, so mesh 0 is tag 1.
  Model model(env_);
  // The quad is polygon 0 with tag 2, so it ends up in the last mesh although it comes first in
  // the file.
  load(model, form(tags({"unused", "second", "third"}) + layer() + points(kSquare) +
                   polygons({{0, 1, 2, 3}, {0, 2, 3}}) + polygonTags({{0, 2}, {1, 1}})));
  ASSERT_EQ(model.meshCount(), 2);
  EXPECT_EQ(model.meshes[0].header.materialName, "second");
  EXPECT_EQ(model.meshes[1].header.materialName, "third");
  for (const Mesh& mesh : model.meshes) {
    EXPECT_EQ(mesh.triangleCount(), 1);
    EXPECT_EQ(mesh.vertexCount, 3);
    EXPECT_EQ(mesh.skinnable, 1);
  }
  // The quad keeps its first three points, the first two exchanged: corners (1, 0, 2). Its
  // point (1, 2, 3) becomes (1, 3, 2).
  const Mesh& quad = model.meshes[1];
  EXPECT_TRUE(samePosition(quad.faceCorners[0].position, {1, 0, 0}));
  EXPECT_TRUE(samePosition(quad.faceCorners[1].position, {0, 0, 0}));
  EXPECT_TRUE(samePosition(quad.faceCorners[2].position, {1, 3, 2}));
  // Vertices in order of first use: corner 0 of the first triangle is vertex 0.
  EXPECT_EQ(quad.triangles[0].corner[0], 0);
  EXPECT_TRUE(samePosition(quad.vertices[0].position, {1, 0, 0}));
  std::string text = log();
  EXPECT_NE(text.find("couldn't find texture second\n"), std::string::npos) << text;
  // A tag that no polygon uses gets no mesh, and its texture is not looked for either.
  EXPECT_EQ(text.find("unused"), std::string::npos);
}

// NaN and infinity bit patterns in points and texture coordinates are read as 0: nothing
// non-finite may reach the frames.
TEST_F(LwoReaderTest, NonFiniteNumbersReadAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Model model(env_);
  // Point 0 is read as (0, 1, 2), point 1 as (1, 0, 0) and point 2 as (0, 2, 0) before the axis
  // exchange. Point 2 has no map entry, so the loop below covers a corner without coordinates too.
  load(model, form(tags({"a"}) + points({{nan, 1, 2}, {1, -inf, 0}, {inf, 2, nan}}) +
                   polygons({{0, 1, 2}}) + pointMap({{0, nan, 0.5f}, {1, 0.25f, inf}})));
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& mesh = model.meshes[0];
  ASSERT_EQ(mesh.triangleCount(), 1);
  // Points turn from (x, y, z) to (x, z, y).
  EXPECT_TRUE(samePosition(mesh.faceCorners[1].position, {0, 2, 1}));  // corner 1: point 0
  EXPECT_TRUE(samePosition(mesh.faceCorners[0].position, {1, 0, 0}));  // corner 0: point 1
  EXPECT_TRUE(samePosition(mesh.faceCorners[2].position, {0, 0, 2}));
  for (const FaceCorner& c : mesh.faceCorners) {
    EXPECT_TRUE(std::isfinite(c.u));
    EXPECT_TRUE(std::isfinite(c.v));
  }
  EXPECT_EQ(mesh.faceCorners[1].u, 0.0f);
}

TEST_F(LwoReaderTest, OnlyTheFirstLayerIsRead) {
  Model model(env_);
  // The second layer brings points, polygons and tags of its own. Reading its polygons as well
  // would give more than one triangle, and applying its tags would move polygon 0 to "b".
  load(model, form(tags({"a", "b"}) + layer() + points(kSquare) + polygons({{0, 1, 2}}) +
                   layer() + points({{5, 5, 5}, {6, 6, 6}, {7, 7, 7}}) +
                   polygons({{0, 1, 2}, {2, 1, 0}}) + polygonTags({{0, 1}, {1, 1}})));
  ASSERT_EQ(model.meshCount(), 1);
  EXPECT_EQ(model.meshes[0].triangleCount(), 1);
  EXPECT_TRUE(samePosition(model.meshes[0].faceCorners[2].position, {1, 3, 2}));
}

TEST_F(LwoReaderTest, ShortPolygonsFillTheMissingCornersWithPointZero) {
  Model model(env_);
  // The gaps are filled before the first two corners are exchanged: {2} becomes points 2, 0, 0 and
  // then 0, 2, 0, while {3, 1} becomes 3, 1, 0 and then 1, 3, 0.
  load(model, form(tags({"a"}) + points(kSquare) + polygons({{2}, {3, 1}, {}})));
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& mesh = model.meshes[0];
  ASSERT_EQ(mesh.triangleCount(), 3);
  EXPECT_TRUE(samePosition(mesh.faceCorners[0].position, {0, 0, 0}));  // corner 0: point 0
  EXPECT_TRUE(samePosition(mesh.faceCorners[1].position, {1, 3, 2}));  // corner 1: point 2
  EXPECT_TRUE(samePosition(mesh.faceCorners[3].position, {1, 0, 0}));  // corner 0: point 1
  EXPECT_TRUE(samePosition(mesh.faceCorners[4].position, {0, 0, 1}));  // corner 1: point 3
  // Corners 6 to 8 belong to the third triangle, from the polygon without points: it is kept, with
  // point 0 three times.
  for (int c = 6; c < 9; ++c) EXPECT_TRUE(samePosition(mesh.faceCorners[c].position, {0, 0, 0}));
}

TEST_F(LwoReaderTest, FourByteIndices) {
  // Point 70000 is written as FF 01 11 70; polygon 1 is tagged through a four-byte index.
  std::vector<Vec3> many(70001);
  many[70000] = {7, 8, 9};
  // The tag chunk is built by hand because vx would write index 1 in two bytes; the long form has
  // to be accepted for small values as well.
  std::string file = form(tags({"a", "b"}) + points(many) +
                          polygons({{0, 1, 2}, {70000, 1, 2}}) +
                          chunk("PTAG", "SURF" + u4(0xFF000001u) + u2(1)));
  ASSERT_NE(file.find(std::string("\xFF\x01\x11\x70", 4)), std::string::npos);
  Model model(env_);
  load(model, file);
  ASSERT_EQ(model.meshCount(), 2);
  // Point 70000 is the first of its polygon, so the exchange puts it at corner 1.
  EXPECT_TRUE(samePosition(model.meshes[1].faceCorners[1].position, {7, 9, 8}));
}

TEST_F(LwoReaderTest, PointSharedBySurfacesHasAVertexInEach) {
  Model model(env_);
  load(model, form(tags({"a", "b"}) + points(kSquare) + polygons({{0, 1, 2}, {0, 2, 3}}) +
                   polygonTags({{1, 1}})));
  ASSERT_EQ(model.meshCount(), 2);
  EXPECT_EQ(model.meshes[0].vertexCount, 3);
  EXPECT_EQ(model.meshes[1].vertexCount, 3);
  // Polygon 1 has points 0, 2, 3 and so corners 2, 0, 3; its second vertex is therefore point 0,
  // which mesh 0 holds as well.
  EXPECT_TRUE(samePosition(model.meshes[1].vertices[1].position, {0, 0, 0}));
}

TEST_F(LwoReaderTest, PointAndCornerTextureCoordinates) {
  // Point 0 is shared by both triangles; the corner map gives it a different u, v in
  // polygon 1, so that corner gets a copy. Point 3 has no point coordinate: the corner map's
  // value also becomes the point's.
  Model model(env_);
  // The corner map comes after the polygons it refers to; the broken-files test has the opposite
  // order.
  load(model, form(tags({"a"}) + points(kSquare) +
                   pointMap({{0, 0.25f, 0.5f}, {1, 1, 0}, {2, 1, 1}}) +
                   polygons({{0, 1, 2}, {0, 2, 3}}) +
                   cornerMap({{0, 1, 0.75f, 0.5f}, {3, 1, 0.1f, 0.9f}})));
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& mesh = model.meshes[0];
  ASSERT_EQ(mesh.triangleCount(), 2);
  // Triangle 0 corners: points 1, 0, 2; triangle 1: points 2, 0, 3.
  EXPECT_FLOAT_EQ(mesh.faceCorners[1].u, 0.25f);
  EXPECT_FLOAT_EQ(mesh.faceCorners[4].u, 0.75f);
  EXPECT_FLOAT_EQ(mesh.faceCorners[4].v, 0.5f);  // not flipped
  // Four points plus the one copy of point 0.
  EXPECT_EQ(mesh.vertexCount, 5);
  const Vertex& copy = mesh.vertices[mesh.triangles[1].corner[1]];
  EXPECT_NE(mesh.triangles[1].corner[1], mesh.triangles[0].corner[1]);
  EXPECT_TRUE(samePosition(copy.position, {0, 0, 0}));
  EXPECT_FLOAT_EQ(copy.u, 0.75f);
  EXPECT_FLOAT_EQ(mesh.vertices[mesh.triangles[0].corner[1]].u, 0.25f);
  // Point 3 needed no copy: with no coordinate of its own, it took the corner map's 0.1, 0.9.
  EXPECT_FLOAT_EQ(mesh.vertices[mesh.triangles[1].corner[2]].v, 0.9f);
}

TEST_F(LwoReaderTest, WrongFormatIsLoggedAndNothingRead) {
  // Nothing at all, a header cut off after its id, a FORM of another type and a different kind of
  // file. The explicit lengths keep the zero bytes inside the literals.
  const std::string inputs[] = {"", "FORM", std::string("FORM\0\0\0\4LWOB", 12),
                                std::string("MThd\0\0\0\6\0\1\0\2", 12)};
  for (const std::string& input : inputs) {
    // Without this, the message of an earlier input would satisfy the check for a later one.
    logged_.clear();
    Model model(env_);
    load(model, input);
    EXPECT_EQ(model.meshCount(), 0);
    EXPECT_NE(log().find("Wrong format of LWO file: " + path("model.lwo") + "\n"),
              std::string::npos);
  }
}

TEST_F(LwoReaderTest, BrokenFilesLoadWhatCanBeLoaded) {
  struct Case {
    const char* name;
    std::string data;
    // One entry per expected mesh; an empty list means that no mesh may result.
    std::vector<int> trianglesPerMesh;
  };
  std::string good = tags({"a"}) + points(kSquare) + polygons({{0, 1, 2}});
  std::string truncated = chunk("SURF", std::string(30, '\0'));
  // The chunk still claims 30 bytes but only 20 remain. The enclosing FORM size is computed
  // afterwards and is correct, so the inner size alone is wrong.
  truncated.resize(truncated.size() - 10);
  // Damage should cost only what depends on it. The 0xFFFFFFF0 size would wrap if added to a
  // 32-bit offset, yet the triangle before it must survive. The cut points chunk holds four
  // floats, one whole point, so a polygon using points 0, 1 and 2 yields nothing. Chunk order is
  // free: polygons may precede their points or their tags.
  const Case cases[] = {
      {"polygon tags without TAGS", points(kSquare) + polygons({{0, 1, 2}}), {}},
      {"tag number beyond the tags", good + polygonTags({{0, 5}}), {}},
      {"point index beyond the points", good + polygons({{0, 1, 9}, {0, 1, 2}}), {1}},
      {"polygons before their points", tags({"a"}) + polygons({{0, 1, 2}}) + points(kSquare),
       {1}},
      {"corner map before polygons", tags({"a"}) + points(kSquare) +
           cornerMap({{0, 3, 1, 1}, {9, 0, 1, 1}}) + polygons({{0, 1, 2}}), {1}},
      {"stray indices in maps and tags", good + pointMap({{9, 1, 1}}) +
           polygonTags({{7, 0}}) + cornerMap({{2, 9, 1, 1}, {3, 0, 1, 1}}), {1}},
      {"chunk longer than the file", good + truncated, {1}},
      {"chunk size near 4 GB", good + "PTAG" + u4(0xFFFFFFF0u) + "SURF" + vx(0) + u2(0), {1}},
      {"points chunk cut short", tags({"a"}) + polygons({{0, 1, 2}}) + "PNTS" +
           u4(0x7FFFFFF0u) + f4(1) + f4(2) + f4(3) + f4(4), {}},
      {"polygon claiming more points than written",
       tags({"a"}) + points(kSquare) + chunk("POLS", "FACE" + u2(1023) + u2(1)), {}},
      {"unterminated tag string", points(kSquare) + polygons({{0, 1, 2}}) +
           chunk("TAGS", "abc"), {1}},
      {"odd skipped chunk", good + chunk("SURF", "x") + polygonTags({{0, 0}}), {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model(env_);
    load(model, form(c.data));
    // Has to stop the test on a mismatch, since the loop below indexes trianglesPerMesh by mesh
    // number.
    ASSERT_EQ(model.meshCount(), static_cast<int>(c.trianglesPerMesh.size()));
    for (int m = 0; m < model.meshCount(); ++m)
      EXPECT_EQ(model.meshes[m].triangleCount(), c.trianglesPerMesh[m]);
  }
}

TEST_F(LwoReaderTest, MissingFileIsLogged) {
  Model model(env_);
  model.readLwo(path("absent.lwo").c_str());
  EXPECT_EQ(model.meshCount(), 0);
  // The message quotes the path exactly as it was passed in.
  EXPECT_NE(log().find("cannot open file: " + path("absent.lwo") + "\n"), std::string::npos);
}

TEST_F(LwoReaderTest, BoxWithOneSurfaceFindsItsTextureUnderTheBasePath) {
  REQUIRE_TESTDATA();
  ModelEnvironment env;
  // Textures named by the surfaces are searched for under this folder; hasDiffuse below depends on
  // it.
  env.basePath = testdataFile("lwo/");
  Model model(env);
  model.readLwo(testdataFile("lwo/boxuv.lwo").c_str());
  expectConsistent(model);
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(mesh.header.materialName, "boxSurface");
  // Each quad gives one triangle, not two, because only its first three points are kept.
  EXPECT_EQ(mesh.triangleCount(), 6);  // six quads
  EXPECT_EQ(mesh.hasDiffuse, 1);
  // The file's texture map gives every point coordinates inside [0, 1].
  for (const FaceCorner& c : mesh.faceCorners) {
    EXPECT_GE(c.u, 0.0f);
    EXPECT_LE(c.u, 1.0f);
  }
  EXPECT_EQ(log().find("couldn't find texture"), std::string::npos);
}

TEST_F(LwoReaderTest, BoxThroughTheLoader) {
  REQUIRE_TESTDATA();
  ModelEnvironment env;
  env.basePath = testdataFile("lwo/");
  Model model(env);
  std::string file = testdataFile("lwo/boxuv.lwo");
  // Goes through the general entry point, after which the render indices, render vertices and
  // edges must be filled in too.
  model.readFile(file.c_str());
  ASSERT_EQ(model.meshCount(), 1);
  const Mesh& mesh = model.meshes[0];
  EXPECT_EQ(mesh.hasDiffuse, 1);
  // Six triangles with three indices each.
  EXPECT_EQ(mesh.renderIndices.size(), 18u);
  // Render vertices may be split further than mesh vertices but can't be fewer.
  EXPECT_GE(mesh.renderVertexCount, mesh.vertexCount);
  EXPECT_GT(mesh.edgeCount(), 0);
  // An unset name compares as "" and fails the check instead of throwing.
  EXPECT_EQ(model.fileName.value_or(""), file);
}

TEST_F(LwoReaderTest, SixteenSurfaces) {
  REQUIRE_TESTDATA();
  // Passing logged_ lets the test read the reader's messages through log() while using a base path
  // of its own.
  ModelEnvironment env(logged_);
  env.basePath = testdataFile("lwo/");
  Model model(env);
  model.readLwo(testdataFile("lwo/uvtest.lwo").c_str());
  expectConsistent(model);
  ASSERT_EQ(model.meshCount(), 16);
  // Tags in file order: surface1, surface10 ... surface16, surface2 ... surface9.
  EXPECT_EQ(model.meshes[0].header.materialName, "surface1");
  EXPECT_EQ(model.meshes[1].header.materialName, "surface10");
  EXPECT_EQ(model.meshes[15].header.materialName, "surface9");
  EXPECT_EQ(model.meshes[0].hasDiffuse, 1);  // surface1.tga exists
  EXPECT_EQ(model.meshes[1].hasDiffuse, 0);
  for (const Mesh& mesh : model.meshes) EXPECT_GT(mesh.triangleCount(), 0);
  // A missing texture is logged and leaves hasDiffuse at 0, but the mesh is still built.
  EXPECT_NE(log().find("couldn't find texture surface10\n"), std::string::npos);
}

TEST_F(LwoReaderTest, EmptyFile) {
  REQUIRE_TESTDATA();
  Model model(env_);
  std::string file = testdataFile("malformed/empty.lwo");
  // Zero-length input is reported as a wrong format, not as a file that can't be opened.
  model.readLwo(file.c_str());
  EXPECT_EQ(model.meshCount(), 0);
  EXPECT_NE(log().find("Wrong format of LWO file: " + file + "\n"), std::string::npos);
}

}  // namespace
}  // namespace dravik::test
