/*
 * Runs the export from start to end: it finds the model in focus, asks for a target path, hands
 * model and animation to GltfExporter, then reports the outcome. Failures while exporting and
 * successes go to both the model's log and a message box.
 */
#include "ui/export_action.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "export/gltf_export.h"
#include "model/model.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

namespace {

constexpr const char* kTitle = "Export glTF";

bool hasGltfExtension(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".glb" || extension == ".gltf";
}

}  // namespace

bool exportModelInFocusAction(LoadTargets& targets) {
  SceneSettings& scene = targets.scene;
  const int slot = targets.state.focusModel;
  Model* model = slotModel(scene, slot);
  // Everything below dereferences fileName and indexes modelSlots with this slot, so both must be
  // ruled out here.
  if (!model || !model->fileName) {
    targets.platform.messageBox("There is no model in focus to export.", kTitle);
    return false;
  }
  const std::filesystem::path source(*model->fileName);
  FileChooserRequest request;
  request.title = kTitle;
  request.folder = source.parent_path().string();
  request.filters = {"glTF binary|*.glb", "glTF with its files beside it|*.gltf"};
  request.save = true;
  targets.state.chooserShown = true;
  const std::optional<std::string> chosen = targets.platform.chooseFile(request);
  if (!chosen || chosen->empty()) return false;
  std::filesystem::path out(*chosen);
  // Appends instead of replacing the extension, so "robot.v2" becomes "robot.v2.glb" and keeps its
  // ".v2".
  if (!hasGltfExtension(out)) out += ".glb";

  GltfModelInput input;
  input.model = model;
  input.name = source.stem().string();
  const ModelSlot& modelSlot = scene.modelSlots[static_cast<size_t>(slot)];
  // Without a slot animation the list stays empty and the model is exported alone.
  if (modelSlot.animationFile && !modelSlot.animationFile->empty())
    input.animations.push_back(*modelSlot.animationFile);
  GltfExporter exporter;
  std::string error;
  // The order matters: a negative result from addModel skips write, and error then holds the
  // message of whichever step failed.
  if (exporter.addModel(input, error) < 0 || !exporter.write(out.string(), error)) {
    model->environment().log().text("Export of " + *model->fileName + " failed: " + error + "\n");
    targets.platform.messageBox("Could not export " + *model->fileName + ":\n" + error, kTitle);
    return false;
  }
  std::string text = "Exported " + *model->fileName + " to " + out.string() + ".";
  // Each exporter note gets its own line below the success message.
  for (const std::string& note : exporter.notes()) text += "\n" + note;
  model->environment().log().text(text + "\n");
  targets.platform.messageBox(text, kTitle);
  return true;
}

}  // namespace dravik
