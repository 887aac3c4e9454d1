#include "tools/info_scene.h"

#include <charconv>
#include <cstdio>
#include <iostream>

#include "scene/scene.h"

namespace dravik {

namespace {

using json = nlohmann::ordered_json;

// A float as the double nearest to its shortest decimal form, so 0.1f prints as 0.1 and reads
// back as the same float. NaN and infinities have no JSON form and print as null.
json number(float value) {
  char text[32];
  auto written = std::to_chars(text, text + sizeof text, value);
  double shortest = value;
  std::from_chars(text, written.ptr, shortest);
  return shortest;
}

json floats(const float* values, int count) {
  json array = json::array();
  for (int i = 0; i < count; ++i) array.push_back(number(values[i]));
  return array;
}

json vec3(const Vec3& v) { return json::array({number(v.x), number(v.y), number(v.z)}); }

json optionalString(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

json lightToJson(const Light& light) {
  return {
      {"position", floats(light.position, 4)},
      {"ambient", floats(light.ambient, 4)},
      {"diffuse", floats(light.diffuse, 4)},
      {"specular", floats(light.specular, 4)},
      {"cubeMap", light.cubeMap},
      {"nearRadius", number(light.nearRadius)},
      {"farRadius", number(light.farRadius)},
      {"boneName", optionalString(light.boneName)},
      {"boneModel", light.boneModel},
      {"boneOffset", vec3(light.boneOffset)},
      {"orientation", floats(light.orientation, 9)},
  };
}

}  // namespace

json sceneToJson(const SceneSettings& scene) {
  json lights = json::array();
  for (int i = 0; i < scene.lightCount; ++i) lights.push_back(lightToJson(scene.lights[i]));
  json models = json::array();
  for (int i = 0; i < scene.modelCount; ++i) {
    models.push_back({
        {"file", optionalString(scene.modelFiles[i])},
        {"anim", optionalString(scene.modelAnimFiles[i])},
        {"position", vec3(scene.modelPositions[i])},
        {"angle", number(scene.modelAngles[i])},
    });
  }
  json out = json::object();
  out["fullscreen"] = scene.fullscreen;
  out["fullscreenWidth"] = scene.fullscreenWidth;
  out["fullscreenHeight"] = scene.fullscreenHeight;
  out["fullscreenRefresh"] = scene.fullscreenRefresh;
  out["displayLights"] = scene.displayLights;
  out["basePath"] = scene.basePath;
  out["camAnimName"] = optionalString(scene.camAnimName);
  out["camJointName"] = optionalString(scene.camJointName);
  out["camPos"] = vec3(scene.camPos);
  out["backgroundColor"] = floats(scene.backgroundColor, 4);
  out["ambientColor"] = floats(scene.ambientColor, 4);
  out["lights"] = std::move(lights);
  out["models"] = std::move(models);
  return out;
}

int runSceneInfo(const std::string& path) {
  SceneSettings scene;
  auto box = [](const std::string& text, const std::string&) { std::cerr << text << '\n'; };
  if (!readSceneFile(path, scene, box)) {
    std::cerr << "dravik-info: cannot open scene file " << path << '\n';
    return 1;
  }
  // Names are bytes from the file; bytes that are not UTF-8 print as U+FFFD.
  std::cout << sceneToJson(scene).dump(2, ' ', false, json::error_handler_t::replace) << '\n';
  return 0;
}

}  // namespace dravik
