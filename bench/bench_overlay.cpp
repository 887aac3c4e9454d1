// One frame of the viewer with the help screen on: an empty scene (clear, frame state, the
// frame with its overlay, the swap) on the headless EGL context at the desktop viewer's render
// area of 470 x 450, finished with glFinish so the time includes the drawing itself.
//
//   BM_HelpScreenFrame/glyph_texture   the overlay text drawn from the glyph texture
//   BM_HelpScreenFrame/bitmap_lists    the same text with one glBitmap per glyph
//   BM_HintsFrame/...                  the usual frame: focus line and the two hint lines
//   BM_FrameWithoutText                the same frame without a font, for the cost of the rest
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdlib>
#include <memory>

#include "platform/headless_platform.h"
#include "render/frame.h"
#include "render/gl_caps.h"
#include "render/gl_resources.h"
#include "render/lookup_textures.h"
#include "render/overlay.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {
namespace {

constexpr int kWidth = 470, kHeight = 450;

struct FrameBench {
  HeadlessPlatform platform;
  GlCaps caps;
  ViewerState state;
  SceneSettings scene;
  GlResources resources;  // holds the font
  RenderScratch scratch;
  FrameRecord record;
  bool ok = false;

  FrameBench() {
    // Mesa's software rasteriser without an X server, as the render tests use it.
    setenv("EGL_PLATFORM", "surfaceless", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    platform.setRealSleep(false);
    ok = platform.createContext(kWidth, kHeight);
    if (!ok) return;
    detectCapabilities(caps, platform);
    state.renderWidth = kWidth;
    state.renderHeight = kHeight;
  }

  void frame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setFrameState(caps);
    FrameUpdateOptions update;
    update.animate = false;
    updateFrame(scene, state, update, record);
    renderFrame({state, scene, caps, platform, resources, scratch, record});
    glFinish();
  }
};

void runFrames(benchmark::State& st, FrameBench& bench) {
  bench.frame();  // first-use costs out of the measurement
  for (auto _ : st) bench.frame();
  st.SetItemsProcessed(st.iterations());  // frames per second
}

void runTextFrames(benchmark::State& st, TextDrawing drawing, bool help) {
  FrameBench bench;
  bench.state.showHelp = help;
  if (!bench.ok) {
    st.SkipWithError(bench.platform.contextError().c_str());
    return;
  }
  bench.resources.font = createOverlayFont(bench.platform, "Arial", 16, drawing);
  if (!bench.resources.font) {
    st.SkipWithError("no font found through fontconfig");
    return;
  }
  if ((drawing == TextDrawing::GlyphTexture) != fontHasGlyphTexture(bench.resources.font.get())) {
    st.SkipWithError("the font does not draw the way asked");
    return;
  }
  runFrames(st, bench);
  deleteOverlayFont(bench.resources.font);
}

void BM_HelpScreenFrame(benchmark::State& st, TextDrawing drawing) {
  runTextFrames(st, drawing, true);
}
void BM_HintsFrame(benchmark::State& st, TextDrawing drawing) { runTextFrames(st, drawing, false); }
BENCHMARK_CAPTURE(BM_HelpScreenFrame, glyph_texture, TextDrawing::GlyphTexture)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HelpScreenFrame, bitmap_lists, TextDrawing::BitmapLists)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HintsFrame, glyph_texture, TextDrawing::GlyphTexture)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HintsFrame, bitmap_lists, TextDrawing::BitmapLists)
    ->Unit(benchmark::kMillisecond);

void BM_FrameWithoutText(benchmark::State& st) {
  FrameBench bench;
  if (!bench.ok) {
    st.SkipWithError(bench.platform.contextError().c_str());
    return;
  }
  runFrames(st, bench);
}
BENCHMARK(BM_FrameWithoutText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dravik
