#include "app/load_actions.h"

#include <GL/gl.h>

#include <algorithm>
#include <memory>

#include "anim/camera.h"
#include "model/model.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

namespace {

const std::string& startFolder(const LoadTargets& targets, const std::optional<std::string>& path) {
  return path ? *path : targets.scene.basePath;
}

}  // namespace

std::optional<std::string> chooseFileFor(LoadTargets& targets, const std::string& title,
                                         const std::string& initialPath,
                                         const std::vector<std::string>& filters) {
  targets.state.chooserShown = true;
  FileChooserRequest request;
  request.title = title;
  request.folder = initialPath;
  request.filters = filters;
  return targets.platform.chooseFile(request);
}

Model* slotModel(SceneSettings& scene, int slot) {
  return scene.model(slot);
}

bool loadModelAction(LoadTargets& targets) {
  const int slot = targets.state.focusModel;
  Model* model = slotModel(targets.scene, slot);
  if (!model) return false;
  const std::optional<std::string> chosen =
      chooseFileFor(targets, "Load Model", startFolder(targets, targets.paths.model),
                    {"Models (*.MD5mesh, *.OBJ, *.ASE, *.LWO)|*.MD5mesh;*.obj;*.ase;*.lwo",
                     "*.*|*.*"});
  if (!chosen) return false;
  // The slot's animation goes with the old model: the new one stands in its bind pose.
  model->unload();
  model->readmeshfromfile(chosen->c_str());
  targets.scene.modelSlots[slot].file = *chosen;
  targets.scene.modelSlots[slot].animationFile.reset();
  targets.paths.model = *chosen;
  return true;
}

bool loadAnimationAction(LoadTargets& targets) {
  Model* model = slotModel(targets.scene, targets.state.focusModel);
  if (!model) return false;
  const std::optional<std::string> chosen =
      chooseFileFor(targets, "Load Animation", startFolder(targets, targets.paths.animation),
                    {"Animations (*.MD5anim)|*.MD5anim", "*.*|*.*"});
  if (!chosen) return false;
  model->unloadAnimation();
  model->loadAnimation(chosen->c_str());
  targets.paths.animation = *chosen;
  return true;
}

bool loadTextureAction(LoadTargets& targets, int mesh, int slot) {
  Model* model = slotModel(targets.scene, slot);
  if (!model) return false;
  const std::optional<std::string> chosen =
      chooseFileFor(targets, "Load Texture", startFolder(targets, targets.paths.texture),
                    {"Textures|*.tga;*.png;*.jpg;*.jpeg", "*.*|*.*"});
  if (!chosen) return false;
  model->loadMaterialTextures(chosen->c_str(), mesh);
  targets.paths.texture = *chosen;
  return true;
}

bool loadCameraAnimationAction(LoadTargets& targets, Model& camera) {
  const std::optional<std::string> chosen = chooseFileFor(
      targets, "Load Camera Animation", startFolder(targets, targets.paths.cameraAnimation),
      {"Animations (*.MD5anim)|*.MD5anim", "*.*|*.*"});
  if (chosen) {
    camera.unload();
    loadCameraAnimation(camera, chosen->c_str());
    targets.paths.cameraAnimation = *chosen;
    // The joint the view follows is looked up again in the new animation's skeleton.
    targets.state.camJointIndex = targets.scene.camJointName
                                      ? camera.findJoint(targets.scene.camJointName->c_str())
                                      : -1;
  }
  camera.setPlacement(Mat4::identity());
  targets.state.camAnimLoaded = true;
  targets.scene.camAnimName = chosen;
  return chosen.has_value();
}

int addModelSlotAction(LoadTargets& targets, ModelEnvironment& environment) {
  ModelSlot& slot = addModelSlot(targets.scene);
  slot.model = std::make_unique<Model>(environment);
  targets.state.focusModel = targets.scene.modelCount() - 1;
  return targets.state.focusModel;
}

bool removeModelSlotAction(LoadTargets& targets) {
  SceneSettings& scene = targets.scene;
  const int slot = targets.state.focusModel;
  if (slot < 0 || slot >= scene.modelCount()) return false;
  if (Model* model = scene.model(slot)) {
    model->unloadAnimation();
    model->unload();
  }
  removeModelSlot(scene, slot);
  if (targets.state.focusModel >= scene.modelCount())
    targets.state.focusModel = scene.modelCount() - 1;
  return true;
}

int addLightAction(LoadTargets& targets) {
  SceneSettings& scene = targets.scene;
  Light& light = scene.lights.emplace_back();
  setLightDefaults(light);
  scene.lightCount = static_cast<int>(scene.lights.size());
  targets.state.selectedLight = scene.lightCount - 1;
  return targets.state.selectedLight;
}

bool removeLightAction(LoadTargets& targets) {
  SceneSettings& scene = targets.scene;
  const int light = targets.state.selectedLight;
  if (light < 0 || light >= static_cast<int>(scene.lights.size())) return false;
  scene.lights.erase(scene.lights.begin() + light);
  scene.lightCount = static_cast<int>(scene.lights.size());
  if (targets.state.selectedLight >= scene.lightCount)
    targets.state.selectedLight = scene.lightCount - 1;
  return true;
}

uint32_t packChooserColor(const float* rgb) {
  uint32_t packed = 0;
  for (int i = 0; i < 3; ++i) {
    float c = rgb[i] < 0 ? 0 : (rgb[i] > 1 ? 1 : rgb[i]);
    packed = (packed << 8) | static_cast<uint32_t>(c * 255.0f);
  }
  return packed;
}

void unpackChooserColor(uint32_t packed, float* rgb) {
  for (int i = 0; i < 3; ++i)
    rgb[i] = static_cast<float>((packed >> (16 - 8 * i)) & 0xFF) / 255.0f;
}

bool chooseColorFor(LoadTargets& targets, float* rgb) {
  uint32_t custom[16];
  std::copy(targets.paths.customColors.begin(), targets.paths.customColors.end(), custom);
  const std::optional<uint32_t> chosen =
      targets.platform.chooseColor(packChooserColor(rgb), custom);
  std::copy(custom, custom + 16, targets.paths.customColors.begin());
  if (chosen) unpackChooserColor(*chosen, rgb);
  targets.state.chooserShown = true;
  return chosen.has_value();
}

bool chooseColorAction(LoadTargets& targets, ColorChoice which) {
  SceneSettings& scene = targets.scene;
  const int light = targets.state.selectedLight;
  const bool lightSelected = light >= 0 && light < static_cast<int>(scene.lights.size());
  switch (which) {
    case ColorChoice::LightDiffuse:
      return lightSelected && chooseColorFor(targets, scene.lights[light].diffuse);
    case ColorChoice::LightSpecular:
      return lightSelected && chooseColorFor(targets, scene.lights[light].specular);
    case ColorChoice::Ambient:
      return chooseColorFor(targets, scene.ambientColor);
    case ColorChoice::Background: {
      const bool chosen = chooseColorFor(targets, scene.backgroundColor);
      if (targets.platform.hasGlContext()) {
        const float* c = scene.backgroundColor;
        glClearColor(c[0], c[1], c[2], c[3]);
      }
      return chosen;
    }
  }
  return false;
}

}  // namespace dravik
