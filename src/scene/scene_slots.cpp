// The parts of SceneSettings that destroy or replace loaded models. Kept apart so that only this
// file needs the full Model type; the reader itself knows nothing of models.
#include <new>

#include "model/model.h"
#include "scene/scene.h"

namespace dravik {

SceneSettings::SceneSettings() = default;
SceneSettings::~SceneSettings() = default;
SceneSettings::SceneSettings(SceneSettings&&) noexcept = default;
SceneSettings& SceneSettings::operator=(SceneSettings&&) noexcept = default;

bool resetModelSlots(SceneSettings& scene, int count) {
  scene.modelFiles.clear();
  scene.modelAnimFiles.clear();
  scene.modelPositions.clear();
  scene.modelAngles.clear();
  scene.models.clear();
  scene.modelCount = 0;
  if (count <= 0) return true;
  try {
    scene.modelFiles.resize(count);
    scene.modelAnimFiles.resize(count);
    scene.modelPositions.resize(count);
    scene.modelAngles.resize(count);
    scene.models.resize(count);
  } catch (const std::bad_alloc&) {
    resetModelSlots(scene, 0);
    return false;
  }
  scene.modelCount = count;
  return true;
}

}  // namespace dravik
