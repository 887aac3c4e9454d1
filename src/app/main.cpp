// The desktop viewer: dravik [PATH] [--anim FILE] [--base DIR]. Without PATH it opens the working
// folder's scene.txt; PATH may be a scene folder, a scene file, a model file, an animation beside
// its mesh or a game folder's archive.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/qt_platform.h"
#include "app/start_path.h"
#include "app/viewer.h"
#include "app/window_system_check.h"
#include "ui/viewer_panel.h"

int main(int argc, char** argv) {
  dravik::StartOptions options;
  CLI::App app{"Dravik: a viewer for animated 3D models.", "dravik"};
  app.set_version_flag("--version", "dravik " DRAVIK_VERSION);
  app.add_option("PATH", options.path,
                 "Scene folder, scene.txt, or model file (.md5mesh, .obj, .ase, .lwo, .gltf, .glb); an "
                 ".md5anim opens the mesh of its name beside it, a .pk4 the model chooser in its "
                 "game folder; default: scene.txt of the working folder");
  app.add_option("--anim", options.animation, "Animation for the model (.md5anim)");
  app.add_option("--base", options.basePath,
                 "Base path for the model's textures; default: the nearest folder above the "
                 "model that holds the folders its materials name, else the model's own folder");
  app.footer(
      "The debug log debuglog.txt is written beside the scene; for a single model, or where "
      "there is no scene, into $XDG_STATE_HOME/dravik/ (~/.local/state/dravik/ by default).");
  CLI11_PARSE(app, argc, argv);

  const dravik::StartPlan plan = dravik::planStart(options);
  if (plan.kind == dravik::StartPlan::Error) std::fprintf(stderr, "%s\n", plan.error.c_str());
  // Qt aborts when it finds no display; say what is missing and end instead.
  if (const std::string missing = dravik::missingDisplay(); !missing.empty()) {
    std::fprintf(stderr, "%s\n", missing.c_str());
    return 1;
  }
  dravik::QtPlatform platform;
  dravik::Viewer viewer(platform);
  platform.setPanelFactory(
      [&](QWidget* parent) { return dravik::makeViewerPanel(viewer, platform, parent); });
  viewer.setStartPlan(plan);
  return viewer.run();
}
