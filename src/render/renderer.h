// The renderer's records for a whole run and its parts of the start-up sequence.
//
// The viewer owns one Renderer beside its other records and calls these steps at their places in
// start-up and in the main loop.
#pragma once

#include <memory>

#include "render/frame.h"
#include "render/gl_caps.h"
#include "render/gl_resources.h"
#include "render/overlay.h"

namespace dravik {

class Platform;
struct SceneSettings;
struct ViewerState;

struct Renderer {
  CapabilityLimits limits;  // set before start-up to look at the weaker paths
  GlCaps caps;              // as detected at start-up
  GlCaps frameCaps;         // as this frame uses them: caps with the user's switches (F6)
  // Every GL object of the run: the models' textures, the lookup textures, the light cube maps,
  // the overlay's font and the shader path's programs. Released (releaseGlObjects) before the
  // context goes.
  GlResources resources;
  int loggedLightPath = -2; // the light path the log last named (none yet)
  RenderScratch scratch;
  FrameCounter frameCounter;
  bool cubeLightNoticeShown = false;  // the box about weak cube-map lighting, once per run

  // Where start-up and the passes say what the GL offers and what went wrong (the viewer's
  // debuglog.txt); a renderer not given one drops the lines.
  Log& log() { return log_ ? *log_ : noLog_; }
  void setLog(Log& log) {
    log_ = &log;
    scratch.setLog(log);
  }

 private:
  Log* log_ = nullptr;
  NoLog noLog_;
};

// Whether the per-pixel bump paths can run: dot3, cube maps and multitexture.
bool bumpPathsAvailable(const GlCaps& caps);

// The detected capabilities with the user's switches applied: narrowed to the light path chosen
// (ViewerState::lightPath, F6), or to the best one that runs.
GlCaps frameCapabilities(const GlCaps& detected, const ViewerState& state, bool programsReady);

// F6 acted on (the state's lightPath moved on to the next path that runs), the frame's
// capabilities set, and one line in the log whenever the path drawn is not the one last named.
void chooseFrameLightPath(Renderer& renderer, ViewerState& state);

// Writes the GL's vendor, renderer and version into the log, one line each.
void logGlImplementation(Log& log);

// Capability detection with its messages, the report into the log, and the display check with
// the hardware warning. False when the display check ends the program (exit code 0).
bool startupCapabilities(Renderer& renderer, Platform& platform);

// The "Loading..." frame in the background colour.
void drawLoadingFrame(const SceneSettings& scene, const OverlayFont* font, Platform& platform);

// The normalisation cube map and the glow textures, each under its capability condition, and the
// shader path's programs where the GL offers them.
void makeLookupTextures(Renderer& renderer);

// Deletes every GL object of the renderer's table while the GL context is still current, and
// forgets their names.
void releaseGlObjects(Renderer& renderer);

}  // namespace dravik
