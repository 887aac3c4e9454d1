// Whole frames: projection, orbit view, light markers, stereo halves and the glow.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <cmath>
#include <memory>

#include "gl/render_test_util.h"
#include "model/model.h"
#include "render/frame.h"
#include "render/glow.h"
#include "render/gl_resources.h"
#include "render/lookup_textures.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {
namespace {

using test::GlTestContext;

constexpr double kPi = 3.14159265358979323846;

// Centroid and size of the lit pixels inside columns [x0, x1).
struct Blob {
  double x = 0, y = 0;
  int count = 0;
};
Blob litBlob(const test::Pixels& p, int x0, int x1) {
  Blob b;
  for (int y = 0; y < p.height; ++y)
    for (int x = x0; x < x1; ++x)
      if (p.lit(x, y)) {
        b.x += x + 0.5;
        b.y += y + 0.5;
        ++b.count;
      }
  if (b.count) b.x /= b.count, b.y /= b.count;
  return b;
}

// Window position of an eye-space point under the 45-degree projection of a view.
void project(double ex, double ey, double ez, int viewX, int viewWidth, int height, double& wx,
             double& wy) {
  double f = 1.0 / std::tan(45.0 / 2 * kPi / 180);
  double aspect = static_cast<double>(viewWidth) / height;
  double ndcX = f / aspect * ex / -ez;
  double ndcY = f * ey / -ez;
  wx = viewX + (ndcX + 1) / 2 * viewWidth;
  wy = (ndcY + 1) / 2 * height;
}

class FrameTest : public ::testing::Test {
 protected:
  void init(int width, int height) {
    ctx = std::make_unique<GlTestContext>(width, height);
    ASSERT_TRUE(ctx->ok()) << ctx->error();
    caps = test::detectTestCaps(ctx->platform());
    state.renderWidth = width;
    state.renderHeight = height;
    ctx->platform().onSwap = [this](HeadlessPlatform&) {
      shot = test::readPixels(state.renderWidth, state.renderHeight);
    };
  }
  void addLight(float x, float y, float z, float r, float g, float b) {
    Light light;
    setLightDefaults(light);
    light.position[0] = x, light.position[1] = y, light.position[2] = z, light.position[3] = 1;
    light.diffuse[0] = r, light.diffuse[1] = g, light.diffuse[2] = b;
    scene.lights.push_back(light);
  }
  void render() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setFrameState(caps);
    FrameUpdateOptions update;
    update.animate = false;
    updateFrame(scene, state, update, record);
    renderFrame({state, scene, caps, ctx->platform(), resources, scratch, record});
  }

  std::unique_ptr<GlTestContext> ctx;
  GlCaps caps;
  ViewerState state;
  SceneSettings scene;
  GlResources resources;
  RenderScratch scratch;
  FrameRecord record;
  test::Pixels shot;
};

TEST_F(FrameTest, LightMarkerSitsAtTheProjectedLightPosition) {
  init(96, 64);
  // Default orbit camera: 150 units away, 30 units pan, looking along the world's y axis.
  addLight(20, 0, 45, 1, 0, 0);
  render();
  ASSERT_EQ(ctx->platform().swapCount(), 1);
  // Eye space: x = 20, y = 45 - 30, z = -150.
  double wx, wy;
  project(20, 15, -150, 0, 96, 64, wx, wy);
  Blob b = litBlob(shot, 0, 96);
  ASSERT_GT(b.count, 0);
  EXPECT_NEAR(b.x, wx, 0.75);
  EXPECT_NEAR(b.y, wy, 0.75);
  EXPECT_GT(shot.at(int(wx), int(wy))[0], 200);  // the light's diffuse colour
  EXPECT_EQ(shot.at(int(wx), int(wy))[1], 0);
}

TEST_F(FrameTest, OrbitCameraYawPitchAndFocusMoveTheMarker) {
  init(96, 96);
  addLight(0, 0, 30, 1, 1, 1);
  // The focus model's position is subtracted before the rotations.
  addModelSlot(scene).position = {10, 0, 0};
  state.cameraYaw = 90;  // turn the world by -90 degrees about z
  render();
  // World (0,0,30) - (10,0,0) = (-10,0,30); Rz(-90): (0,10,30); Rx(-90): (0,30,-10);
  // translate (0,-30,-150): (0,0,-160).
  double wx, wy;
  project(0, 0, -160, 0, 96, 96, wx, wy);
  Blob b = litBlob(shot, 0, 96);
  ASSERT_GT(b.count, 0);
  EXPECT_NEAR(b.x, wx, 0.75);
  EXPECT_NEAR(b.y, wy, 0.75);
}

TEST_F(FrameTest, StereoDrawsTwoHalfWidthViewsWithTheirAspect) {
  struct Case {
    int mode;
    float firstOffset;
  } cases[] = {{StereoParallel, 5}, {StereoCrossed, -5}};
  for (const Case& c : cases) {
    init(129, 48);  // odd width: each view is 64 pixels wide
    addLight(20, 0, 30, 0, 1, 0);
    state.stereoMode = c.mode;
    render();
    double leftX, leftY, rightX, rightY;
    project(20 + c.firstOffset, 0, -150, 0, 64, 48, leftX, leftY);
    project(20 - c.firstOffset, 0, -150, 64, 64, 48, rightX, rightY);
    Blob left = litBlob(shot, 0, 64), right = litBlob(shot, 64, 128);
    ASSERT_GT(left.count, 0);
    ASSERT_GT(right.count, 0);
    EXPECT_NEAR(left.x, leftX, 0.75) << c.mode;
    EXPECT_NEAR(left.y, leftY, 0.75) << c.mode;
    EXPECT_NEAR(right.x, rightX, 0.75) << c.mode;
    EXPECT_NEAR(right.y, rightY, 0.75) << c.mode;
    // Each view has the light's eye position of its own eye.
    EXPECT_EQ(record.viewCount, 2);
    EXPECT_NEAR(record.eyePosition(0, 0)[0], 20 + c.firstOffset, 1e-3);
    EXPECT_NEAR(record.eyePosition(1, 0)[0], 20 - c.firstOffset, 1e-3);
    scene.lights.clear();
  }
}

TEST_F(FrameTest, SelectedMarkerIsLargerAndSmallerInTheSecondView) {
  init(257, 128);
  addLight(-30, 0, 30, 1, 1, 1);
  addLight(30, 0, 30, 1, 1, 1);
  state.selectedLight = 1;
  state.stereoMode = StereoParallel;
  render();
  // Left view: light 0 left of centre, light 1 right of it.
  Blob plain = litBlob(shot, 0, 64), selected = litBlob(shot, 64, 128);
  Blob selectedRight = litBlob(shot, 192, 256);
  ASSERT_GT(plain.count, 0);
  EXPECT_GT(selected.count, plain.count);
  EXPECT_GT(selected.count, selectedRight.count);
  EXPECT_GT(selectedRight.count, plain.count);
  // Round points of 8 and 7 pixels cover about pi r^2.
  EXPECT_NEAR(selected.count, kPi * 16, 14);
  EXPECT_NEAR(selectedRight.count, kPi * 12.25, 12);
}

TEST_F(FrameTest, NoMarkersWhenDisplayLightsIsOff) {
  init(64, 64);
  addLight(0, 0, 30, 1, 1, 1);
  scene.displayLights = 0;
  render();
  EXPECT_EQ(litBlob(shot, 0, 64).count, 0);
}

TEST_F(FrameTest, ZeroHeightRendersAsHeightOne) {
  init(64, 64);
  state.renderHeight = 0;
  ViewGeometry view = viewGeometry(state);
  EXPECT_EQ(view.height, 1);
  EXPECT_DOUBLE_EQ(view.aspect, 64.0);
  render();
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[3], 1);
}

TEST_F(FrameTest, AmbientPassOnlyInNormalAndWireframeModes) {
  init(64, 64);
  // Looking straight down (pitch 90) at a square lying on the floor around (0, 30, 0).
  state.cameraPitch = 90;
  scene.ambientColor[0] = scene.ambientColor[1] = scene.ambientColor[2] = 0.5f;
  addModelSlot(scene).model = test::quadModel(-20, 10, 20, 50, 0);
  addLight(0, 0, 30, 1, 1, 1);  // lights do not change the ambient picture yet
  scene.displayLights = 0;
  state.focusModel = -1;
  struct Case {
    int mode;
    bool drawn;
  } cases[] = {{MeshNormal, true}, {MeshWireframeOverlay, true}, {MeshAnalyzer, false}};
  for (const Case& c : cases) {
    state.meshRenderMode = c.mode;
    render();
    EXPECT_NEAR(shot.at(32, 32)[0], c.drawn ? 128 : 0, 2) << c.mode;
    EXPECT_EQ(shot.at(2, 62)[0], 0) << c.mode;  // outside the square
  }
}

TEST_F(FrameTest, FarPlaneIsAtInfinity) {
  init(64, 64);
  addLight(0, 0, 30, 1, 1, 1);
  render();
  GLfloat m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  EXPECT_FLOAT_EQ(m[10], -1);
  EXPECT_FLOAT_EQ(m[14], -2);
  EXPECT_FLOAT_EQ(m[11], -1);
  // A point 10^6 units away still projects inside the depth range.
  double zClip = m[10] * -1e6 + m[14], wClip = 1e6;
  EXPECT_LT(zClip / wClip, 1.0);
}

TEST_F(FrameTest, LightInModelTakesThePlacementBack) {
  init(32, 32);
  addLight(10, 20, 30, 1, 1, 1);
  addModelSlot(scene).model = std::make_unique<Model>();
  // Turned 90 degrees about z, then moved by (5, 0, 0).
  scene.modelSlots[0].model->placement = multiply(translation(5, 0, 0), rotation(90, 0, 0, 1));
  state.cameraYaw = 33;  // any view: the light's place in the model does not depend on it
  FrameUpdateOptions update;
  update.animate = false;
  updateFrame(scene, state, update, record);
  // World (10,20,30) minus (5,0,0) is (5,20,30); turned back by -90 degrees: (20,-5,30).
  const Vec3& p = record.lightInSlot(0, 0);
  EXPECT_NEAR(p.x, 20, 1e-3);
  EXPECT_NEAR(p.y, -5, 1e-3);
  EXPECT_NEAR(p.z, 30, 1e-3);
}

// The update builds the views without GL; they must be the matrices the GL's own operations
// would have built, or every pass would light from the wrong place.
TEST_F(FrameTest, ViewMatricesAreThoseOfTheGlMatrixOperations) {
  init(16, 16);
  addModelSlot(scene).position = {4, -7, 2};
  struct Case {
    float yaw, pitch, panX, panY, distance, eyeOffset;
    int focus;
  } cases[] = {{0, 0, 0, 30, 150, 0, 0},
               {37, -12, 3, 8, 90, 5, 0},
               {-200, 75, -4, 0, 20, -5, -1}};
  for (const Case& c : cases) {
    state.cameraYaw = c.yaw, state.cameraPitch = c.pitch, state.cameraPanX = c.panX;
    state.cameraPanY = c.panY, state.cameraDistance = c.distance, state.focusModel = c.focus;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(c.eyeOffset, 0, 0);
    glTranslatef(-c.panX, -c.panY, -c.distance);
    glRotatef(c.pitch - 90.0f, 1, 0, 0);
    glRotatef(-c.yaw, 0, 0, 1);
    if (c.focus == 0) glTranslatef(-4, 7, -2);
    GLfloat expected[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, expected);
    const Mat4 got = viewMatrix(state, scene, nullptr, c.eyeOffset);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], expected[i], 1e-3) << i << " yaw " << c.yaw;
  }
  // The animated camera: a look-at from the camera's position along its x axis, z up.
  CameraView camera;
  camera.sampled = true;
  camera.fov = 60;
  camera.matrix = multiply(translation(10, -20, 5), rotation(30, 0, 0, 1));
  glLoadIdentity();
  glTranslatef(2, 0, 0);
  const Mat4& k = camera.matrix;
  gluLookAt(k[12], k[13], k[14], k[12] + 10.0 * k[0], k[13] + 10.0 * k[1], k[14] + 10.0 * k[2],
            k[8], k[9], k[10]);
  GLfloat expected[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, expected);
  const Mat4 got = viewMatrix(state, scene, &camera, 2);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], expected[i], 1e-4) << i;
}

class GlowTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 128;
  void SetUp() override {
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    caps = test::detectTestCaps(ctx.platform());
    ASSERT_TRUE(caps.hasTexEnvCombine && caps.hasMultitexture);
    makeGlowTextures(caps, textures);
    ASSERT_NE(textures.glowFrame, 0u);
    ASSERT_NE(textures.glowBlur, 0u);
  }
  GlTestContext ctx{kSize, kSize};
  GlCaps caps;
  LookupTextures textures;
};

TEST_F(GlowTest, HalfFramePlusHalfOfBlurLessAQuarter) {
  for (float c : {0.1f, 0.2f, 0.3f, 0.5f, 0.8f}) {
    setFrameState(caps);
    glViewport(0, 0, kSize, kSize);
    glClearColor(c, c, c, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawGlow(caps, textures, kSize, kSize);
    test::Pixels p = test::readPixels(kSize, kSize);
    // A flat frame: the blur is 4 x 0.45 x c (at most 1).
    double blur = std::min(1.0, 1.8 * c);
    double expected = 0.5 * c + 0.5 * std::max(blur - 0.25, 0.0);
    EXPECT_NEAR(p.at(96, 96)[0] / 255.0, expected, 3.0 / 255) << c;
    EXPECT_NEAR(p.at(80, 110)[1] / 255.0, expected, 3.0 / 255) << c;
  }
}

TEST(GlowRuleTest, SkippedAbove1024PixelsOrWithoutItsTextures) {
  GlCaps caps;
  caps.hasTexEnvCombine = caps.hasMultitexture = 1;
  LookupTextures textures{0, 1, 2};
  ViewerState state;
  state.glowOn = 1;
  struct Case {
    int w, h;
    bool applies;
  } cases[] = {{1024, 1024, true}, {1025, 600, false}, {800, 1025, false}, {640, 0, true}};
  for (const Case& c : cases) {
    state.renderWidth = c.w;
    state.renderHeight = c.h;
    EXPECT_EQ(glowApplies(caps, state, textures), c.applies) << c.w << "x" << c.h;
  }
  state.renderWidth = state.renderHeight = 512;
  EXPECT_TRUE(glowApplies(caps, state, textures));
  state.glowOn = 0;
  EXPECT_FALSE(glowApplies(caps, state, textures));
  state.glowOn = 1;
  caps.hasTexEnvCombine = 0;
  EXPECT_FALSE(glowApplies(caps, state, textures));
}

}  // namespace
}  // namespace dravik
