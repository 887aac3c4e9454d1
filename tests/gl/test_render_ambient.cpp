// The ambient pass: depth and ambientColor x diffuse texel, nothing for highlight-only meshes.
#include <gtest/gtest.h>

#include "gl/render_test_util.h"
#include "render/frame.h"

namespace dravik {
namespace {

using test::GlTestContext;

// Fixture for drawing quads straight in clip space. Each test gets its own context, and SetUp
// leaves both matrices at identity and the colour and depth buffers cleared, so a test can draw at
// once and then judge the result from pixels read back.
class AmbientPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    caps = test::detectTestCaps(ctx.platform());
    setFrameState(caps);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, kSize, kSize);
    // The clear colour and depth are GL state, so the later glClear calls in the tests reuse these
    // values.
    glClearColor(0.0f, 0.25f, 0.5f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Window depth of one pixel. With identity matrices and the default depth range, a quad at z = 0
  // gives (0 + 1) / 2 = 0.5, while an untouched pixel keeps the cleared 1.0; the 0.9 threshold in
  // the tests separates the two.
  float depthAt(int x, int y) {
    float depth = -1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
  }

  static constexpr int kSize = 64;
  GlTestContext ctx{kSize, kSize};
  GlCaps caps;
};

TEST_F(AmbientPassTest, ColoursTexelByAmbientAndLeavesBackground) {
  // Corners at -0.5 and 0.5 land on pixels 16 and 48 of 64, since (0.5 + 1) / 2 * 64 = 48.
  auto model = test::quadModel(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
  Mesh& mesh = model->meshes[0];
  mesh.hasDiffuse = 1;
  const MeshTextures textures[] = {{.diffuse = test::solidTexture(200, 100, 40)}};
  // A different factor for each channel, so swapped channels or a single shared factor would show:
  // the expected colour is 100, 100, 10.
  const float ambient[4] = {0.5f, 1.0f, 0.25f, 1.0f};
  drawAmbient(*model, nullptr, ambient, caps, textures);

  test::Pixels pixels = test::readPixels(kSize, kSize);
  // Inside the quad (it covers the middle half): texel x ambient.
  const uint8_t* inside = pixels.at(32, 32);
  EXPECT_NEAR(inside[0], 200 * 0.5, 2);
  EXPECT_NEAR(inside[1], 100 * 1.0, 2);
  EXPECT_NEAR(inside[2], 40 * 0.25, 2);
  EXPECT_LT(depthAt(32, 32), 0.9f);
  // Around it the clear colour and depth stay.
  for (auto [x, y] : {std::pair{2, 2}, {61, 32}, {32, 61}, {8, 56}}) {
    const uint8_t* outside = pixels.at(x, y);
    EXPECT_EQ(outside[0], 0) << x << "," << y;
    // 0.25 * 255 = 63.75, and for blue 0.5 * 255 = 127.5; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(outside[1], 64, 1) << x << "," << y;
    EXPECT_NEAR(outside[2], 128, 1) << x << "," << y;
    EXPECT_FLOAT_EQ(depthAt(x, y), 1.0f);
  }
}

TEST_F(AmbientPassTest, WhichMeshesLeaveDepth) {
  struct Case {
    uint8_t hasDiffuse, hasSpecular, visible;
    bool drawn;
  } cases[] = {
      {1, 0, 1, true},
      {1, 1, 1, true},
      {0, 0, 1, true},   // untextured: ambient colour only
      {0, 1, 1, false},  // specular map without a diffuse map
      {1, 0, 0, false},  // hidden mesh
  };
  for (const Case& c : cases) {
    // Without this clear, the depth left by an earlier drawn case would make a skipped mesh look
    // drawn.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    auto model = test::quadModel(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    Mesh& mesh = model->meshes[0];
    mesh.hasDiffuse = c.hasDiffuse;
    mesh.hasSpecular = c.hasSpecular;
    mesh.header.visible = c.visible;
    MeshTextures textures[1];
    if (c.hasDiffuse) textures[0].diffuse = test::solidTexture(255, 255, 255);
    const float ambient[4] = {1, 1, 1, 1};
    drawAmbient(*model, nullptr, ambient, caps, textures);
    float depth = depthAt(32, 32);
    if (c.drawn)
      EXPECT_LT(depth, 0.9f) << int(c.hasDiffuse) << int(c.hasSpecular) << int(c.visible);
    else
      EXPECT_FLOAT_EQ(depth, 1.0f) << int(c.hasDiffuse) << int(c.hasSpecular) << int(c.visible);
  }
}

TEST_F(AmbientPassTest, SkeletalModelsAreWoundTheOtherWay) {
  // Counter-clockwise seen from the viewer: front for a static model, culled for a skeletal one.
  const float ambient[4] = {1, 1, 1, 1};
  auto staticModel = test::quadModel(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
  drawAmbient(*staticModel, nullptr, ambient, caps);
  EXPECT_LT(depthAt(32, 32), 0.9f);

  // Resets the centre to 1.0, so that the static quad's depth can't be mistaken for the skeletal
  // one's.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  auto skeletal = test::quadModel(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
  // One joint is the only difference from the static model; the vertices and their order are the
  // same.
  skeletal->joints.resize(1);
  drawAmbient(*skeletal, nullptr, ambient, caps);
  EXPECT_FLOAT_EQ(depthAt(32, 32), 1.0f);
}

}  // namespace
}  // namespace dravik
