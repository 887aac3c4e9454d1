// The wireframe overlay against the same overlay drawn in immediate mode, a glBegin/glEnd pair per
// outline and per face frame as it was first written: on an animated skeletal model, a static one
// and a mesh with broken triangles, over the model's own surface, from several sides.
//
// Drawn with its outlines first and its frame lines after, the immediate-mode picture is the
// overlay's to the pixel. Drawn triangle by triangle (each outline, then that triangle's frame),
// it can differ only where an outline and an earlier triangle's tangent or binormal meet at one
// depth value: the depth test keeps the later of two equal fragments, which is the outline there
// and the frame line in the overlay.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "anim/animation_reader.h"
#include "anim/pose.h"
#include "gl/render_test_util.h"
#include "model/model.h"
#include "render/debug_views.h"
#include "render/frame.h"
#include "render/gl_caps.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

constexpr int kSize = 256;

void referenceVertex(const Vec3& p) { glVertex3f(p.x, p.y, p.z); }

void referenceVertex(const Vec3& p, const Vec3& d) {
  const float scale = 1.0f;
  glVertex3f(p.x + scale * d.x, p.y + scale * d.y, p.z + scale * d.z);
}

bool referenceValid(std::span<const Vertex> vertices, int i) {
  return i >= 0 && i < static_cast<int>(vertices.size());
}

void referenceVertexFrame(const Vertex& v, bool light, bool tangents) {
  glColor3f(light ? 1.0f : 0.5f, light ? 0.7f : 0.2f, light ? 0.7f : 0.2f);
  referenceVertex(v.position);
  referenceVertex(v.position, v.normal);
  if (!tangents) return;
  glColor3f(light ? 0.7f : 0.2f, light ? 1.0f : 0.5f, light ? 0.7f : 0.2f);
  referenceVertex(v.position);
  referenceVertex(v.position, v.tangent);
  glColor3f(light ? 0.7f : 0.2f, light ? 0.7f : 0.2f, light ? 1.0f : 0.5f);
  referenceVertex(v.position);
  referenceVertex(v.position, v.binormal);
}

// The overlay of one mesh with a glBegin/glEnd pair per outline and per face frame: triangle by
// triangle, or every outline first.
void referenceWireframeOfMesh(const PosedMesh& posed, const GlCaps& caps, bool outlinesFirst) {
  const Mesh& mesh = posed.mesh;
  const std::span<const Vertex> vertices = posed.vertices;
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  if (caps.hasMultitexture && caps.glActiveTextureARB) {
    caps.glActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
    caps.glActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glPointSize(3.5f);
  glPolygonMode(GL_FRONT, GL_LINE);
  glPolygonOffset(0, -40.0f);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glEnable(GL_POLYGON_OFFSET_LINE);

  const int triangleCount =
      std::clamp(mesh.triangleCount(), 0,
                 static_cast<int>(std::min(mesh.triangles.size(), posed.facePlanes.size())));
  const bool posedFrames = posed.triangleFrames.size() >= static_cast<size_t>(triangleCount);
  auto drawable = [&](const Triangle& tri) {
    return referenceValid(vertices, tri.corner[0]) && referenceValid(vertices, tri.corner[1]) &&
           referenceValid(vertices, tri.corner[2]);
  };
  auto outline = [&](const Triangle& tri) {
    glColor3f(1, 1, 1);
    glBegin(GL_POLYGON);
    for (int k = 0; k < 3; ++k) referenceVertex(vertices[tri.corner[k]].position);
    glEnd();
  };
  if (outlinesFirst)
    for (int t = 0; t < triangleCount; ++t)
      if (drawable(mesh.triangles[t])) outline(mesh.triangles[t]);
  for (int t = 0; t < triangleCount; ++t) {
    const Triangle& tri = mesh.triangles[t];
    if (!drawable(tri)) continue;
    const Vec3& p0 = vertices[tri.corner[0]].position;
    const Vec3& p1 = vertices[tri.corner[1]].position;
    const Vec3& p2 = vertices[tri.corner[2]].position;
    const float third = 0.33333334f;
    const Vec3 m = {(p0.x + p1.x + p2.x) * third, (p0.y + p1.y + p2.y) * third,
                    (p0.z + p1.z + p2.z) * third};
    if (!outlinesFirst) outline(tri);
    glColor3f(1, 1, 1);
    glBegin(GL_LINES);
    referenceVertex(m);
    referenceVertex(m, posed.facePlanes[t].normal);
    glColor3f(1, 0, 0);
    referenceVertex(m);
    referenceVertex(m, posedFrames ? posed.triangleFrames[t].tangent : tri.tangent);
    glColor3f(0, 0, 1);
    referenceVertex(m);
    referenceVertex(m, posedFrames ? posed.triangleFrames[t].binormal : tri.binormal);
    glEnd();
  }

  const bool tangents = caps.hasDot3 && caps.hasCubeMap && caps.hasMultitexture &&
                        (mesh.hasHeight || mesh.hasLocalNormals);
  const int readCount = std::clamp(mesh.vertexCount, 0, static_cast<int>(vertices.size()));
  const int renderCount =
      std::clamp(mesh.renderVertexCount, readCount, static_cast<int>(vertices.size()));
  glBegin(GL_LINES);
  for (int i = 0; i < readCount; ++i) {
    const Vertex& v = vertices[i];
    referenceVertexFrame(v, v.weightCount >= 1, tangents);
  }
  for (int i = readCount; i < renderCount; ++i)
    referenceVertexFrame(vertices[i], false, tangents);
  glEnd();

  glEnable(GL_TEXTURE_2D);
  glDepthFunc(GL_LESS);
  glPolygonMode(GL_FRONT, GL_FILL);
  glColor4f(1, 1, 1, 1);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_POLYGON_OFFSET_LINE);
}

enum class Drawing { TriangleByTriangle, OutlinesFirst, Overlay };

void referenceWireframeOverlay(const Model& model, const ModelPose* pose, const GlCaps& caps,
                               bool outlinesFirst) {
  if (!model.hasMeshArrays()) return;
  glFrontFace(model.jointCount() > 0 ? GL_CW : GL_CCW);
  const int meshes = model.meshCount();
  for (int m = 0; m < meshes; ++m)
    referenceWireframeOfMesh(posedMesh(model, pose, m), caps, outlinesFirst);
}

bool isWhite(const uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }
bool isRedOrBlue(const uint8_t* p) {
  return p[1] == 0 && ((p[0] == 255 && p[2] == 0) || (p[0] == 0 && p[2] == 255));
}

class WireframeOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = std::make_unique<test::GlTestContext>(kSize, kSize);
    ASSERT_TRUE(ctx->ok()) << ctx->error();
    caps = test::detectTestCaps(ctx->platform());
    initInverseSqrtTable();
  }
  void TearDown() override {
    if (ctx && ctx->ok()) resources.release(caps);
  }

  // The model's ambient surface (its depth is what the outlines are pulled in front of), then the
  // overlay, seen from `eye` looking at `target` with z up, as the frame draws the debug views.
  test::Pixels draw(const Model& model, const ModelPose* pose, const Vec3& eye, const Vec3& target,
                    Drawing drawing) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    setFrameState(caps);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, 1, 1, 2000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, 0, 0, 1);
    const float grey[4] = {0.3f, 0.3f, 0.3f, 1};
    drawAmbient(model, pose, grey, caps,
                textured ? resources.meshTextures(model) : std::vector<MeshTextures>{});
    glDisable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    if (drawing == Drawing::Overlay)
      drawWireframeOverlay(model, pose, caps, wireframe);
    else
      referenceWireframeOverlay(model, pose, caps, drawing == Drawing::OutlinesFirst);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return test::readPixels(kSize, kSize);
  }

  // From each eye (`below`: one of them under the model) the overlay's picture is the
  // outlines-first one, and differs from the triangle-by-triangle one only by red or blue frame
  // pixels over white outline pixels; the overlay drew something.
  void expectSamePicture(const Model& model, const ModelPose* pose, const Vec3& target,
                         float distance, bool below) {
    const Vec3 eyes[] = {{0, -distance, distance / 3},
                         {distance * 0.7f, distance * 0.7f, distance / 2},
                         {-distance, distance / 5, below ? -distance / 4 : distance / 4},
                         {distance / 10, 0, distance}};
    for (const Vec3& offset : eyes) {
      const Vec3 eye = {target.x + offset.x, target.y + offset.y, target.z + offset.z};
      SCOPED_TRACE(testing::Message() << "eye " << eye.x << " " << eye.y << " " << eye.z);
      const test::Pixels overlay = draw(model, pose, eye, target, Drawing::Overlay);
      const test::Pixels outlinesFirst = draw(model, pose, eye, target, Drawing::OutlinesFirst);
      const test::Pixels byTriangle = draw(model, pose, eye, target, Drawing::TriangleByTriangle);
      int differing = 0, unexplained = 0, outlined = 0;
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          const uint8_t* drawn = overlay.at(x, y);
          if (!std::equal(drawn, drawn + 4, outlinesFirst.at(x, y)) && differing++ == 0)
            ADD_FAILURE() << "outlines first: first differing pixel at " << x << ", " << y;
          const uint8_t* old = byTriangle.at(x, y);
          if (!std::equal(drawn, drawn + 4, old) && !(isWhite(old) && isRedOrBlue(drawn)) &&
              unexplained++ == 0)
            ADD_FAILURE() << "triangle by triangle: first differing pixel at " << x << ", " << y;
          outlined += isWhite(old);
        }
      EXPECT_EQ(differing, 0);
      EXPECT_EQ(unexplained, 0);
      EXPECT_GT(outlined, 100) << "the outlines should cover the picture";
    }
  }

  std::unique_ptr<test::GlTestContext> ctx;
  GlCaps caps;
  WireframeScratch wireframe;  // the overlay's arrays, kept between draws as a frame keeps them
  GlResources resources;
  bool textured = false;  // the ambient surface drawn with the model's textures
  ModelEnvironment env;
  test::ScratchDir scratch{test::ScratchDir::Cwd::Enter};
};

TEST_F(WireframeOverlay, AnimatedSkeletalModelDrawsTheImmediateModePicture) {
  const std::string bob = std::string(DRAVIK_TESTDATA_DIR) + "/md5/bob/Bob";
  // With its textures (found beside it) the height maps make the vertices' tangents drawn.
  env.basePath = std::string(DRAVIK_TESTDATA_DIR) + "/md5/bob/";
  textured = true;
  Model model(env);
  ModelPose pose;
  ASSERT_TRUE(loadModel(model, (bob + ".md5mesh").c_str(), (bob + ".md5anim").c_str()).ok());
  animateModel(model, pose, 0.7);
  updateModel(model, pose, true, true);
  bool tangents = false;
  for (const Mesh& mesh : model.meshes) tangents |= mesh.hasHeight || mesh.hasLocalNormals;
  EXPECT_TRUE(tangents) << "no mesh draws its vertices' tangents";
  expectSamePicture(model, &pose, {0, 0, 30}, 90, true);
}

TEST_F(WireframeOverlay, StaticModelDrawsTheImmediateModePicture) {
  Model model(env);
  ModelPose pose;
  ASSERT_TRUE(
      model.readFile((std::string(DRAVIK_TESTDATA_DIR) + "/obj/spider/spider.obj").c_str())
          .ok());
  updateModel(model, pose, true, true);
  Vec3 low = model.meshes[0].vertices[0].position, high = low;
  for (const Mesh& mesh : model.meshes)
    for (const Vertex& v : mesh.vertices) {
      low = {std::min(low.x, v.position.x), std::min(low.y, v.position.y),
             std::min(low.z, v.position.z)};
      high = {std::max(high.x, v.position.x), std::max(high.y, v.position.y),
              std::max(high.z, v.position.z)};
    }
  const Vec3 centre = {(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
  const float extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
  expectSamePicture(model, &pose, centre, 1.2f * extent, true);
}

TEST_F(WireframeOverlay, BrokenTrianglesAreSkippedAsBefore) {
  Model model;
  test::addQuadMesh(model, -20, -20, 20, 20, 0);
  test::addQuadMesh(model, -10, -10, 10, 10, 8);
  Mesh& mesh = model.meshes[1];
  for (Vertex& v : mesh.vertices) v.weightCount = 1;
  // A corner past the vertices, a negative one, and a triangle without a face plane.
  mesh.triangles.push_back(mesh.triangles[0]);
  mesh.triangles.back().corner[1] = 7;
  mesh.triangles.push_back(mesh.triangles[1]);
  mesh.triangles.back().corner[2] = -1;
  mesh.facePlanes.push_back(mesh.facePlanes[0]);
  mesh.facePlanes.push_back(mesh.facePlanes[1]);
  mesh.triangles.push_back(mesh.triangles[1]);
  mesh.renderIndices.resize(3 * mesh.triangles.size(), 0);  // the surface draws them collapsed
  model.meshes[0].renderVertexCount = 3;  // fewer than read: no clones
  expectSamePicture(model, nullptr, {0, 0, 0}, 60, false);  // the quads face up
}

}  // namespace
}  // namespace dravik
