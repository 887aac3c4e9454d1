// The per-light CPU work: tangent-space light and half-angle vectors, light-facing index lists,
// facing and silhouette flags, and what bad geometry turns into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "model/model.h"
#include "render/light_vectors.h"
#include "render/shadow_volumes.h"

namespace dravik {
namespace {

Mesh oneVertex(Vec3 position, Vec3 tangent, Vec3 binormal, Vec3 normal) {
  Mesh mesh;
  mesh.vertices.resize(1);
  mesh.vertices[0].position = position;
  mesh.vertices[0].tangent = tangent;
  mesh.vertices[0].binormal = binormal;
  mesh.vertices[0].normal = normal;
  mesh.vertexCount = mesh.renderVertexCount = 1;
  return mesh;
}

TEST(LightVectors, TakenIntoEachVertexFrame) {
  struct Case {
    Vec3 t, b, n;
    Vec3 tangentLight, tangentHalfAngle;
  } cases[] = {
      // l = (3, 4, 0), e = (0, 0, 10).
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 4, 0}, {1.8f, 2.4f, 3}},
      // The same vectors in a frame turned about the axes: (l.t, l.b, l.n).
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {4, 0, 3}, {2.4f, 3, 1.8f}},
  };
  for (const Case& c : cases) {
    Mesh mesh = oneVertex({1, 2, 3}, c.t, c.b, c.n);
    float ts[3], ha[3];
    tangentSpaceLightVectors(PosedMesh(mesh), {4, 6, 3}, {1, 2, 13}, ts, ha);
    EXPECT_FLOAT_EQ(ts[0], c.tangentLight.x);
    EXPECT_FLOAT_EQ(ts[1], c.tangentLight.y);
    EXPECT_FLOAT_EQ(ts[2], c.tangentLight.z);
    EXPECT_NEAR(ha[0], c.tangentHalfAngle.x, 1e-3);
    EXPECT_NEAR(ha[1], c.tangentHalfAngle.y, 1e-3);
    EXPECT_NEAR(ha[2], c.tangentHalfAngle.z, 1e-3);
  }
}

// The sharpness at a vertex's distance from a cube-map light, near radius to far radius.
TEST(CubeLightVertexData, SharpnessFallsFromNearToFarRadius) {
  struct Case {
    float distance, nearRadius, farRadius, a;
  } cases[] = {
      {10, 20, 100, 1},     // inside the near radius: sharp only
      {20, 20, 100, 1},     // on it: the blend starts
      {60, 20, 100, 0.5f},  // half way
      {90, 20, 100, 0.125f},
      {100, 20, 100, 0},    // from the far radius on: blurred only
      {150, 20, 100, 0},
      // A far radius at or below the near one: sharp below the far radius, blurred from it.
      {10, 50, 50, 1},
      {50, 50, 50, 0},
      {30, 50, 40, 1},
      {45, 50, 40, 0},
      // Zero and negative radii.
      {0, 0, 0, 0},
      {5, 0, 0, 0},
      {5, -10, -1, 0},
      {0, 5, 10, 1},  // the light on the vertex
  };
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float colour[3] = {0.25f, 0.5f, 0.75f};
  for (const Case& c : cases) {
    // The vertex straight below the light at the case's distance.
    Mesh mesh = oneVertex({3, 4, 5 - c.distance}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    float vertexColor[4], cube[3];
    cubeLightVertexData(PosedMesh(mesh), {3, 4, 5}, axes, colour, c.nearRadius, c.farRadius, vertexColor,
                        cube);
    EXPECT_NEAR(vertexColor[3], c.a, 1e-3) << "distance " << c.distance << ", radii "
                                           << c.nearRadius << " " << c.farRadius;
    EXPECT_EQ(vertexColor[0], 0.25f);
    EXPECT_EQ(vertexColor[1], 0.5f);
    EXPECT_EQ(vertexColor[2], 0.75f);
    EXPECT_EQ(cube[0], 0);
    EXPECT_EQ(cube[1], 0);
    EXPECT_FLOAT_EQ(cube[2], -c.distance);
  }
}

// The direction to the vertex is measured along the light's own axes.
TEST(CubeLightVertexData, DirectionIsTakenInTheLightsFrame) {
  Mesh mesh = oneVertex({10, 2, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const float colour[3] = {1, 1, 1};
  // d = (9, 2, -4); axes turned 90 degrees about z: x' = y, y' = -x.
  const Vec3 turned[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  float vertexColor[4], cube[3];
  cubeLightVertexData(PosedMesh(mesh), {1, 0, 3}, turned, colour, 20, 100, vertexColor, cube);
  EXPECT_FLOAT_EQ(cube[0], 2);
  EXPECT_FLOAT_EQ(cube[1], -9);
  EXPECT_FLOAT_EQ(cube[2], -4);
}

TEST(CubeLightVertexData, BadInputGivesFiniteData) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Vec3 position, light;
    float nearRadius, farRadius;
  } cases[] = {
      {"NaN position", {nan, 0, 0}, {0, 0, 0}, 20, 100},
      {"infinite position", {inf, 0, 0}, {0, 0, 0}, 20, 100},
      {"huge coordinates", {3e38f, -3e38f, 3e38f}, {-3e38f, 3e38f, 0}, 20, 100},
      {"NaN light", {1, 2, 3}, {nan, nan, nan}, 20, 100},
      {"NaN radii", {1, 2, 3}, {0, 0, 0}, nan, nan},
      {"NaN near radius", {1, 2, 3}, {0, 0, 0}, nan, 100},
      {"infinite radii", {1, 2, 3}, {0, 0, 0}, -inf, inf},
      {"huge radii", {1, 2, 3}, {0, 0, 0}, -3e38f, 3e38f},
  };
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float colour[3] = {1, 1, 1};
  for (const Case& c : cases) {
    Mesh mesh = oneVertex(c.position, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    float vertexColor[4] = {7, 7, 7, 7}, cube[3] = {7, 7, 7};
    cubeLightVertexData(PosedMesh(mesh), c.light, axes, colour, c.nearRadius, c.farRadius, vertexColor,
                        cube);
    for (float f : cube) EXPECT_TRUE(std::isfinite(f)) << c.name;
    EXPECT_GE(vertexColor[3], 0) << c.name;
    EXPECT_LE(vertexColor[3], 1) << c.name;
  }
}

// Vertices are taken four at a time, then one at a time: both give the same floats, and so does
// the cube-map light's one-pass version.
TEST(LightVectors, FourAtATimeMatchesOneAtATime) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Vec3 lightPos = {3, -2, 7};
  // Four kinds of vertex: 0..11 hold them three times (three four-wide groups), 12..14 the
  // first three alone.
  const Vec3 positions[4] = {{1, 2, 3}, {3, -2, 7} /* on the light */, {nan, 1, 1}, {-5, 4, 40}};
  const Vec3 frames[4][3] = {{{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {0, 0, 1}},
                             {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                             {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
                             {{0, 0, 2}, {0, 3, 0}, {1e-20f, 0, 0}}};
  constexpr int kCount = 15;
  auto kindOf = [](int i) { return i < 12 ? i % 4 : i - 12; };
  Mesh mesh;
  mesh.vertices.resize(kCount);
  for (int i = 0; i < kCount; ++i) {
    const int k = kindOf(i);
    Vertex& v = mesh.vertices[i];
    v.position = positions[k];
    v.tangent = frames[k][0];
    v.binormal = frames[k][1];
    v.normal = frames[k][2];
  }
  mesh.vertexCount = mesh.renderVertexCount = kCount;
  float ts[3 * kCount], ha[3 * kCount], colours[4 * kCount], cube[3 * kCount];
  tangentSpaceLightVectors(PosedMesh(mesh), lightPos, {0, 0, 50}, ts, ha);
  const Vec3 axes[3] = {{0.8f, 0.6f, 0}, {-0.6f, 0.8f, 0}, {0, 0, 1}};
  const float colour[3] = {0.1f, 0.2f, 0.3f};
  cubeLightVertexData(PosedMesh(mesh), lightPos, axes, colour, 1.5f, 6.0f, colours, cube);
  // The pass's one-pass version gives the same floats as the two apart.
  float ts2[3 * kCount], ha2[3 * kCount], colours2[4 * kCount], cube2[3 * kCount];
  cubeLightVectors(PosedMesh(mesh), lightPos, {0, 0, 50}, axes, colour, 1.5f, 6.0f, colours2, cube2, ts2,
                   ha2);
  EXPECT_EQ(std::memcmp(ts, ts2, sizeof ts), 0);
  EXPECT_EQ(std::memcmp(ha, ha2, sizeof ha), 0);
  EXPECT_EQ(std::memcmp(cube, cube2, sizeof cube), 0);
  EXPECT_EQ(std::memcmp(colours, colours2, sizeof colours), 0);
  // Every vertex gives the floats of the first vertex of its kind, bit for bit.
  for (int i = 4; i < kCount; ++i) {
    SCOPED_TRACE(i);
    const int k = kindOf(i);
    EXPECT_EQ(std::memcmp(&ts[3 * i], &ts[3 * k], 12), 0);
    EXPECT_EQ(std::memcmp(&ha[3 * i], &ha[3 * k], 12), 0);
    EXPECT_EQ(std::memcmp(&cube[3 * i], &cube[3 * k], 12), 0);
    EXPECT_EQ(std::memcmp(&colours[4 * i], &colours[4 * k], 16), 0);
  }
  // ... and those are the one-at-a-time results.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(std::memcmp(&ts[3 * k], &ts[3 * (12 + k)], 12), 0);
    EXPECT_EQ(std::memcmp(&ha[3 * k], &ha[3 * (12 + k)], 12), 0);
  }
  // The first vertex is sqrt(4 + 16 + 16) = 6 from the light: exactly at the far radius.
  EXPECT_EQ(colours[3], 0);
  EXPECT_EQ(colours[7], 1);  // on the light
  EXPECT_EQ(colours[11], 0);  // NaN position
  for (float f : ha) EXPECT_TRUE(std::isfinite(f));
}

TEST(LightVectors, BadGeometryGivesFiniteVectors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Vec3 position, frame;  // frame: tangent = binormal = normal scale
    Vec3 light;
  } cases[] = {
      {"light on the vertex", {1, 2, 3}, {1, 1, 1}, {1, 2, 3}},
      {"zero-length frame", {1, 2, 3}, {0, 0, 0}, {5, 5, 5}},
      {"NaN position", {nan, 2, 3}, {1, 1, 1}, {5, 5, 5}},
      {"infinite position", {inf, 2, 3}, {1, 1, 1}, {5, 5, 5}},
      {"huge coordinates", {1e30f, -1e30f, 1e30f}, {1, 1, 1}, {5, 5, 5}},
      {"NaN frame", {1, 2, 3}, {nan, nan, nan}, {5, 5, 5}},
  };
  for (const Case& c : cases) {
    Mesh mesh = oneVertex(c.position, {c.frame.x, 0, 0}, {0, c.frame.y, 0}, {0, 0, c.frame.z});
    float ts[3] = {7, 7, 7}, ha[3] = {7, 7, 7};
    tangentSpaceLightVectors(PosedMesh(mesh), c.light, {0, 0, 50}, ts, ha);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(std::isfinite(ts[i])) << c.name;
      EXPECT_TRUE(std::isfinite(ha[i])) << c.name;
      EXPECT_LE(std::abs(ha[i]), 6.0f) << c.name;  // 3 x (two unit vectors) at most
    }
  }
  // A light on the vertex has no direction: nothing of it in the half-angle vector.
  Mesh mesh = oneVertex({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  float ts[3], ha[3];
  tangentSpaceLightVectors(PosedMesh(mesh), {0, 0, 0}, {0, 0, 10}, ts, ha);
  EXPECT_EQ(ts[0], 0);
  EXPECT_EQ(ts[2], 0);
  EXPECT_NEAR(ha[2], 3.0f, 1e-3);
}

// A flat fan of four triangles round the origin in z = 0, facing +z, plus one facing -z and a
// degenerate one.
Mesh fan() {
  Mesh mesh;
  const Vec3 p[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  mesh.vertices.resize(5);
  for (int i = 0; i < 5; ++i) mesh.vertices[i].position = p[i];
  mesh.vertexCount = mesh.renderVertexCount = 5;
  const int corners[][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}, {0, 2, 1}, {0, 0, 0}};
  const Vec3 normals[] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {0, 0, 0}};
  for (int t = 0; t < 6; ++t) {
    Triangle tri;
    for (int k = 0; k < 3; ++k) tri.corner[k] = corners[t][k];
    mesh.triangles.push_back(tri);
    mesh.facePlanes.push_back({normals[t], p[corners[t][0]]});
    mesh.renderIndices.insert(mesh.renderIndices.end(), corners[t], corners[t] + 3);
  }
  return mesh;
}

TEST(LightVectors, FacingListsKeepTrianglesTurnedToTheLight) {
  Mesh mesh = fan();
  std::vector<uint32_t> out(3 * mesh.triangleCount());
  // Above: the four upward triangles and the degenerate one (N . l = 0 counts as facing).
  int count = lightFacingIndices(PosedMesh(mesh), {0.2f, 0.1f, 5}, out.data());
  ASSERT_EQ(count, 15);
  EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + 15),
            (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 0, 0, 0}));
  // Below: the one turned down, and again the degenerate one.
  count = lightFacingIndices(PosedMesh(mesh), {0.2f, 0.1f, -5}, out.data());
  ASSERT_EQ(count, 6);
  EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + 6),
            (std::vector<uint32_t>{0, 2, 1, 0, 0, 0}));
  // A light of NaNs faces nothing.
  EXPECT_EQ(lightFacingIndices(PosedMesh(mesh), {NAN, 0, 5}, out.data()), 0);
}

// Many planes, four at a time and the rest one by one: every triangle's facing must be the
// formula's, with planes that are odd in every way (NaN, infinite, zero, the light on the plane).
TEST(LightVectors, FacingTestsAgreeWithTheirFormulaForEveryTriangle) {
  const float inf = std::numeric_limits<float>::infinity();
  const Vec3 light = {3, -2, 7};
  const std::vector<FacePlane> odd = {
      {{NAN, 0, 1}, {0, 0, 0}}, {{0, 0, 1}, {NAN, 0, 0}},  {{0, 0, 0}, {1, 2, 3}},
      {{0, 0, 1}, light},       {{1, 0, 0}, {inf, 0, 0}},  {{0, 0, -1}, {0, 0, 1e30f}},
      {{0, 1, 0}, {0, -2, 0}},  {{-1, 0, 0}, {3.5f, 0, 0}}};
  Mesh mesh;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f * 20.0f - 10.0f;
  };
  const int count = 1003;  // not a multiple of four
  for (int t = 0; t < count; ++t) {
    mesh.facePlanes.push_back(t % 9 == 0 ? odd[(t / 9) % odd.size()]
                                         : FacePlane{{next(), next(), next()}, {next(), next(), next()}});
    for (int k = 0; k < 3; ++k) mesh.renderIndices.push_back(3 * t + k);
  }
  mesh.triangles.resize(count);

  std::vector<uint8_t> lit(count, 7);
  markFacingTriangles(PosedMesh(mesh), light, lit.data());
  std::vector<uint32_t> list(3 * count), expectedList;
  list.resize(lightFacingIndices(PosedMesh(mesh), light, list.data()));
  for (int t = 0; t < count; ++t) {
    const FacePlane& f = mesh.facePlanes[t];
    const float side = dot(light - f.point, f.normal);
    EXPECT_EQ(lit[t], side > 0.0f ? 1 : 0) << "triangle " << t;
    if (side >= 0.0f)
      for (int k = 0; k < 3; ++k) expectedList.push_back(3 * t + k);
  }
  EXPECT_EQ(list, expectedList);
}

// A closed tetrahedron: lit from outside, its silhouette edges form one closed loop.
TEST(LightVectors, SilhouetteOfAClosedMeshIsALoop) {
  Mesh mesh;
  const Vec3 p[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.vertices.resize(4);
  for (int i = 0; i < 4; ++i) mesh.vertices[i].position = p[i];
  // Outward normals; corners wound so that each edge appears once in each direction.
  const int corners[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  const Vec3 normals[4] = {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0.577f, 0.577f, 0.577f}};
  for (int t = 0; t < 4; ++t) {
    Triangle tri;
    for (int k = 0; k < 3; ++k) tri.corner[k] = corners[t][k];
    mesh.triangles.push_back(tri);
    mesh.facePlanes.push_back({normals[t], p[corners[t][0]]});
  }
  mesh.edges = {{0, 2, 0, 2}, {2, 1, 0, 3}, {1, 0, 0, 1}, {1, 3, 1, 3}, {3, 0, 1, 2}, {3, 2, 2, 3}};
  mesh.indexEdgeFaces();
  std::vector<uint8_t> lit(4), flags(6);
  // Seen from (-1, -1, 5): the -x and -y faces and the slanted face are lit, the bottom is not.
  markFacingTriangles(PosedMesh(mesh), {-1, -1, 5}, lit.data());
  EXPECT_EQ(lit, (std::vector<uint8_t>{0, 1, 1, 1}));
  EXPECT_EQ(markSilhouetteEdges(mesh, lit.data(), flags.data()), 3);
  int degree[4] = {};
  for (size_t e = 0; e < flags.size(); ++e)
    if (flags[e]) ++degree[mesh.edges[e].a], ++degree[mesh.edges[e].b];
  for (int v = 0; v < 3; ++v) EXPECT_EQ(degree[v], 2) << v;  // the bottom triangle's rim
  EXPECT_EQ(degree[3], 0);
}

TEST(LightVectors, OpenEdgesAreSilhouettesOnlyWhenTheirTriangleIsLit) {
  Mesh mesh = fan();
  mesh.triangles.resize(4);  // the upward fan only
  mesh.edges = {{1, 2, 0, -1}, {2, 3, 1, -1}, {0, 2, 0, 1}};
  mesh.indexEdgeFaces();
  std::vector<uint8_t> lit(4), flags(3);
  markFacingTriangles(PosedMesh(mesh), {0, 0, 3}, lit.data());
  EXPECT_EQ(markSilhouetteEdges(mesh, lit.data(), flags.data()), 2);
  EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1, 0}));
  markFacingTriangles(PosedMesh(mesh), {0, 0, -3}, lit.data());
  EXPECT_EQ(markSilhouetteEdges(mesh, lit.data(), flags.data()), 0);
}

// The volume of a lit open quad: two near and two far caps, four sides, nothing non-finite even
// with a NaN corner.
TEST(ShadowVolume, BuildsCapsAndSidesOfCastingMeshesOnly) {
  Model model;
  model.meshes.resize(1);
  Mesh& mesh = model.meshes[0];
  const Vec3 p[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  mesh.vertices.resize(4);
  for (int i = 0; i < 4; ++i) mesh.vertices[i].position = p[i];
  mesh.vertexCount = mesh.renderVertexCount = 4;
  const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (auto& c : corners) {
    Triangle tri;
    for (int k = 0; k < 3; ++k) tri.corner[k] = c[k];
    mesh.triangles.push_back(tri);
    mesh.facePlanes.push_back({{0, 0, 1}, p[c[0]]});
  }
  mesh.renderIndices = {0, 1, 2, 0, 2, 3};
  mesh.edges = {{0, 1, 0, -1}, {1, 2, 0, -1}, {2, 0, 0, 1}, {2, 3, 1, -1}, {3, 0, 1, -1}};
  mesh.indexEdgeFaces();
  mesh.skinnable = 1;
  mesh.hasDiffuse = 1;

  ShadowScratch s;
  ASSERT_TRUE(markSilhouettes(model, nullptr, {0, 0, 5}, s));
  EXPECT_EQ(s.nearCapVertices, 6);
  EXPECT_EQ(s.farCapVertices, 6);
  EXPECT_EQ(s.sideVertices, 16);
  EXPECT_EQ(s.lineVertices, 8);
  // Far caps are directions from the light (w = 0), turned round: c0, c2, c1.
  EXPECT_FLOAT_EQ(s.farCaps[0], -1);
  EXPECT_FLOAT_EQ(s.farCaps[2], -5);
  EXPECT_FLOAT_EQ(s.farCaps[3], 0);
  EXPECT_FLOAT_EQ(s.farCaps[4], 1);  // c2 - light
  EXPECT_FLOAT_EQ(s.nearCaps[7], 1);

  // A NaN corner drops what touches it; the rest stays finite.
  mesh.vertices[2].position.x = NAN;
  ASSERT_TRUE(markSilhouettes(model, nullptr, {0, 0, 5}, s));
  for (int i = 0; i < 4 * s.farCapVertices; ++i) EXPECT_TRUE(std::isfinite(s.farCaps[i]));
  for (int i = 0; i < 4 * s.nearCapVertices; ++i) EXPECT_TRUE(std::isfinite(s.nearCaps[i]));
  for (int i = 0; i < 4 * s.sideVertices; ++i) EXPECT_TRUE(std::isfinite(s.sides[i]));
  mesh.vertices[2].position.x = 1;

  // Hidden meshes and highlight-only meshes cast nothing.
  for (auto change : {+[](Mesh& m) { m.header.visible = 0; },
                      +[](Mesh& m) { m.hasDiffuse = 0, m.hasSpecular = 1; },
                      +[](Mesh& m) { m.skinnable = 0; }}) {
    Mesh saved = mesh;
    change(mesh);
    ASSERT_TRUE(markSilhouettes(model, nullptr, {0, 0, 5}, s));
    EXPECT_EQ(s.nearCapVertices + s.farCapVertices + s.sideVertices + s.lineVertices, 0);
    mesh = saved;
  }
}

}  // namespace
}  // namespace dravik
