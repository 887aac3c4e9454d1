// The debug views, read back as pixels: seam and duplicate points of the mesh analyzer on
// models prepared by the loader, open edges, the wireframe overlay's frames, the skeleton and the
// camera markers drawn over everything without depth, and bad records that must not crash.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gl/render_test_util.h"
#include "model/math.h"
#include "model/model.h"
#include "render/debug_views.h"
#include "render/frame.h"
#include "render/gl_resources.h"
#include "render/lookup_textures.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::GlTestContext;
using test::Pixels;

constexpr int kSize = 128;

bool isWhite(const uint8_t* p) { return p[0] > 220 && p[1] > 220 && p[2] > 220; }
bool isOrange(const uint8_t* p) {
  return p[0] > 220 && p[1] > 120 && p[1] < 185 && p[2] > 50 && p[2] < 110;
}
bool isYellow(const uint8_t* p) { return p[0] > 190 && p[1] > 160 && p[2] < 100; }
bool isBlack(const uint8_t* p) { return p[0] < 10 && p[1] < 10 && p[2] < 10; }

struct ScreenPoint {
  double x = 0, y = 0, depth = 0;
};

// Window position of a model-space point under the current matrices.
ScreenPoint project(const Vec3& p) {
  GLdouble model[16], projection[16];
  GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  ScreenPoint s;
  gluProject(p.x, p.y, p.z, model, projection, viewport, &s.x, &s.y, &s.depth);
  return s;
}

// Whether some pixel within `radius` of (x, y) passes `test`.
bool anyNear(const Pixels& shot, double x, double y, int radius,
             const std::function<bool(const uint8_t*)>& test) {
  for (int py = int(y) - radius; py <= int(y) + radius; ++py)
    for (int px = int(x) - radius; px <= int(x) + radius; ++px)
      if (px >= 0 && py >= 0 && px < shot.width && py < shot.height && test(shot.at(px, py)))
        return true;
  return false;
}

// Pixels passing `test` farther than `radius` from every one of `allowed`.
int strayPixels(const Pixels& shot, const std::vector<ScreenPoint>& allowed, double radius,
                const std::function<bool(const uint8_t*)>& test) {
  int stray = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      if (!test(shot.at(x, y))) continue;
      bool near = false;
      for (const ScreenPoint& a : allowed)
        near = near || std::hypot(x + 0.5 - a.x, y + 0.5 - a.y) <= radius;
      if (!near) ++stray;
    }
  return stray;
}

// An MD5 cube of half-size 10 around the origin, one joint. With ownCoordinates each face has
// its own four vertices and its own strip of the texture (24 vertices: every cube corner is read
// three times with different coordinates); otherwise the 8 corners are shared by all faces.
// Faces wind clockwise seen from outside, as skeletal models do.
std::string cubeMd5(bool ownCoordinates) {
  struct Face {
    Vec3 n, a, b;
  };
  const Face faces[6] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                         {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                         {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  std::vector<Vec3> positions;
  std::vector<std::pair<float, float>> uvs;
  std::vector<std::array<int, 3>> tris;
  auto cornerIndex = [&](const Vec3& p, float u, float v) {
    if (!ownCoordinates) {
      for (size_t i = 0; i < positions.size(); ++i)
        if (positions[i].x == p.x && positions[i].y == p.y && positions[i].z == p.z)
          return static_cast<int>(i);
      u = (p.x + 10) / 20, v = (p.y + 10) / 40 + (p.z + 10) / 40;
    }
    positions.push_back(p);
    uvs.push_back({u, v});
    return static_cast<int>(positions.size() - 1);
  };
  for (int f = 0; f < 6; ++f) {
    const Face& face = faces[f];
    const float sa[4] = {-1, 1, 1, -1}, sb[4] = {-1, -1, 1, 1};
    int idx[4];
    for (int c = 0; c < 4; ++c) {
      Vec3 p = {10 * (face.n.x + sa[c] * face.a.x + sb[c] * face.b.x),
                10 * (face.n.y + sa[c] * face.a.y + sb[c] * face.b.y),
                10 * (face.n.z + sa[c] * face.a.z + sb[c] * face.b.z)};
      idx[c] = cornerIndex(p, (f + (sa[c] + 1) / 2) / 6.0f, (sb[c] + 1) / 2);
    }
    // (a, b, n) is right-handed, so 0-1-2-3 runs counter-clockwise seen from outside.
    tris.push_back({idx[0], idx[2], idx[1]});
    tris.push_back({idx[0], idx[3], idx[2]});
  }
  std::ostringstream s;
  s << "MD5Version 10\ncommandline \"\"\n\nnumJoints 1\nnumMeshes 1\n\njoints {\n"
    << "\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n}\n\nmesh {\n\tshader \"cube\"\n\n\tnumverts "
    << positions.size() << "\n";
  for (size_t i = 0; i < positions.size(); ++i)
    s << "\tvert " << i << " ( " << uvs[i].first << " " << uvs[i].second << " ) " << i << " 1\n";
  s << "\n\tnumtris " << tris.size() << "\n";
  for (size_t t = 0; t < tris.size(); ++t)
    s << "\ttri " << t << " " << tris[t][0] << " " << tris[t][1] << " " << tris[t][2] << "\n";
  s << "\n\tnumweights " << positions.size() << "\n";
  for (size_t i = 0; i < positions.size(); ++i)
    s << "\tweight " << i << " 0 1 ( " << positions[i].x << " " << positions[i].y << " "
      << positions[i].z << " )\n";
  s << "}\n";
  return s.str();
}

// A static plane of n x n squares over [-size, size]^2 at z = 0, facing +z, counter-clockwise;
// its edges built by mesh preparation.
std::unique_ptr<Model> planeModel(int n, float size) {
  auto model = std::make_unique<Model>();
  model->meshes.resize(1);
  Mesh& mesh = model->meshes[0];
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      Vertex v;
      v.position = {-size + 2 * size * i / n, -size + 2 * size * j / n, 0};
      v.u = float(i) / n;
      v.v = float(j) / n;
      v.normal = {0, 0, 1};
      mesh.vertices.push_back(v);
    }
  auto at = [n](int i, int j) { return j * (n + 1) + i; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int quad[2][3] = {{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                              {at(i, j), at(i + 1, j + 1), at(i, j + 1)}};
      for (const auto& q : quad) {
        Triangle t;
        for (int k = 0; k < 3; ++k) t.corner[k] = q[k];
        mesh.facePlanes.push_back({{0, 0, 1}, mesh.vertices[q[0]].position});
        t.tangent = {1, 0, 0};
        t.binormal = {0, 1, 0};
        t.frameAgrees = 1;
        mesh.triangles.push_back(t);
        for (int k = 0; k < 3; ++k) mesh.renderIndices.push_back(q[k]);
      }
    }
  mesh.vertexCount = mesh.renderVertexCount = static_cast<int>(mesh.vertices.size());
  mesh.skinnable = 1;
  model->buildEdges(0, model->environment().log());
  return model;
}

class DebugViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = std::make_unique<GlTestContext>(kSize, kSize);
    ASSERT_TRUE(ctx->ok()) << ctx->error();
    caps = test::detectTestCaps(ctx->platform());
    initInverseSqrtTable();
  }

  std::unique_ptr<Model> loadMd5(const std::string& text) {
    std::ofstream(dir / "model.md5mesh") << text;
    auto model = std::make_unique<Model>(env);
    EXPECT_TRUE(model->readFile((dir / "model.md5mesh").c_str()).ok());
    return model;
  }

  // Black background, the frame's fixed state, a 45-degree camera at `eye` looking at the origin
  // with z up.
  void begin(const Vec3& eye) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    setFrameState(caps);
    glDisable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, 1, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const bool down = eye.x == 0 && eye.y == 0;
    gluLookAt(eye.x, eye.y, eye.z, 0, 0, 0, 0, down ? 1 : 0, down ? 0 : 1);
  }

  std::vector<float> depth() {
    std::vector<float> d(kSize * kSize);
    glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_FLOAT, d.data());
    return d;
  }

  std::unique_ptr<GlTestContext> ctx;
  GlCaps caps;
  WireframeScratch wireframe;  // the overlay's arrays, kept between draws as a frame keeps them
  ModelEnvironment env;
  test::ScratchDir scratch{test::ScratchDir::Cwd::Enter};
  const fs::path dir = scratch.path();
};

// The corners of the cube that the loader drew with another vertex than their own, and the
// visible ones among the cube's eight corners (all but the one facing away from the eye).
TEST_F(DebugViewsTest, CubeWithOwnFaceCoordinatesShowsWhitePointsOnEveryRedirectedCorner) {
  auto cube = loadMd5(cubeMd5(true));
  ASSERT_EQ(cube->meshCount(), 1);
  const Mesh& mesh = cube->meshes[0];
  int redirected = 0;
  for (int t = 0; t < mesh.triangleCount(); ++t)
    for (int k = 0; k < 3; ++k)
      redirected += mesh.renderIndices[3 * t + k] != mesh.triangles[t].corner[k];
  ASSERT_GT(redirected, 0) << "the loader redirected no corner; the test would prove nothing";

  begin({30, 40, 50});
  drawMeshAnalyzer(*cube, nullptr, caps);
  const Pixels shot = test::readPixels(kSize, kSize);

  std::vector<ScreenPoint> corners;
  for (int sx = -1; sx <= 1; sx += 2)
    for (int sy = -1; sy <= 1; sy += 2)
      for (int sz = -1; sz <= 1; sz += 2) {
        const ScreenPoint s = project({10.0f * sx, 10.0f * sy, 10.0f * sz});
        if (sx < 0 && sy < 0 && sz < 0) {
          // Behind the cube: its points are covered by the faces.
          EXPECT_FALSE(anyNear(shot, s.x, s.y, 2, isWhite)) << "hidden corner";
          continue;
        }
        corners.push_back(s);
        EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, isWhite))
            << "corner " << sx << " " << sy << " " << sz;
      }
  EXPECT_EQ(strayPixels(shot, corners, 3.0, isWhite), 0);
  // Every duplicate had other coordinates: no orange; the faces are red or cyan.
  EXPECT_EQ(strayPixels(shot, {}, 0, isOrange), 0);
  const ScreenPoint centre = project({10, 0, 0});
  const uint8_t* face = shot.at(int(centre.x), int(centre.y));
  EXPECT_TRUE((face[0] > 200 && face[1] < 40 && face[2] < 40) ||
              (face[0] < 40 && face[1] > 200 && face[2] > 200))
      << int(face[0]) << " " << int(face[1]) << " " << int(face[2]);
}

TEST_F(DebugViewsTest, CubeWithSharedCornersShowsNoSeamPointsAndNoOpenEdges) {
  auto cube = loadMd5(cubeMd5(false));
  ASSERT_EQ(cube->meshCount(), 1);
  ASSERT_EQ(cube->meshes[0].vertexCount, 8);
  begin({30, 40, 50});
  drawMeshAnalyzer(*cube, nullptr, caps);
  const Pixels shot = test::readPixels(kSize, kSize);
  EXPECT_EQ(strayPixels(shot, {}, 0, isWhite), 0);
  EXPECT_EQ(strayPixels(shot, {}, 0, isYellow), 0);
  // The faces were drawn.
  EXPECT_GT(kSize * kSize - strayPixels(shot, {}, 0, isBlack), 500);
}

TEST_F(DebugViewsTest, ClosedCubeWithSeamsHasNoOpenEdges) {
  auto cube = loadMd5(cubeMd5(true));
  begin({30, 40, 50});
  drawMeshAnalyzer(*cube, nullptr, caps);
  EXPECT_EQ(strayPixels(test::readPixels(kSize, kSize), {}, 0, isYellow), 0);
}

TEST_F(DebugViewsTest, PlaneShowsItsBorderInYellowAndNotItsInnerEdges) {
  auto plane = planeModel(2, 20);
  begin({0, 0, 100});
  drawMeshAnalyzer(*plane, nullptr, caps);
  const Pixels shot = test::readPixels(kSize, kSize);
  // Border midpoints and corners of the outer squares.
  const Vec3 border[] = {{-20, -10, 0}, {-20, 10, 0}, {20, -10, 0}, {20, 10, 0},
                         {-10, -20, 0}, {10, -20, 0}, {-10, 20, 0}, {10, 20, 0}};
  for (const Vec3& b : border) {
    const ScreenPoint s = project(b);
    EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, isYellow)) << b.x << " " << b.y;
  }
  // Inner edges (the cross through the middle and the diagonals) stay unmarked.
  const Vec3 inner[] = {{0, -10, 0}, {0, 10, 0}, {-10, 0, 0}, {10, 0, 0}, {-10, -10, 0}, {10, 10, 0}};
  for (const Vec3& b : inner) {
    const ScreenPoint s = project(b);
    EXPECT_FALSE(anyNear(shot, s.x, s.y, 2, isYellow)) << b.x << " " << b.y;
  }
}

TEST_F(DebugViewsTest, OpenEdgesAreDrawnOverAMeshInFront) {
  auto plane = planeModel(1, 20);
  begin({0, 0, 100});
  // A wall nearer to the eye, drawn with depth, covering the plane's left border.
  glColor3f(0.2f, 0.2f, 0.2f);
  glDisable(GL_CULL_FACE);
  glBegin(GL_QUADS);
  glVertex3f(-30, -30, 10);
  glVertex3f(0, -30, 10);
  glVertex3f(0, 30, 10);
  glVertex3f(-30, 30, 10);
  glEnd();
  glEnable(GL_CULL_FACE);
  drawOpenEdges(*plane, nullptr, caps);
  const Pixels shot = test::readPixels(kSize, kSize);
  const ScreenPoint left = project({-20, 0, 0});
  EXPECT_TRUE(anyNear(shot, left.x, left.y, 1, isYellow));
}

TEST_F(DebugViewsTest, FileDuplicateWithSameCoordinatesShowsAnOrangePointNotAWhiteOne) {
  // Two squares side by side; the second one reads the shared corner (10, 10) again with the
  // same coordinates.
  const char* text = R"(MD5Version 10
commandline ""
numJoints 1
numMeshes 1
joints {
	"origin"	-1 ( 0 0 0 ) ( 0 0 0 )
}
mesh {
	shader "plane"
	numverts 5
	vert 0 ( 0 0 ) 0 1
	vert 1 ( 0.5 0 ) 1 1
	vert 2 ( 0.5 1 ) 2 1
	vert 3 ( 1 0 ) 3 1
	vert 4 ( 0.5 1 ) 4 1
	numtris 2
	tri 0 0 2 1
	tri 1 1 4 3
	numweights 5
	weight 0 0 1 ( -10 -10 0 )
	weight 1 0 1 ( 10 -10 0 )
	weight 2 0 1 ( 10 10 0 )
	weight 3 0 1 ( 30 -10 0 )
	weight 4 0 1 ( 10 10 0 )
}
)";
  auto model = loadMd5(text);
  ASSERT_EQ(model->meshCount(), 1);
  begin({0, 0, 100});
  drawMeshAnalyzer(*model, nullptr, caps);
  const Pixels shot = test::readPixels(kSize, kSize);
  const ScreenPoint shared = project({10, 10, 0});
  EXPECT_TRUE(anyNear(shot, shared.x, shared.y, 1, isOrange));
  EXPECT_EQ(strayPixels(shot, {}, 0, isWhite), 0);
  EXPECT_EQ(strayPixels(shot, {shared}, 3.0, isOrange), 0);
}

TEST_F(DebugViewsTest, WireframeOverlayDrawsFaceAndVertexFramesInTheirColours) {
  auto plane = planeModel(1, 20);
  Mesh& mesh = plane->meshes[0];
  // Long frame vectors so the lines span pixels; the first vertex carries a weight.
  for (Triangle& t : mesh.triangles) {
    t.tangent = {8, 0, 0};
    t.binormal = {0, 8, 0};
  }
  // Vertex normals point outward in the plane, away from the outlines.
  for (Vertex& v : mesh.vertices) v.normal = {0.3f * v.position.x, 0.3f * v.position.y, 0};
  mesh.vertices[0].weightCount = 1;
  begin({0, 0, 100});
  drawWireframeOverlay(*plane, nullptr, caps, wireframe);
  const Pixels shot = test::readPixels(kSize, kSize);
  // Triangle 0 is (-20,-20), (20,-20), (20,20): centre (6.67, -6.67).
  const Vec3 m = {20.0f / 3, -20.0f / 3, 0};
  auto red = [](const uint8_t* p) { return p[0] > 200 && p[1] < 40 && p[2] < 40; };
  auto blue = [](const uint8_t* p) { return p[0] < 40 && p[1] < 40 && p[2] > 200; };
  auto lightNormal = [](const uint8_t* p) { return p[0] > 220 && p[1] > 150 && p[1] < 200; };
  auto darkNormal = [](const uint8_t* p) {
    return p[0] > 110 && p[0] < 145 && p[1] > 40 && p[1] < 65 && p[2] < 65;
  };
  ScreenPoint s = project({m.x + 4, m.y, 0});
  EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, red));
  s = project({m.x, m.y + 4, 0});
  EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, blue));
  // The weighted vertex's normal in the light colour, a static vertex's in the dark one.
  s = project({-23, -23, 0});
  EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, lightNormal));
  EXPECT_FALSE(anyNear(shot, s.x, s.y, 1, darkNormal));
  s = project({23, 23, 0});
  EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, darkNormal));
  // The outline: the plane's bottom edge is white.
  s = project({0, -20, 0});
  EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, isWhite));
}

TEST_F(DebugViewsTest, ClonesGetTheDarkFrameColours) {
  auto plane = planeModel(1, 20);
  Mesh& mesh = plane->meshes[0];
  for (Vertex& v : mesh.vertices) {
    v.weightCount = 1;
    v.normal = {0.3f * v.position.x, 0.3f * v.position.y, 0};
  }
  Vertex clone = mesh.vertices[2];  // (-20, 20), keeping the weight count
  clone.normal = {0, 8, 0};
  mesh.vertices.push_back(clone);
  mesh.renderVertexCount = 5;
  begin({0, 0, 100});
  drawWireframeOverlay(*plane, nullptr, caps, wireframe);
  const Pixels shot = test::readPixels(kSize, kSize);
  auto lightNormal = [](const uint8_t* p) { return p[0] > 220 && p[1] > 150 && p[1] < 200; };
  auto darkNormal = [](const uint8_t* p) {
    return p[0] > 110 && p[0] < 145 && p[1] > 40 && p[1] < 65 && p[2] < 65;
  };
  ScreenPoint s = project({-23, 23, 0});
  EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, lightNormal));
  s = project({-20, 25, 0});
  EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, darkNormal));
  EXPECT_FALSE(anyNear(shot, s.x, s.y, 1, lightNormal));
}

// A model standing in its bind pose.
ModelPose atBind(const Model& model) {
  ModelPose pose;
  fitPose(model, pose);
  return pose;
}

// A skeleton of three joints along x at z = 0: 0 -> 1 -> 2.
std::unique_ptr<Model> skeletonModel() {
  auto model = std::make_unique<Model>();
  model->joints.resize(3);
  for (int j = 0; j < 3; ++j) {
    model->joints[j].bindPosition = {-20.0f + 20 * j, 0, 0};
    model->joints[j].parent = j - 1;
  }
  return model;
}

TEST_F(DebugViewsTest, SkeletonWithNoHighlightedJointDrawsNothing) {
  auto model = skeletonModel();
  begin({0, 0, 100});
  drawSkeleton(*model, atBind(*model), caps);
  const Pixels shot = test::readPixels(kSize, kSize);
  EXPECT_EQ(kSize * kSize - strayPixels(shot, {}, 0, isBlack), 0);
}

TEST_F(DebugViewsTest, SkeletonShowsThroughAMeshInFrontAndLeavesDepthUnchanged) {
  auto model = skeletonModel();
  for (Joint& j : model->joints) j.highlighted = 1;
  begin({0, 0, 100});
  // A grey wall between the eye and the skeleton, with depth.
  glColor3f(0.3f, 0.3f, 0.3f);
  glDisable(GL_CULL_FACE);
  glBegin(GL_QUADS);
  glVertex3f(-40, -40, 20);
  glVertex3f(40, -40, 20);
  glVertex3f(40, 40, 20);
  glVertex3f(-40, 40, 20);
  glEnd();
  glEnable(GL_CULL_FACE);
  const std::vector<float> before = depth();
  drawSkeleton(*model, atBind(*model), caps);
  EXPECT_EQ(depth(), before);
  const Pixels shot = test::readPixels(kSize, kSize);
  auto bone = [](const uint8_t* p) { return p[0] > 130 && p[0] < 175 && p[2] > 230; };
  auto green = [](const uint8_t* p) { return p[0] < 40 && p[1] > 200 && p[2] < 40; };
  ScreenPoint s = project({-10, 0, 0});  // between joints 0 and 1
  EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, bone));
  s = project({20, 2, 0});  // on joint 2's y axis (4 units long)
  EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, green));

  // Depth writes and the depth function are back for the next pass.
  GLboolean mask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_EQ(mask, GL_TRUE);
  GLint func = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &func);
  EXPECT_EQ(func, GL_LESS);
}

TEST_F(DebugViewsTest, BoneNeedsBothEndsHighlightedAndAValidParent) {
  auto model = skeletonModel();
  model->joints[0].highlighted = 0;
  model->joints[1].highlighted = 1;
  model->joints[2].highlighted = 1;
  model->joints[2].parent = 99;  // out of range: no bone, axes still drawn
  begin({0, 0, 100});
  drawSkeleton(*model, atBind(*model), caps);
  const Pixels shot = test::readPixels(kSize, kSize);
  auto bone = [](const uint8_t* p) { return p[0] > 130 && p[0] < 175 && p[2] > 230; };
  auto red = [](const uint8_t* p) { return p[0] > 200 && p[1] < 40 && p[2] < 40; };
  EXPECT_EQ(strayPixels(shot, {}, 0, bone), 0);
  ScreenPoint s = project({22, 0, 0});
  EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, red));
  s = project({-18, 0, 0});  // joint 0 is not highlighted
  EXPECT_FALSE(anyNear(shot, s.x, s.y, 1, red));
}

// Two cameras side by side, both looking straight down (their x axis along -z, y along +x, z
// along -y), so the eye above sees each back square face-on.
std::unique_ptr<Model> cameraModel() {
  auto model = std::make_unique<Model>();
  model->joints.resize(2);
  const float down[9] = {0, 0, -1, 1, 0, 0, 0, -1, 0};
  for (int j = 0; j < 2; ++j) {
    model->joints[j].bindPosition = {j == 0 ? -15.0f : 15.0f, 0, 0};
    std::copy(down, down + 9, model->joints[j].bindRotation);
  }
  return model;
}

TEST_F(DebugViewsTest, CurrentCameraMarkerIsWiderThanTheOthers) {
  auto cameras = cameraModel();
  for (int current = 0; current < 2; ++current) {
    begin({0, 0, 60});
    drawCameraMarkers(bindPose(*cameras), current, caps);
    const Pixels shot = test::readPixels(kSize, kSize);
    int width[2];
    for (int j = 0; j < 2; ++j) {
      // The back square's side at camera y = +2 (world x + 2), crossed at its middle.
      const Vec3& p = cameras->joints[j].bindPosition;
      const ScreenPoint s = project({p.x + 2, p.y, p.z + 2});
      int run = 0, best = 0;
      for (int x = int(s.x) - 4; x <= int(s.x) + 4; ++x) {
        run = shot.lit(x, int(s.y)) ? run + 1 : 0;
        best = std::max(best, run);
      }
      width[j] = best;
    }
    EXPECT_GE(width[current], 3) << "current " << current;
    EXPECT_GE(width[1 - current], 1) << "current " << current;
    EXPECT_LE(width[1 - current], 2) << "current " << current;
  }
}

TEST_F(DebugViewsTest, CameraMarkersLeaveDepthAndShowThroughAMesh) {
  auto cameras = cameraModel();
  begin({0, 0, 60});
  glColor3f(0.3f, 0.3f, 0.3f);
  glDisable(GL_CULL_FACE);
  glBegin(GL_QUADS);
  glVertex3f(-40, -40, 10);
  glVertex3f(40, -40, 10);
  glVertex3f(40, 40, 10);
  glVertex3f(-40, 40, 10);
  glEnd();
  glEnable(GL_CULL_FACE);
  const std::vector<float> before = depth();
  drawCameraMarkers(bindPose(*cameras), 0, caps);
  EXPECT_EQ(depth(), before);
  const Pixels shot = test::readPixels(kSize, kSize);
  const ScreenPoint s = project({17, 0, 2});
  EXPECT_TRUE(anyNear(shot, s.x, s.y, 1, isWhite));
}

TEST_F(DebugViewsTest, BadRecordsDrawWithoutCrashing) {
  // A mesh without triangles, one whose triangles outnumber their indices, corners
  // and edges pointing outside the vertices, a degenerate triangle, joints with bad parents and
  // a camera model without joints.
  auto model = std::make_unique<Model>();
  model->meshes.resize(2);
  Mesh& empty = model->meshes[0];
  empty.skinnable = 1;
  Mesh& broken = model->meshes[1];
  broken.vertices.resize(3);
  broken.vertices[1].position = {10, 0, 0};
  broken.vertexCount = 5;
  broken.renderVertexCount = 9;
  broken.triangles.resize(3);
  broken.triangles[0].corner[0] = 0, broken.triangles[0].corner[1] = 0,
  broken.triangles[0].corner[2] = 1;  // degenerate
  broken.triangles[1].corner[0] = -4, broken.triangles[1].corner[1] = 7;
  broken.renderIndices = {0, 0, 1, -1, 2, 50};
  broken.edges = {{0, 0, 0, -1}, {1, 40, 1, -1}, {-3, 2, 2, -1}};
  broken.faceCorners.resize(1);
  broken.skinnable = 1;
  model->joints.resize(2);
  model->joints[0].parent = 5, model->joints[0].highlighted = 1;
  model->joints[1].parent = -7, model->joints[1].highlighted = 1;

  Model noJoints;
  begin({0, 0, 100});
  drawMeshAnalyzer(*model, nullptr, caps);
  drawWireframeOverlay(*model, nullptr, caps, wireframe);
  drawSkeleton(*model, atBind(*model), caps);
  drawCameraMarkers(bindPose(noJoints), 0, caps);
  drawCameraMarkers(bindPose(*model), 1, caps);
  Model unloaded;  // no mesh arrays at all
  drawMeshAnalyzer(unloaded, nullptr, caps);
  drawWireframeOverlay(unloaded, nullptr, caps, wireframe);
  EXPECT_EQ(overSharedEdgeCount(broken), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The debug views at their place in a whole frame.
class DebugFrameTest : public DebugViewsTest {
 protected:
  void addModel(std::unique_ptr<Model> model) {
    addModelSlot(scene).model = std::move(model);
  }
  Pixels render(const CameraMarkerInput* markers = nullptr) {
    state.renderWidth = kSize;
    state.renderHeight = kSize;
    // Looking straight down on the origin from 100 units.
    state.cameraPanY = 0;
    state.cameraDistance = 100;
    state.cameraPitch = 90;
    state.focusModel = -1;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setFrameState(caps);
    FrameUpdateOptions update;
    update.animate = false;
    updateFrame(scene, state, update, record);
    Pixels shot;
    ctx->platform().onSwap = [&](HeadlessPlatform&) { shot = test::readPixels(kSize, kSize); };
    renderFrame({state, scene, caps, ctx->platform(), resources, scratch, record, markers});
    return shot;
  }
  int count(const Pixels& shot, const std::function<bool(const uint8_t*)>& test) {
    return strayPixels(shot, {}, 0, test);
  }

  ViewerState state;
  SceneSettings scene;
  GlResources resources;
  RenderScratch scratch;
  FrameRecord record;
};

TEST_F(DebugFrameTest, MeshModeSelectsTheView) {
  addModel(planeModel(2, 20));
  auto yellow = [](const uint8_t* p) { return isYellow(p); };
  auto red = [](const uint8_t* p) { return p[0] > 200 && p[1] < 40 && p[2] < 40; };
  state.meshRenderMode = MeshNormal;
  Pixels normal = render();
  state.meshRenderMode = MeshAnalyzer;
  Pixels analyzer = render();
  state.meshRenderMode = MeshWireframeOverlay;
  Pixels wireframe = render();
  EXPECT_EQ(count(normal, yellow), 0);
  EXPECT_GT(count(analyzer, yellow), 50);  // the plane's border
  EXPECT_GT(count(analyzer, red), 500);    // the frame check's agreeing triangles
  EXPECT_EQ(count(wireframe, yellow), 0);
  EXPECT_GT(count(wireframe, isWhite), count(normal, isWhite) + 50);  // the outlines
}

TEST_F(DebugFrameTest, SkeletonSwitchDrawsHighlightedJointsAndTheCameraMarkers) {
  auto model = skeletonModel();
  for (Joint& j : model->joints) j.highlighted = 1;
  addModel(std::move(model));
  auto cameras = cameraModel();
  const ModelPose cameraPose = atBind(*cameras);
  const CameraMarkerInput markers{cameras.get(), &cameraPose, 1};
  auto green = [](const uint8_t* p) { return p[0] < 40 && p[1] > 200 && p[2] < 40; };

  state.showSkeleton = false;
  Pixels off = render(&markers);
  state.showSkeleton = true;
  Pixels on = render(&markers);
  EXPECT_EQ(count(off, green), 0);
  EXPECT_EQ(count(off, isWhite), 0);
  EXPECT_GT(count(on, green), 0);
  EXPECT_GT(count(on, isWhite), 50);  // the frustums
  Pixels noCamera = render(nullptr);
  EXPECT_EQ(count(noCamera, isWhite), 0);
}

}  // namespace
}  // namespace dravik
