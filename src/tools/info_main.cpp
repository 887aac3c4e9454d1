// dravik-info: prints what the viewer reads from a model or a scene file, as JSON.
//
//   dravik-info MODEL [--base DIR] [--anim FILE] [--time SECONDS]
//   dravik-info --scene FILE
//
// The debug log goes to debuglog.txt in the working directory, emptied first, as the viewer's.
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "base/log.h"
#include "tools/info_model.h"
#include "tools/info_scene.h"

int main(int argc, char** argv) {
  CLI::App app{"Prints what Dravik reads from a model or a scene file, as JSON."};
  app.name("dravik-info");

  dravik::ModelInfoRequest model;
  std::optional<std::string> anim;
  std::string scenePath;

  auto* modelOption = app.add_option("MODEL", model.modelFile, "model file to load");
  auto* baseOption = app.add_option("--base", model.baseDir, "base path of the game data");
  auto* animOption = app.add_option("--anim", anim, "animation file to load with the model");
  auto* timeOption = app.add_option("--time", model.time, "animation time in seconds");
  auto* sceneOption = app.add_option("--scene", scenePath, "scene file to read instead of a model");
  for (auto* option : {modelOption, baseOption, animOption, timeOption})
    option->excludes(sceneOption);
  baseOption->needs(modelOption);
  animOption->needs(modelOption);
  timeOption->needs(modelOption);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help prints and succeeds; every usage error exits with 2.
    return app.exit(error) == 0 ? 0 : 2;
  }
  if (!*modelOption && !*sceneOption) {
    std::cerr << "dravik-info: give a MODEL file or --scene FILE\n" << app.help();
    return 2;
  }

  dravik::openLog();
  if (*sceneOption) return dravik::runSceneInfo(scenePath);
  model.animFile = anim;
  return dravik::runModelInfo(model);
}
