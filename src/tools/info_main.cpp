// dravik-info: prints what the viewer reads from a model, a scene file or a camera animation, as
// JSON.
//
//   dravik-info MODEL [--base DIR] [--anim FILE] [--time SECONDS]
//   dravik-info --scene FILE
//   dravik-info --camera FILE --time T1[,T2,...] [--joint NAME] [--base DIR]
//   dravik-info --materials BASE
//
// The debug log goes to debuglog.txt in the working directory, emptied first, as the viewer's.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/log.h"
#include "tools/info_camera.h"
#include "tools/info_materials.h"
#include "tools/info_model.h"
#include "tools/info_scene.h"

int main(int argc, char** argv) {
  CLI::App app{"Prints what Dravik reads from a model, a scene file or a camera animation, as JSON."};
  app.name("dravik-info");

  dravik::ModelInfoRequest model;
  dravik::CameraInfoRequest camera;
  std::optional<std::string> anim;
  std::string scenePath;
  std::vector<double> times;

  auto* modelOption = app.add_option("MODEL", model.modelFile, "model file to load");
  auto* baseOption = app.add_option("--base", model.baseDir, "base path of the game data");
  auto* animOption = app.add_option("--anim", anim, "animation file to load with the model");
  std::optional<std::string> animName;
  auto* animNameOption = app.add_option(
      "--anim-name", animName, "a glTF model's own animation to pose, by name or number (from 0)");
  auto* timeOption =
      app.add_option("--time", times,
                     "animation time in seconds; with --camera, times separated by commas")
          ->delimiter(',')
          ->allow_extra_args(false);  // the value after it may be the MODEL
  auto* sceneOption = app.add_option("--scene", scenePath, "scene file to read instead of a model");
  auto* cameraOption =
      app.add_option("--camera", camera.cameraFile, "camera animation to sample instead of a model");
  std::string materialsBase;
  auto* materialsOption = app.add_option(
      "--materials", materialsBase, "game data folder whose material table to print instead");
  auto* jointOption =
      app.add_option("--joint", camera.joint, "camera joint that overrides the selected camera");
  for (auto* option : {modelOption, baseOption, animOption, timeOption})
    option->excludes(sceneOption);
  for (auto* option : {modelOption, animOption, sceneOption}) option->excludes(cameraOption);
  for (auto* option : {modelOption, baseOption, animOption, timeOption, sceneOption, cameraOption})
    option->excludes(materialsOption);
  animOption->needs(modelOption);
  animNameOption->needs(modelOption);
  animNameOption->excludes(animOption);
  jointOption->needs(cameraOption);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help prints and succeeds; every usage error exits with 2.
    return app.exit(error) == 0 ? 0 : 2;
  }
  if (!*modelOption && !*sceneOption && !*cameraOption && !*materialsOption) {
    std::cerr << "dravik-info: give a MODEL file, --scene FILE, --camera FILE or --materials BASE\n"
              << app.help();
    return 2;
  }
  if (*baseOption && !*modelOption && !*cameraOption) {
    std::cerr << "dravik-info: --base needs a MODEL file or --camera FILE\n";
    return 2;
  }
  if (*cameraOption && times.empty()) {
    std::cerr << "dravik-info: --camera needs --time T1[,T2,...]\n";
    return 2;
  }
  if (*modelOption && times.size() > 1) {
    std::cerr << "dravik-info: a model is posed at one --time\n";
    return 2;
  }

  dravik::LogFile log;  // debuglog.txt in the working directory
  log.open();
  if (*sceneOption) return dravik::runSceneInfo(scenePath, log);
  if (*materialsOption) return dravik::runMaterialsInfo(materialsBase, log);
  if (*cameraOption) {
    camera.baseDir = model.baseDir;
    camera.times = times;
    return dravik::runCameraInfo(camera, log);
  }
  model.animFile = anim;
  if (!times.empty()) model.time = times.front();
  model.timeGiven = !times.empty();
  model.animName = animName;
  return dravik::runModelInfo(model, log);
}
