/*
 * Reads a scene file into SceneSettings and prints the settings as JSON. runSceneInfo does the
 * reading and printing, and sceneToJson builds the document from the lights, the model slots and
 * the single settings. sceneToJson takes only the settings and does no input or output, so it can
 * also be called on its own.
 */
#include "tools/info_scene.h"

#include <charconv>
#include <cstdio>
#include <iostream>

#include "scene/scene.h"
#include "tools/json_values.h"

namespace dravik {

namespace {

// Keeps an unset name (null) apart from one that is set but empty ("").
Json optionalString(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json lightToJson(const Light& light) {
  // Every element is a pair that starts with a string, so the JSON library builds an object; one
  // element of another shape would turn the whole list into an array. The counts 4 and 9 must
  // match the lengths of the arrays in Light, since jsonFloats gets a bare pointer and cannot
  // check them.
  return {
      {"position", jsonFloats(light.position, 4)},
      {"ambient", jsonFloats(light.ambient, 4)},
      {"diffuse", jsonFloats(light.diffuse, 4)},
      {"specular", jsonFloats(light.specular, 4)},
      {"cubeMap", light.cubeMap},
      {"nearRadius", jsonNumber(light.nearRadius)},
      {"farRadius", jsonNumber(light.farRadius)},
      {"boneName", optionalString(light.boneName)},
      {"boneModel", light.boneModel},
      {"boneOffset", jsonVec3(light.boneOffset)},
      {"orientation", jsonFloats(light.orientation, 9)},
  };
}

}  // namespace

Json sceneToJson(const SceneSettings& scene) {
  Json lights = Json::array();
  for (int i = 0; i < scene.lightCount(); ++i) lights.push_back(lightToJson(scene.lights[i]));
  Json models = Json::array();
  for (const ModelSlot& slot : scene.modelSlots) {
    // An object for the same reason as in lightToJson. Unset files print as null, so the slot
    // keeps its place in the list.
    models.push_back({
        {"file", optionalString(slot.file)},
        {"anim", optionalString(slot.animationFile)},
        {"position", jsonVec3(slot.position)},
        {"angle", jsonNumber(slot.angle)},
    });
  }
  // The JSON type keeps insertion order, so the order of these assignments is the order of the
  // printed keys.
  Json out = Json::object();
  out["fullscreen"] = scene.fullscreen;
  out["fullscreenWidth"] = scene.fullscreenWidth;
  out["fullscreenHeight"] = scene.fullscreenHeight;
  out["fullscreenRefresh"] = scene.fullscreenRefresh;
  out["displayLights"] = scene.displayLights;
  out["basePath"] = scene.basePath;
  out["camAnimName"] = optionalString(scene.camAnimName);
  out["camJointName"] = optionalString(scene.camJointName);
  out["camPos"] = jsonVec3(scene.camPos);
  out["backgroundColor"] = jsonFloats(scene.backgroundColor, 4);
  out["ambientColor"] = jsonFloats(scene.ambientColor, 4);
  out["lights"] = std::move(lights);
  out["models"] = std::move(models);
  return out;
}

int runSceneInfo(const std::string& path, Log& log) {
  SceneSettings scene;
  // Stands in for the viewer's message box. The second argument is dropped, and the text goes to
  // standard error so that it cannot mix with the JSON.
  auto box = [](const std::string& text, const std::string&) { std::cerr << text << '\n'; };
  if (!readSceneFile(path, scene, log, box).ok()) {
    std::cerr << "dravik-info: cannot open scene file " << path << '\n';
    return 1;
  }
  // Names are bytes from the file; bytes that are not UTF-8 print as U+FFFD.
  std::cout << sceneToJson(scene).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  return 0;
}

}  // namespace dravik
