// Every GL object of a run is deleted while its context is current: after shutdown the records
// that outlive the windows (models, lights, the renderer) hold no GL name, and destroying the
// viewer makes no GL call at all.
//
// This test binary puts its own glDeleteTextures, glDeleteLists and glFinish in front of the
// GL library's: each counts the calls made while no EGL context is current (the headless
// platform's kind), then passes the call on.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "app/viewer.h"
#include "gl/test_scenes.h"
#include "platform/headless_platform.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace {

std::atomic<int> callsWithoutContext{0};

template <typename Function>
Function next(const char* name) {
  static_assert(sizeof(Function) == sizeof(void*));
  void* found = dlsym(RTLD_NEXT, name);
  Function f;
  std::memcpy(&f, &found, sizeof f);
  return f;
}

void countIfNoContext() {
  if (eglGetCurrentContext() == EGL_NO_CONTEXT) ++callsWithoutContext;
}

}  // namespace

extern "C" {

void glDeleteTextures(GLsizei n, const GLuint* textures) {
  static const auto real = next<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
  countIfNoContext();
  real(n, textures);
}

void glDeleteLists(GLuint list, GLsizei range) {
  static const auto real = next<void (*)(GLuint, GLsizei)>("glDeleteLists");
  countIfNoContext();
  real(list, range);
}

void glFinish() {
  static const auto real = next<void (*)()>("glFinish");
  countIfNoContext();
  real();
}

}  // extern "C"

namespace dravik {
namespace {

TEST(GlContextLifetime, NothingIsDeletedAfterTheContextIsGone) {
  REQUIRE_TESTDATA();
  test::ScratchDir scratch{test::ScratchDir::Cwd::Enter};
  scratch.write("scene.txt", test::bobAndSpiderScene(scratch.path().string(), "lightpos 100 0 80\n",
                                                     "lightpos -50 20 40\ncubemap 1\n"));
  {
    HeadlessPlatform platform;
    platform.setRealSleep(false);
    platform.setRenderSize(64, 48);
    Viewer viewer(platform);
    ASSERT_TRUE(viewer.startup());
    ASSERT_TRUE(viewer.runFrame());
    int textured = 0;
    for (const ModelSlot& slot : viewer.scene().modelSlots)
      if (slot.model)
        for (const Mesh& mesh : slot.model->meshes) textured += mesh.diffuseTexture != 0;
    ASSERT_GT(textured, 0) << "the test needs a model with textures";
    ASSERT_TRUE(viewer.renderer().font);
    ASSERT_EQ(viewer.state().fontBase, viewer.renderer().font->lists);

    callsWithoutContext = 0;
    viewer.shutdown();
    EXPECT_FALSE(platform.hasContext());
    EXPECT_EQ(callsWithoutContext, 0) << "during shutdown";

    // What outlives the windows holds nothing a destructor could try to delete.
    for (const ModelSlot& slot : viewer.scene().modelSlots) {
      ASSERT_TRUE(slot.model);
      EXPECT_FALSE(slot.model->ownsTextures);
      for (const Mesh& mesh : slot.model->meshes) {
        EXPECT_EQ(mesh.diffuseTexture, 0u);
        EXPECT_EQ(mesh.normalTexture, 0u);
        EXPECT_EQ(mesh.specularTexture, 0u);
      }
    }
    for (const Light& light : viewer.scene().lights) {
      EXPECT_EQ(light.normalCubeTexture, 0u);
      EXPECT_EQ(light.blurredCubeTexture, 0u);
    }
    EXPECT_EQ(viewer.renderer().textures.normalisationCubeMap, 0u);
    EXPECT_FALSE(viewer.renderer().font);
    EXPECT_EQ(viewer.state().fontBase, 0u);
  }
  EXPECT_EQ(callsWithoutContext, 0) << "when the viewer and its models went away";
}

}  // namespace
}  // namespace dravik
