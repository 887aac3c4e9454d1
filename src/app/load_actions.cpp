#include "app/load_actions.h"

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

}  // namespace dravik
