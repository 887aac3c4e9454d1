// Whole frames of the demo scene (dravik-demo's folder) at 640 x 480 through the viewer's main
// loop on the headless EGL context, each finished by the swap's glFinish, so the time includes
// the software rasteriser's work:
//
//   BM_DemoFrame/<path>/lights:N/shadows:S   the scene's first N lights (0: the ambient pass
//                                             alone), shadows on or off, on one light path
//
// The lighting's cost is the ratio of a lit frame to the ambient-only one of the same path.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/viewer.h"
#include "platform/headless_platform.h"
#include "render/light_path.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"
#include "tools/demo_scene.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480;

// The demo scene written once per run into a temporary folder.
const fs::path& demoFolder() {
  static fs::path folder;
  if (folder.empty()) {
    char pattern[] = "/tmp/dravik-bench-demo-XXXXXX";
    if (!mkdtemp(pattern)) return folder;
    if (writeDemoScene(pattern).ok()) folder = pattern;
  }
  return folder;
}

void BM_DemoFrame(benchmark::State& st, int path) {
  const int lights = static_cast<int>(st.range(0));
  const bool shadows = st.range(1) != 0;
  setenv("EGL_PLATFORM", "surfaceless", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  const fs::path& folder = demoFolder();
  if (folder.empty()) {
    st.SkipWithError("the demo scene could not be written");
    return;
  }
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  {
    HeadlessPlatform platform;
    platform.setRealSleep(false);
    platform.setRenderSize(kWidth, kHeight);
    Viewer viewer(platform);
    if (!viewer.startup()) {
      st.SkipWithError("the viewer did not start");
      viewer.shutdown();
      fs::current_path(before);
      return;
    }
    viewer.state().lightPath = path;
    viewer.state().shadowMode = shadows ? ShadowNormal : ShadowOff;
    std::vector<Light>& sceneLights = viewer.scene().lights;
    if (static_cast<int>(sceneLights.size()) > lights) sceneLights.resize(lights);
    viewer.runFrame();  // first-use costs out of the measurement
    if (effectiveLightPath(viewer.renderer().caps, viewer.renderer().resources.programs.ready(), path) !=
        path)
      st.SkipWithError("this GL does not run the path");
    else
      for (auto _ : st) viewer.runFrame();
    st.SetItemsProcessed(st.iterations());  // frames per second
    viewer.shutdown();
  }
  fs::current_path(before);
}

void lightCounts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"lights", "shadows"});
  b->Args({0, 1})->Args({1, 1})->Args({3, 1})->Args({3, 0})->Args({1, 0});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

BENCHMARK_CAPTURE(BM_DemoFrame, shader, LightPathShader)->Apply(lightCounts);
BENCHMARK_CAPTURE(BM_DemoFrame, texenv, LightPathTexEnv)->Apply(lightCounts);

}  // namespace
}  // namespace dravik
