// The parts of SceneSettings that destroy or replace loaded models. Kept apart so that only this
// file needs the full Model type; the reader itself knows nothing of models.
#include <new>

#include "model/model.h"
#include "scene/scene.h"

namespace dravik {

ModelSlot::ModelSlot() = default;
ModelSlot::~ModelSlot() = default;
ModelSlot::ModelSlot(ModelSlot&&) noexcept = default;
ModelSlot& ModelSlot::operator=(ModelSlot&&) noexcept = default;

SceneSettings::SceneSettings() = default;
SceneSettings::~SceneSettings() = default;
SceneSettings::SceneSettings(SceneSettings&&) noexcept = default;
SceneSettings& SceneSettings::operator=(SceneSettings&&) noexcept = default;

bool resetModelSlots(SceneSettings& scene, int count) {
  scene.modelSlots.clear();
  if (count <= 0) return true;
  try {
    scene.modelSlots.resize(count);
  } catch (const std::bad_alloc&) {
    scene.modelSlots.clear();
    return false;
  }
  return true;
}

ModelSlot& addModelSlot(SceneSettings& scene) { return scene.modelSlots.emplace_back(); }

bool removeModelSlot(SceneSettings& scene, int slot) {
  if (slot < 0 || slot >= scene.modelCount()) return false;
  scene.modelSlots.erase(scene.modelSlots.begin() + slot);
  return true;
}

}  // namespace dravik
