// Every GL object of a run is made and deleted while its context is current: over a whole viewer
// run (textured models, cube-map lights, a model replaced) the renderer's table of GL objects
// makes no GL call without a context, the replaced model's textures are gone by the next frame,
// shutdown leaves no texture name alive, and destroying the viewer makes no GL call at all.
//
// This test binary puts its own versions of the GL calls that make, fill, bind and delete
// textures and lists (and glFinish) in front of the GL library's: each counts the calls made
// while no EGL context is current (the headless platform's kind), then passes the call on. Its
// eglMakeCurrent looks, as the context is about to be let go, at which of the watched texture
// names are still alive.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "app/load_actions.h"
#include "app/viewer.h"
#include "gl/test_scenes.h"
#include "platform/headless_platform.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace {

std::atomic<int> callsWithoutContext{0};

// Texture names to look at when the context is let go, and how many of them were alive then
// (-1: the context was not let go while watching).
std::vector<GLuint> watchedNames;
int aliveWhenLetGo = -1;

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

void glGenTextures(GLsizei n, GLuint* textures) {
  static const auto real = next<void (*)(GLsizei, GLuint*)>("glGenTextures");
  countIfNoContext();
  real(n, textures);
}

void glBindTexture(GLenum target, GLuint texture) {
  static const auto real = next<void (*)(GLenum, GLuint)>("glBindTexture");
  countIfNoContext();
  real(target, texture);
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels) {
  static const auto real =
      next<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
          "glTexImage2D");
  countIfNoContext();
  real(target, level, internalFormat, width, height, border, format, type, pixels);
}

GLint gluBuild2DMipmaps(GLenum target, GLint components, GLint width, GLint height, GLenum format,
                        GLenum type, const void* data) {
  static const auto real =
      next<GLint (*)(GLenum, GLint, GLint, GLint, GLenum, GLenum, const void*)>(
          "gluBuild2DMipmaps");
  countIfNoContext();
  return real(target, components, width, height, format, type, data);
}

GLuint glGenLists(GLsizei range) {
  static const auto real = next<GLuint (*)(GLsizei)>("glGenLists");
  countIfNoContext();
  return real(range);
}

EGLBoolean eglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read,
                          EGLContext context) {
  static const auto real =
      next<EGLBoolean (*)(EGLDisplay, EGLSurface, EGLSurface, EGLContext)>("eglMakeCurrent");
  if (context == EGL_NO_CONTEXT && eglGetCurrentContext() != EGL_NO_CONTEXT &&
      !watchedNames.empty()) {
    aliveWhenLetGo = 0;
    for (GLuint name : watchedNames) aliveWhenLetGo += glIsTexture(name) ? 1 : 0;
  }
  return real(display, draw, read, context);
}

}  // extern "C"

namespace dravik {
namespace {

bool anyAlive(const std::vector<GLuint>& names) {
  for (GLuint name : names)
    if (glIsTexture(name)) return true;
  return false;
}

bool contains(const std::vector<GLuint>& names, GLuint name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(GlContextLifetime, NothingIsMadeOrDeletedWithoutTheContext) {
  REQUIRE_TESTDATA();
  test::ScratchDir scratch{test::ScratchDir::Cwd::Enter};
  scratch.write("scene.txt", test::bobAndSpiderScene(scratch.path().string(), "lightpos 100 0 80\n",
                                                     "lightpos -50 20 40\ncubemap 1\n"));
  callsWithoutContext = 0;
  {
    HeadlessPlatform platform;
    platform.setRealSleep(false);
    platform.setRenderSize(64, 48);
    Viewer viewer(platform);
    ASSERT_TRUE(viewer.startup());
    ASSERT_TRUE(viewer.runFrame());
    const GlResources& table = viewer.renderer().resources;
    ASSERT_NE(table.lightCubes.sharp, 0u) << "the test needs the cube-map light's pictures";
    ASSERT_TRUE(table.font);
    ASSERT_NE(table.font->lists, 0u);

    // The textures of the first model that has some, as the frame drew them.
    int slot = -1;
    std::vector<GLuint> oldNames;
    for (int s = 0; s < viewer.scene().modelCount() && oldNames.empty(); ++s) {
      ASSERT_NE(viewer.scene().model(s), nullptr);
      for (const MeshTextures& t : viewer.renderer().resources.meshTextures(*viewer.scene().model(s)))
        for (GLuint name : {t.diffuse, t.normal, t.specular})
          if (name != 0) oldNames.push_back(name), slot = s;
    }
    ASSERT_FALSE(oldNames.empty()) << "the test needs a model with textures";
    EXPECT_TRUE(anyAlive(oldNames));

    // That model is replaced by a fresh one: the next frame deletes its textures and draws the
    // new model's.
    RememberedPaths paths;
    LoadTargets targets{viewer.state(), viewer.scene(), viewer.platform(), paths};
    viewer.state().focusModel = slot;
    platform.queueFileAnswer(std::string(DRAVIK_TESTDATA_DIR) + "/obj/spider/spider.obj");
    ASSERT_TRUE(loadModelAction(targets).ok());
    ASSERT_TRUE(viewer.runFrame());
    ASSERT_TRUE(viewer.runFrame());
    // An old name is dead, or the GL gave it again to a texture of a model in the scene now.
    std::vector<GLuint> current;
    for (int s = 0; s < viewer.scene().modelCount(); ++s)
      for (const MeshTextures& t : viewer.renderer().resources.meshTextures(*viewer.scene().model(s)))
        current.insert(current.end(), {t.diffuse, t.normal, t.specular});
    for (GLuint name : oldNames)
      EXPECT_TRUE(!glIsTexture(name) || contains(current, name))
          << "texture " << name << " of the replaced model outlived it";
    const std::vector<GLuint> owned = table.ownedTextureNames();
    EXPECT_EQ(table.modelCount(), 2u) << "the two slots' models, nothing of the replaced one";

    watchedNames = owned;
    for (GLuint name : {table.lookup.normalisationCubeMap, table.lightCubes.sharp,
                        table.lightCubes.blurred})
      EXPECT_TRUE(name == 0 || contains(watchedNames, name)) << name;
    EXPECT_TRUE(anyAlive(watchedNames));
    EXPECT_EQ(callsWithoutContext, 0) << "while running";

    aliveWhenLetGo = -1;
    viewer.shutdown();
    EXPECT_FALSE(platform.hasContext());
    EXPECT_EQ(callsWithoutContext, 0) << "during shutdown";
    EXPECT_EQ(aliveWhenLetGo, 0) << "texture names alive when the context was let go";
    watchedNames.clear();

    // What outlives the windows holds nothing a destructor could try to delete.
    EXPECT_TRUE(table.ownedTextureNames().empty());
    EXPECT_EQ(table.modelCount(), 0u);
    EXPECT_EQ(table.lookup.normalisationCubeMap, 0u);
    EXPECT_EQ(table.lightCubes.sharp, 0u);
    EXPECT_EQ(table.lightCubes.blurred, 0u);
    EXPECT_FALSE(table.programs.ready());
    EXPECT_FALSE(table.font);
  }
  EXPECT_EQ(callsWithoutContext, 0) << "when the viewer and its models went away";
}

}  // namespace
}  // namespace dravik
