// The scene description: what the viewer shows, read once from scene.txt at start-up.
//
// SceneSettings holds the base path, display settings, colours, the camera animation, the lights
// and the model slots. readSceneFile fills it from a scene file; the control panel later adds and
// removes lights and slots in the same record. Problems go to the debug log, and the one message
// box of the reader (the untouched placeholder base path) goes to a callback so this unit needs no
// window system.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/math.h"  // Vec3 only

namespace dravik {

class Log;
class Model;

// One light of the scene.
struct Light {
  float position[4] = {0, 0, 0, 0};
  float ambient[4] = {0, 0, 0, 0};  // never set from the file
  float diffuse[4] = {1, 1, 1, 1};
  float specular[4] = {1, 1, 1, 1};
  int cubeMap = 0;  // drawn by the cube-map light pass, with the renderer's light cube maps
  float orientation[9] = {1, 0, 0, 0, 0, 1, 0, 1, 0};  // three columns of a 3 x 3 matrix
  float nearRadius = 20;
  float farRadius = 100;
  std::optional<std::string> boneName;  // joint that carries the light
  int boneModel = 0;                    // model slot of that joint
  Vec3 boneOffset;                      // offset in the joint's space
};

// Gives a light exactly the initial values above.
void setLightDefaults(Light& light);

// One model slot of the scene: what the scene file (or the panel) names for it, where it stands,
// and the model loaded into it (none until start-up or the panel loads one).
struct ModelSlot {
  std::optional<std::string> file;
  std::optional<std::string> animationFile;
  Vec3 position;
  float angle = 0;  // degrees about z
  std::unique_ptr<Model> model;

  ModelSlot();
  ~ModelSlot();
  ModelSlot(ModelSlot&&) noexcept;
  ModelSlot& operator=(ModelSlot&&) noexcept;
};

// The scene record.
struct SceneSettings {
  int fullscreen = 0;
  int fullscreenWidth = 800;
  int fullscreenHeight = 600;
  int fullscreenRefresh = 140;
  int displayLights = 1;  // draw a marker at every light
  std::string basePath;   // after reading: empty, or ends in '\\' or '/'
  // The folder the file's relative names (models, animations, basePath, data/) are found in:
  // the scene file's folder as the path rules found it; empty for the working directory.
  std::string sceneFolder;
  std::optional<std::string> camAnimName;
  std::optional<std::string> camJointName;
  Vec3 camPos;
  float backgroundColor[4] = {0, 0, 0, 0};
  float ambientColor[4] = {0.1f, 0.1f, 0.1f, 1};

  std::vector<Light> lights;
  int lightCount() const { return static_cast<int>(lights.size()); }

  std::vector<ModelSlot> modelSlots;
  int modelCount() const { return static_cast<int>(modelSlots.size()); }
  // The model in the slot, or null when the slot is empty or does not exist.
  Model* model(int slot) {
    return slot >= 0 && slot < modelCount() ? modelSlots[slot].model.get() : nullptr;
  }
  const Model* model(int slot) const {
    return slot >= 0 && slot < modelCount() ? modelSlots[slot].model.get() : nullptr;
  }

  SceneSettings();
  ~SceneSettings();
  SceneSettings(SceneSettings&&) noexcept;
  SceneSettings& operator=(SceneSettings&&) noexcept;
};

// Replaces every model slot by `count` empty ones (no file, no animation, at the origin,
// angle 0, no model). Returns false, leaving no slots, when they cannot be allocated.
bool resetModelSlots(SceneSettings& scene, int count);

// Appends an empty slot (no file, at the origin, angle 0) and returns it.
ModelSlot& addModelSlot(SceneSettings& scene);

// Removes the slot and its model; later slots move down by one. False when there is no such slot.
bool removeModelSlot(SceneSettings& scene, int slot);

// Shows a message box with an OK button: text, then title.
using SceneMessageBox = std::function<void(const std::string& text, const std::string& title)>;

// Reads a scene file into `scene` (normally a fresh record) and sets its sceneFolder to the
// file's folder. A missing file is named in `log` and leaves the record as it was. `messageBox`
// may be empty: then no box is shown. Fails (notFound) only when the file could not be opened.
Result<> readSceneFile(const std::string& path, SceneSettings& scene, Log& log,
                       const SceneMessageBox& messageBox = {});

// The same reader over a scene file's contents held in memory.
void readSceneText(std::string_view text, SceneSettings& scene, Log& log,
                   const SceneMessageBox& messageBox = {});

// Text and title of the box shown when the base path is still the placeholder.
inline constexpr const char* kBasePathReminderText =
    "Don't forget to edit the basepath in scene.txt.";
inline constexpr const char* kBasePathReminderTitle = "Dravik Startup";

}  // namespace dravik
