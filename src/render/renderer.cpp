/*
 * Runs the renderer's start-up steps, picks the light path for each frame and releases the GL
 * objects. Detection fills `caps`, which the later steps read, so startupCapabilities has to come
 * first. The per-frame choice leaves `caps` alone and writes its narrowed copy to `frameCaps`.
 */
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

void logGlImplementation(Log& log) {
  // Null when no context is current.
  auto said = [](GLenum name) {
    // Building a std::string from a null pointer is undefined, so a null answer becomes an empty
    // line.
    const GLubyte* text = glGetString(name);
    return std::string(text ? reinterpret_cast<const char*>(text) : "");
  };
  log.text(said(GL_VENDOR) + "\n" + said(GL_RENDERER) + "\nGL Version: " + said(GL_VERSION) + "\n");
}

GlCaps frameCapabilities(const GlCaps& detected, const ViewerState& state, bool programsReady) {
  return capsForLightPath(detected, effectiveLightPath(detected, programsReady, state.lightPath));
}

void chooseFrameLightPath(Renderer& renderer, ViewerState& state) {
  const bool ready = renderer.resources.programs.ready();
  if (state.nextLightPathRequested) {
    // Cleared at once, so one request moves the path on by one step rather than on every frame.
    state.nextLightPathRequested = false;
    state.lightPath = nextLightPath(renderer.caps, ready, state.lightPath);
  }
  // Computed after the switch, so a new choice already holds for this frame.
  renderer.frameCaps = frameCapabilities(renderer.caps, state, ready);
  const int path = effectiveLightPath(renderer.caps, ready, state.lightPath);
  if (path != renderer.loggedLightPath) {
    renderer.loggedLightPath = path;
    renderer.log().text(std::string("Light path: ") + lightPathName(path) + "\n");
  }
}

bool startupCapabilities(Renderer& renderer, Platform& platform) {
  detectCapabilities(renderer.caps, platform, renderer.limits);
  // Reported before the display check, so the log has the capabilities even when that check ends
  // the program.
  reportCapabilities(renderer.caps, renderer.log());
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

void makeLookupTextures(Renderer& renderer) {
  renderer.resources.makeLookupTextures(renderer.caps, renderer.log());
}

void releaseGlObjects(Renderer& renderer) { renderer.resources.release(renderer.caps); }

}  // namespace dravik
