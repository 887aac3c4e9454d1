// The fixture of the tests that draw whole frames with the renderer: a 64 x 64 headless context
// with its detected capabilities (the tests lower `caps`, `detected` keeps what the GL offers),
// the normalisation cube map, and the camera looking straight down from (0, 0, 100) onto z = 0.
// The scene, its lights and models are the test's; drawFrame() draws and returns the frame as
// the swap saw it.
//
// The 64 pixels see x and y within about +-41.4, so pixel column c is at world
// x = ((c + 0.5) / 32 - 1) * 41.42.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "gl/render_test_util.h"
#include "render/frame.h"
#include "render/gl_resources.h"
#include "render/light_programs.h"
#include "render/lookup_textures.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik::test {

constexpr int kFrameSize = 64;
constexpr double kHalfView = 41.42135623730950;  // 100 tan(22.5 degrees)

// The pixel row or column that shows world coordinate `world` at the camera distance of 100.
inline int pixelOf(double world) {
  return static_cast<int>((world / kHalfView + 1) * kFrameSize / 2);
}

class TopDownFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    detected = detectTestCaps(ctx.platform());
    caps = detected;
    resources.lookup.normalisationCubeMap = makeNormalisationCubeMap(caps);
    state.renderWidth = state.renderHeight = kFrameSize;
    state.cameraPitch = 90;  // straight down
    state.cameraPanX = state.cameraPanY = 0;
    state.cameraDistance = 100;
    state.focusModel = -1;
    state.specularOn = 1;
    ctx.platform().onSwap = [this](HeadlessPlatform&) {
      shot = readPixels(kFrameSize, kFrameSize);
    };
  }

  // Clears, sets the frame's fixed state, updates the records without animating and draws the
  // frame; the GL must report no error.
  Pixels drawFrame() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    setFrameState(caps);
    FrameUpdateOptions update;
    update.animate = false;
    updateFrame(scene, state, update, record);
    resources.programs = programs ? *programs : LightPrograms{};
    renderFrame({state, scene, caps, ctx.platform(), resources, scratch, record});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return shot;
  }

  GlTestContext ctx{kFrameSize, kFrameSize};
  GlCaps detected, caps;
  // The frame's table of GL objects; the tests' own textures are lent to it (useMeshTextures,
  // lightCubes) and stay theirs.
  GlResources resources;
  ViewerState state;
  SceneSettings scene;
  RenderScratch scratch;
  FrameRecord record;
  Pixels shot;
  // The shader path's programs, when a test makes them; none: the texture-environment paths.
  const LightPrograms* programs = nullptr;
};

}  // namespace dravik::test
