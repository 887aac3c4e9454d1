// dravik-convert: writes a model (with its animations) or a scene as glTF 2.0.
//
//   dravik-convert INPUT [--anim FILE]... [--camera FILE] [--base DIR] --out OUT.glb|OUT.gltf
//                  [--max-influences N]
//   dravik-convert --scene FILE --out OUT.glb|OUT.gltf
//
// Exit status: 0 when the file was written, 1 when nothing could be read or written, 2 on a
// usage error. The debug log goes to debuglog.txt in the working directory, as the viewer's.
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/log.h"
#include "tools/convert.h"

int main(int argc, char** argv) {
  CLI::App app{
      "Converts a model (MD5 mesh, OBJ, ASE or LWO, from disk or a game folder's archives) with "
      "its animations, or a scene file with its models and lights, to glTF 2.0: one .glb file, or "
      "a .gltf file with its .bin and images beside it."};
  app.name("dravik-convert");
  dravik::ConvertRequest request;
  auto* inputOption = app.add_option("INPUT", request.input, "model file to convert");
  app.add_option("--anim-name", request.animName,
                 "a glTF model's own animation to convert, by name or number (from 0); all by default");
  app.add_option("--anim", request.animations,
                 "animation to convert with the model, once per animation")
      ->allow_extra_args(false);
  auto* cameraOption =
      app.add_option("--camera", request.camera, "camera animation to convert as an animated camera");
  auto* baseOption = app.add_option("--base", request.baseDir, "base path of the game data");
  auto* sceneOption = app.add_option("--scene", request.scene, "scene file to convert instead of a model");
  app.add_option("--out", request.output, "the file to write, ending in .glb or .gltf")->required();
  app.add_option("--max-influences", request.maxInfluences,
                 "keep the N heaviest joints of each vertex (renormalised); all by default")
      ->check(CLI::Range(1, 1000));
  inputOption->excludes(sceneOption);
  baseOption->excludes(sceneOption);
  cameraOption->excludes(sceneOption);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;
  }
  if (request.input.empty() && request.scene.empty()) {
    std::cerr << "dravik-convert: give a model file or --scene FILE\n" << app.help();
    return 2;
  }
  if (!request.scene.empty() && !request.animations.empty()) {
    std::cerr << "dravik-convert: --anim goes with a model; a scene names its own animations\n";
    return 2;
  }
  if (!dravik::convertOutputKnown(request.output)) {
    std::cerr << "dravik-convert: --out must end in .glb or .gltf: " << request.output << "\n";
    return 2;
  }
  dravik::LogFile log;  // debuglog.txt in the working directory
  log.open();
  return dravik::runConvert(request, log);
}
