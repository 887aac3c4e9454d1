#include "render/renderer.h"

#include <GL/gl.h>

#include "base/log.h"
#include "platform/platform.h"
#include "render/light_path.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

bool bumpPathsAvailable(const GlCaps& caps) {
  return caps.hasDot3 && caps.hasCubeMap && caps.hasMultitexture;
}

void logGlImplementation() {
  for (GLenum name : {GL_VENDOR, GL_RENDERER}) {
    logText(reinterpret_cast<const char*>(glGetString(name)));
    logText("\n");
  }
  logText("GL Version: ");
  logText(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  logText("\n");
}

GlCaps frameCapabilities(const GlCaps& detected, const ViewerState& state, bool programsReady) {
  return capsForLightPath(detected, effectiveLightPath(detected, programsReady, state.lightPath));
}

void chooseFrameLightPath(Renderer& renderer, ViewerState& state) {
  const bool ready = renderer.resources.programs.ready();
  if (state.nextLightPathRequested) {
    state.nextLightPathRequested = false;
    state.lightPath = nextLightPath(renderer.caps, ready, state.lightPath);
  }
  renderer.frameCaps = frameCapabilities(renderer.caps, state, ready);
  const int path = effectiveLightPath(renderer.caps, ready, state.lightPath);
  if (path != renderer.loggedLightPath) {
    renderer.loggedLightPath = path;
    logText("Light path: ");
    logText(lightPathName(path));
    logText("\n");
  }
}

bool startupCapabilities(Renderer& renderer, Platform& platform) {
  detectCapabilities(renderer.caps, platform, renderer.limits);
  reportCapabilities(renderer.caps);
  return checkDisplay(renderer.caps, platform);
}

void drawLoadingFrame(const SceneSettings& scene, const OverlayFont* font, Platform& platform) {
  const float* c = scene.backgroundColor;
  glClearColor(c[0], c[1], c[2], c[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glColor4f(1, 1, 1, 1);
  drawText(font, "Loading...", 0, 2);
  platform.swapBuffers();
}

void makeLookupTextures(Renderer& renderer) { renderer.resources.makeLookupTextures(renderer.caps); }

void releaseGlObjects(Renderer& renderer) { renderer.resources.release(renderer.caps); }

}  // namespace dravik
