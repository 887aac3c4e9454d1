// dravik-render: renders the scene of a folder off-screen into a PNG file.
//
//   dravik-render [--dir SCENE_DIR] [--size WxH] [--time SECONDS] [--frames N] [--out FILE.png]
//                 [--shadows off|normal|debug] [--specular on|off] [--max-texture-units N]
//                 [--disable-extension NAME]... [--mesh-mode normal|wireframe|analyzer]
//                 [--skeleton] [--camera-markers] [--light-path shader|combiners|texenv|vertex]
//
// Runs the viewer's start-up and N turns of its main loop on the headless platform, with the
// clock set so that the last frame shows the animations at --time seconds, and writes the render
// area of the last frame.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "anim/animation_reader.h"
#include "app/start_path.h"
#include "app/viewer.h"
#include "model/image_file.h"
#include "model/model.h"
#include "scene/scene.h"
#include "platform/headless_platform.h"
#include "render/light_path.h"
#include "render/screenshot.h"
#include "tools/tool_common.h"

namespace {

constexpr int kMaxFrames = 100000;
// A manual clock: start-up happens at tick 0, frame k at k/N of the requested time.
constexpr int64_t kTicksPerSecond = 1000000000;

struct Options {
  dravik::StartOptions start;
  std::string dir = ".";
  std::string size = "640x480";
  int width = 0, height = 0;  // read from size
  double time = 0.0;
  int frames = 1;
  std::string out = "render.png";
  std::string shadows;   // empty: the viewer's own setting
  std::string specular;  // empty: the viewer's own setting
  int maxTextureUnits = -1;
  std::vector<std::string> disabledExtensions;
  std::string meshMode;  // empty: the viewer's own setting
  std::string animName;  // --anim-name: a glTF model's own animation; empty: its first
  bool skeleton = false;
  bool cameraMarkers = false;
  std::string lightPath;  // empty: the best path the GL runs
};

bool parseSize(const std::string& text, int& width, int& height) {
  std::smatch m;
  static const std::regex pattern(R"((\d{1,5})x(\d{1,5}))");
  if (!std::regex_match(text, m, pattern)) return false;
  width = std::stoi(m[1]);
  height = std::stoi(m[2]);
  return width > 0 && height > 0 && width <= 8192 && height <= 8192;
}

// Reads and checks the command line. Returns the exit status when the program ends here (help,
// or a mistake in the arguments), nothing when the render goes on.
std::optional<int> parseCommandLine(int argc, char** argv, Options& options) {
  CLI::App app{"Renders the scene of a folder off-screen into a PNG file."};
  dravik::StartOptions& start = options.start;
  app.add_option("PATH", start.path, "Scene folder, scene.txt or model file (instead of --dir)");
  app.add_option("--anim", start.animation, "Animation for a model PATH");
  app.add_option("--anim-name", options.animName,
                 "A glTF model's own animation to play, by name or number (from 0)");
  app.add_option("--base", start.basePath, "Base path for a model PATH");
  app.add_option("--dir", options.dir, "Scene folder holding scene.txt (default: .)");
  app.add_option("--size", options.size, "Render area WIDTHxHEIGHT (default: 640x480)");
  app.add_option("--time", options.time, "Animation time of the last frame, seconds (default: 0)");
  app.add_option("--frames", options.frames, "Turns of the main loop, 1 to 100000 (default: 1)");
  app.add_option("--out", options.out, "PNG file to write (default: render.png)");
  app.add_option("--shadows", options.shadows, "Shadow mode: off, normal or debug")
      ->check(CLI::IsMember({"off", "normal", "debug"}));
  app.add_option("--specular", options.specular, "Specular highlights: on or off")
      ->check(CLI::IsMember({"on", "off"}));
  app.add_option("--max-texture-units", options.maxTextureUnits,
                 "Use at most N texture units (caps the detected count)")
      ->check(CLI::Range(0, 64));
  app.add_option("--disable-extension", options.disabledExtensions,
                 "Detect capabilities as if the GL lacked this extension (repeatable)")
      ->allow_extra_args(false)
      ->take_all();
  app.add_option("--mesh-mode", options.meshMode, "Mesh view: normal, wireframe or analyzer")
      ->check(CLI::IsMember({"normal", "wireframe", "analyzer"}));
  app.add_option("--light-path", options.lightPath,
                 "Light path: shader, combiners, texenv or vertex (one the GL cannot run gives "
                 "way to the next)")
      ->check(CLI::IsMember({"shader", "combiners", "texenv", "vertex"}));
  app.add_flag("--skeleton", options.skeleton,
               "Show the skeleton with every joint of every model highlighted");
  app.add_flag("--camera-markers", options.cameraMarkers,
               "Show the markers of the animated camera's cameras");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help exits 0; every mistake in the arguments is status 2, as the checks below.
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  if (options.frames < 1 || options.frames > kMaxFrames) {
    std::fprintf(stderr, "dravik-render: --frames wants 1 to %d, got %d\n", kMaxFrames,
                 options.frames);
    return 2;
  }
  if (!parseSize(options.size, options.width, options.height)) {
    std::fprintf(stderr, "dravik-render: --size wants WIDTHxHEIGHT, got \"%s\"\n",
                 options.size.c_str());
    return 2;
  }
  if (!std::isfinite(options.time)) {
    std::fprintf(stderr, "dravik-render: --time must be a finite number\n");
    return 2;
  }
  return std::nullopt;
}

// A render can take long: find out first that its picture can be kept.
bool outputWritable(const std::filesystem::path& out) {
  std::string writeError;
  if (dravik::checkWritable(out.string(), writeError)) return true;
  std::fprintf(stderr, "dravik-render: cannot write %s: %s\n", out.string().c_str(),
               writeError.c_str());
  return false;
}

// Whether the start plan names something to draw; says why not when it does not.
bool planDrawable(const dravik::StartPlan& plan, const Options& options) {
  if (plan.kind == dravik::StartPlan::Error) {
    std::fprintf(stderr, "dravik-render: %s\n", plan.error.c_str());
    return false;
  }
  // The viewer would offer its model chooser here; a render needs the model named.
  if (plan.kind == dravik::StartPlan::GameFolder) {
    std::fprintf(stderr,
                 "dravik-render: %s is a game folder's archive; name a model with --base %s\n",
                 options.start.path.c_str(), plan.basePath.c_str());
    return false;
  }
  // Without PATH the scene of --dir (the working folder by default) is drawn: a folder that
  // holds no scene.txt has nothing to draw.
  if (plan.kind == dravik::StartPlan::WorkingFolderScene) {
    const dravik::StartPlan folder = dravik::planStart({options.dir, "", ""});
    if (folder.kind == dravik::StartPlan::Error) {
      std::fprintf(stderr, "dravik-render: %s\n", folder.error.c_str());
      return false;
    }
  }
  return true;
}

// The scene's folder: the one of the scene file named, else --dir. The viewer reads scene.txt,
// the scene's relative names and data/ there and writes its log there; the working directory
// stays as it is.
bool chooseSceneFolder(const dravik::StartPlan& plan, Options& options) {
  if (plan.kind == dravik::StartPlan::SceneFile) options.dir = plan.sceneFolder;
  std::error_code error;
  if (!std::filesystem::is_directory(options.dir, error)) {
    std::fprintf(stderr, "dravik-render: cannot enter the scene folder \"%s\"\n",
                 options.dir.c_str());
    return false;
  }
  return true;
}

// The render area, no real sleeping, boxes echoed, the clock at tick 0, and every swap counted.
void setUpPlatform(dravik::HeadlessPlatform& platform, const Options& options, int& swaps) {
  platform.setRenderSize(options.width, options.height);
  platform.setRealSleep(false);
  platform.setEchoBoxes(true);
  platform.setCounterFrequency(kTicksPerSecond);
  platform.setCounter(0);
  // Only the last frame is saved: it is read back once, after the loop. Swapping the headless
  // buffers keeps their content (a pbuffer has only the one buffer, a framebuffer object is
  // only flushed), so the last frame drawn is still there then.
  platform.onSwap = [&swaps](dravik::HeadlessPlatform&) { ++swaps; };
}

// Runs the viewer's start-up with the capability limits, then applies the view options. Returns
// whether the main loop may run.
bool startViewer(dravik::Viewer& viewer, const dravik::StartPlan& plan, const Options& options) {
  // A model's relative names are found in --dir as well; a scene is the scene.txt of --dir.
  dravik::StartPlan started;
  if (plan.kind == dravik::StartPlan::SingleModel) started = plan;
  started.sceneFolder = options.dir;
  viewer.setStartPlan(started);
  viewer.renderer().limits.maxTextureUnits = options.maxTextureUnits;
  viewer.renderer().limits.disabledExtensions = options.disabledExtensions;
  const bool running = viewer.startup();
  if (!options.animName.empty()) {
    bool chosen = false;
    std::string error;
    for (dravik::ModelSlot& slot : viewer.scene().modelSlots)
      if (slot.model && dravik::chooseNodeAnimation(*slot.model, options.animName, error)) chosen = true;
    if (!chosen) {
      std::fprintf(stderr, "dravik-render: --anim-name %s: %s\n", options.animName.c_str(),
                   error.empty() ? "no model was loaded" : error.c_str());
      return false;
    }
  }
  if (options.shadows == "off") viewer.state().shadowMode = dravik::ShadowOff;
  if (options.shadows == "normal") viewer.state().shadowMode = dravik::ShadowNormal;
  if (options.shadows == "debug") viewer.state().shadowMode = dravik::ShadowDebug;
  if (!options.specular.empty()) viewer.state().specularOn = options.specular == "on" ? 1 : 0;
  if (!options.lightPath.empty())
    viewer.state().lightPath = dravik::lightPathFromName(options.lightPath);
  if (options.meshMode == "normal") viewer.state().meshRenderMode = dravik::MeshNormal;
  if (options.meshMode == "wireframe") viewer.state().meshRenderMode = dravik::MeshWireframeOverlay;
  if (options.meshMode == "analyzer") viewer.state().meshRenderMode = dravik::MeshAnalyzer;
  // The skeleton switch shows both the highlighted joints and the camera markers; without
  // --skeleton no joint is highlighted, so only the markers appear.
  if (options.skeleton || options.cameraMarkers) viewer.state().showSkeleton = true;
  if (options.skeleton)
    for (dravik::ModelSlot& slot : viewer.scene().modelSlots)
      if (slot.model)
        for (int j = 0; j < slot.model->jointCount(); ++j) slot.model->setJointHighlighted(j, 1);
  return running;
}

// Turns the main loop --frames times, the clock stepping evenly up to --time.
void runFrames(dravik::Viewer& viewer, dravik::HeadlessPlatform& platform,
               const Options& options, bool running) {
  for (int k = 1; running && k <= options.frames; ++k) {
    double t = options.time * k / options.frames;
    platform.setCounter(static_cast<int64_t>(std::llround(t * kTicksPerSecond)));
    running = viewer.runFrame();
  }
}

// Writes the pixels read back from the last frame; returns the exit status.
int savePicture(const std::filesystem::path& out, const Options& options,
                const std::vector<unsigned char>& pixels) {
  if (pixels.empty()) {
    std::fprintf(stderr, "dravik-render: no frame was drawn\n");
    return 1;
  }
  if (!dravik::writePng(out.string(), options.width, options.height, 3, pixels.data())) {
    std::fprintf(stderr, "dravik-render: cannot write %s\n", out.string().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const std::optional<int> status = parseCommandLine(argc, argv, options)) return *status;

  const std::filesystem::path out = std::filesystem::absolute(options.out);
  if (!outputWritable(out)) return 2;
  const dravik::StartPlan plan = dravik::planStart(options.start);
  if (!planDrawable(plan, options)) return 1;
  if (!chooseSceneFolder(plan, options)) return 1;

  int swaps = 0;
  dravik::HeadlessPlatform platform;
  setUpPlatform(platform, options, swaps);
  dravik::Viewer viewer(platform);
  const bool running = startViewer(viewer, plan, options);
  if (!platform.hasContext()) {
    std::fprintf(stderr, "dravik-render: no OpenGL context could be made: %s\n",
                 platform.contextError().c_str());
    viewer.shutdown();
    return 1;
  }
  // A model named on the command line that could not be read (the box above said why) leaves
  // nothing to draw: no picture is better than an empty one passed off as it.
  const dravik::Model* model = viewer.scene().model(0);
  if (plan.kind == dravik::StartPlan::SingleModel &&
      !(model && model->hasMeshArrays())) {
    std::fprintf(stderr, "dravik-render: nothing to draw, no picture written\n");
    viewer.shutdown();
    return 1;
  }
  runFrames(viewer, platform, options, running);
  std::vector<unsigned char> pixels;
  if (swaps > 0) pixels = dravik::readFramePixels(options.width, options.height);
  viewer.shutdown();
  return savePicture(out, options, pixels);
}
