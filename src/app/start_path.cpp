#include "app/start_path.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/paths.h"

namespace dravik {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

StartPlan failure(std::string text) {
  StartPlan plan;
  plan.kind = StartPlan::Error;
  plan.error = std::move(text);
  return plan;
}

std::string absoluteName(const fs::path& path) {
  std::error_code ignored;
  return fs::absolute(path, ignored).lexically_normal().string();
}

const char* kHowToOpen =
    "Give a scene folder, a scene.txt or a model file (.md5mesh, .obj, .ase, .lwo).";

}  // namespace

bool isModelFile(const std::string& path) {
  const std::string ext = lowerExtension(path);
  return ext == ".md5mesh" || ext == ".obj" || ext == ".ase" || ext == ".lwo";
}

StartPlan planStart(const StartOptions& options) {
  if (options.path.empty()) {
    if (!options.animation.empty() || !options.basePath.empty())
      return failure("--anim and --base need a model file.\n" + std::string(kHowToOpen));
    return {};
  }
  std::error_code error;
  const fs::path path(options.path);
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) return failure("Cannot find " + options.path + ".");

  StartPlan plan;
  if (fs::is_directory(status)) {
    if (!fs::is_regular_file(path / "scene.txt", error))
      return failure("No scene.txt in the folder " + options.path + ".\n" + kHowToOpen);
    plan.kind = StartPlan::SceneFile;
    plan.sceneFolder = absoluteName(path);
    plan.sceneFile = absoluteName(path / "scene.txt");
  } else if (isModelFile(options.path)) {
    if (!fs::is_regular_file(status)) return failure(options.path + " is not a file.");
    plan.kind = StartPlan::SingleModel;
    plan.model = absoluteName(path);
    if (!options.animation.empty()) {
      if (!fs::is_regular_file(options.animation, error))
        return failure("Cannot find the animation " + options.animation + ".");
      plan.animation = absoluteName(options.animation);
    } else if (lowerExtension(options.path) == ".md5mesh") {
      // An animation with the mesh's own name beside it plays by itself.
      const std::string beside =
          resolvePath((path.parent_path() / path.stem()).string() + ".md5anim");
      if (!beside.empty()) plan.animation = absoluteName(beside);
    }
    plan.basePath = options.basePath.empty() ? absoluteName(path.parent_path())
                                             : absoluteName(options.basePath);
    if (plan.basePath.empty() || plan.basePath.back() != '/') plan.basePath += '/';
  } else if (lowerExtension(options.path) == ".txt") {
    plan.kind = StartPlan::SceneFile;
    plan.sceneFile = absoluteName(path);
    plan.sceneFolder = fs::path(plan.sceneFile).parent_path().string();
  } else {
    return failure("Dravik cannot open " + options.path + ": unknown file type.\n" + kHowToOpen);
  }
  if (plan.kind != StartPlan::SingleModel && (!options.animation.empty() || !options.basePath.empty()))
    return failure("--anim and --base need a model file.\n" + std::string(kHowToOpen));
  return plan;
}

void buildModelScene(SceneSettings& scene, const StartPlan& plan) {
  scene.basePath = plan.basePath;
  scene.ambientColor[0] = scene.ambientColor[1] = scene.ambientColor[2] = 0.2f;
  scene.ambientColor[3] = 1;
  ModelSlot& slot = addModelSlot(scene);
  slot.file = plan.model;
  if (!plan.animation.empty()) slot.animationFile = plan.animation;
  Light light;
  setLightDefaults(light);
  scene.lights.push_back(light);
  scene.lightCount = int(scene.lights.size());
}

bool frameModel(ViewerState& state, SceneSettings& scene, const Model& model) {
  Vec3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
  bool any = false;
  for (int m = 0; m < model.meshCount && m < int(model.meshes.size()); ++m) {
    for (const Vertex& v : model.meshes[m].vertices) {
      low = {std::min(low.x, v.position.x), std::min(low.y, v.position.y),
             std::min(low.z, v.position.z)};
      high = {std::max(high.x, v.position.x), std::max(high.y, v.position.y),
              std::max(high.z, v.position.z)};
      any = true;
    }
  }
  if (!any) return false;
  const Vec3 centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
  const float dx = high.x - low.x, dy = high.y - low.y, dz = high.z - low.z;
  const float radius = std::max(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-3f);

  // The orbit camera looks along +y with z up; the vertical field of view is 45 degrees. At
  // this distance the bounding sphere fills about three quarters of the height.
  const float distance = 1.3f * radius / std::sin(22.5f * 3.14159265f / 180);
  state.cameraYaw = 0;
  state.cameraPitch = 0;
  state.cameraPanX = centre.x;
  state.cameraPanY = centre.z;
  state.cameraDistance = distance - centre.y;
  state.moveStep = std::max(0.9f * radius / 75, 1e-3f);

  if (!scene.lights.empty()) {
    Light& light = scene.lights[0];
    light.position[0] = centre.x;
    light.position[1] = centre.y - 2 * radius;
    light.position[2] = centre.z + 2 * radius;
    light.position[3] = 1;
    light.nearRadius = 4 * radius;
    light.farRadius = 8 * radius;
  }
  return true;
}

}  // namespace dravik
