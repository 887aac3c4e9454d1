/*
 * Loads either one model or a whole scene file and gathers the result in a GltfExporter, which is
 * written once at the very end. runConvert settles and tests the output path, then hands a scene
 * to convertScene or carries on with the single model; both routes share loadForExport, printNotes
 * and writeOut. In a scene the models go in before the lights, because a light bound to a joint
 * needs the node its model was given. Failures are reported on standard error and give exit status
 * 1, except that a scene slot whose model cannot be loaded is skipped.
 */
#include "tools/convert.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <memory>

#include "anim/animation_reader.h"
#include "app/controls.h"
#include "app/start_path.h"
#include "base/paths.h"
#include "export/gltf_export.h"
#include "model/model.h"
#include "model/node_tree.h"
#include "scene/scene.h"
#include "tools/tool_common.h"

namespace dravik {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void printNotes(const GltfExporter& exporter) {
  for (const std::string& note : exporter.notes()) std::cout << note << "\n";
}

bool writeOut(GltfExporter& exporter, const std::string& output) {
  std::string error;
  if (!exporter.write(output, error)) {
    std::cerr << "dravik-convert: " << error << "\n";
    return false;
  }
  std::cout << "wrote " << output << "\n";
  return true;
}

// Loads a model file as the viewer loads one: as named, then under the base path, then in the
// base folder's archives. Textures are read but not uploaded.
bool loadForExport(Model& model, const std::string& file, std::string& error) {
  const Result<> loaded = loadModel(model, file.c_str(), nullptr);
  if (!loaded.ok()) {
    error = file + ": " + (loaded.message.empty() ? "cannot be read" : loaded.message);
    return false;
  }
  // A file can load without yielding mesh arrays; it is refused here so that neither caller passes
  // an empty model to the exporter.
  if (!model.hasMeshArrays()) {
    error = file + ": holds no meshes";
    return false;
  }
  return true;
}

int convertScene(const ConvertRequest& request, const std::string& output, Log& log) {
  SceneSettings scene;
  const fs::path scenePath = fs::absolute(request.scene);
  std::error_code missing;
  if (!fs::is_regular_file(scenePath, missing)) {
    std::cerr << "dravik-convert: cannot find the scene " << request.scene << "\n";
    return 1;
  }
  // The scene's names are relative to its folder (the reader sets it), as in the viewer.
  readSceneFile(scenePath.string(), scene, log,
                [](const std::string& text, const std::string&) {
                  std::cerr << "dravik-convert: " << text << "\n";
                });
  ModelEnvironment env(log);
  // These two come from the scene file, so the environment can only be filled after readSceneFile
  // and before the first Model is built from it.
  env.basePath = scene.basePath;
  env.sceneFolder = scene.sceneFolder;
  GltfOptions options;
  options.maxInfluences = request.maxInfluences;
  GltfExporter exporter(options);
  // Exporter node of each slot, by slot number. Slots without a file or with a failed load keep
  // -1, which the light loop reads as "no model here".
  std::vector<int> slotNodes(scene.modelSlots.size(), -1);
  int written = 0;
  for (size_t s = 0; s < scene.modelSlots.size(); ++s) {
    ModelSlot& slot = scene.modelSlots[s];
    if (!slot.file) continue;
    // The slot owns the model, so the raw pointer given to the exporter below stays valid until
    // the scene goes out of scope, after writeOut.
    slot.model = std::make_unique<Model>(env);
    std::string error;
    if (!loadForExport(*slot.model, *slot.file, error)) {
      std::cerr << "dravik-convert: slot " << s << ": " << error << "\n";
      // Nothing of this model has reached the exporter yet, so the other slots can still be
      // converted.
      continue;
    }
    GltfModelInput input;
    input.model = slot.model.get();
    input.name = fs::path(*slot.file).stem().string();
    input.placement = slotPlacement(slot.position, slot.angle);
    if (slot.animationFile) input.animations.push_back(*slot.animationFile);
    slotNodes[s] = exporter.addModel(input, error);
    if (slotNodes[s] < 0) {
      // Half of a model may be in the document by now: nothing is written.
      std::cerr << "dravik-convert: slot " << s << ": " << error << "\n";
      return 1;
    }
    ++written;
  }
  // Lights and a camera alone do not make an output: a scene with no converted model ends here.
  if (written == 0) {
    std::cerr << "dravik-convert: no model of the scene could be read\n";
    return 1;
  }
  for (size_t l = 0; l < scene.lights.size(); ++l) {
    const Light& light = scene.lights[l];
    const std::string name = "light " + std::to_string(l);
    // A parent of -1 means the light stands free and its position is in scene space; with a joint
    // as parent the position is relative to that joint.
    int parent = -1;
    Vec3 at{light.position[0], light.position[1], light.position[2]};
    if (light.boneName) {
      const int slot = light.boneModel;
      Model* model = scene.model(slot);
      const int joint = model ? model->findJoint(light.boneName->c_str()) : -1;
      // The sign of slot is tested before the cast to size_t, since a negative number would turn
      // into a huge index. A slot that was skipped or does not exist leaves the light without a
      // parent.
      parent = slot >= 0 && size_t(slot) < slotNodes.size() && slotNodes[slot] >= 0
                   ? exporter.jointNode(slotNodes[slot], joint)
                   : -1;
      if (parent >= 0) {
        at = light.boneOffset;
      } else {
        std::cout << name << ": its joint " << *light.boneName
                  << " is not in the scene; placed where the file puts it\n";
      }
    }
    exporter.addPointLight(name, at, light.diffuse, light.farRadius, parent);
  }
  if (scene.camAnimName) {
    std::string error;
    const Mat4 at = translation(scene.camPos.x, scene.camPos.y, scene.camPos.z);
    // Unlike a model that cannot be loaded, a camera animation that fails ends the conversion
    // before anything is written.
    if (!exporter.addCameraAnimation(*scene.camAnimName, at, scene.camJointName.value_or(""), error,
                                     scene.sceneFolder)) {
      std::cerr << "dravik-convert: " << *scene.camAnimName << ": " << error << "\n";
      return 1;
    }
  }
  printNotes(exporter);
  return writeOut(exporter, output) ? 0 : 1;
}

}  // namespace

bool convertOutputKnown(const std::string& output) {
  // Example: "OUT.GLB" gives ".glb" and passes. A file named just ".glb" has no extension for
  // std::filesystem and is refused.
  const std::string ext = lower(fs::path(output).extension().string());
  return ext == ".glb" || ext == ".gltf";
}

int runConvert(const ConvertRequest& request, Log& log) {
  initInverseSqrtTable();
  // The output is named from where the program was started, whatever folder a scene moves to.
  const std::string output = fs::absolute(request.output).string();
  std::string unwritable;
  // Tested before any loading, so a bad output path is reported at once and not after a long
  // conversion.
  if (!checkWritable(output, unwritable)) {
    std::cerr << "dravik-convert: cannot write " << request.output << ": " << unwritable << "\n";
    return 1;
  }
  if (!request.scene.empty()) return convertScene(request, output, log);

  ModelEnvironment env(log);
  std::error_code missing;
  // An explicit base folder wins. Otherwise the base is derived from the input, but only if that
  // exists as a file on disk; a name that lives in an archive leaves basePath at its default.
  if (!request.baseDir.empty()) {
    env.basePath = withTrailingSeparator(fs::absolute(request.baseDir).string());
  } else if (fs::is_regular_file(request.input, missing)) {
    // As the viewer opens a model by its path: the folder above it that holds its materials.
    env.basePath = findModelBase(fs::absolute(request.input).string()).folder;
  }
  // Declared before the exporter, which receives a pointer to it, and therefore destroyed after
  // it.
  Model model(env);
  std::string error;
  if (!loadForExport(model, request.input, error)) {
    std::cerr << "dravik-convert: " << error << "\n";
    return 1;
  }
  GltfOptions options;
  options.maxInfluences = request.maxInfluences;
  GltfExporter exporter(options);
  GltfModelInput input;
  input.model = &model;
  input.name = fs::path(request.input).stem().string();
  input.animations = request.animations;
  // Models with a node tree carry their own animations, passed on by index: the one picked by
  // name, whose index chooseNodeAnimation leaves in activeAnimation, or every one from 0 up.
  if (model.nodeTree) {
    if (!request.animName.empty()) {
      if (!chooseNodeAnimation(model, request.animName, error)) {
        std::cerr << "dravik-convert: --anim-name " << request.animName << ": " << error << "\n";
        return 1;
      }
      input.ownAnimations.push_back(model.nodeTree->activeAnimation);
    } else {
      for (size_t a = 0; a < model.nodeTree->animations.size(); ++a)
        input.ownAnimations.push_back(static_cast<int>(a));
    }
  } else if (!request.animName.empty()) {
    std::cerr << "dravik-convert: --anim-name: " << request.input << " has no animations of its own\n";
    return 1;
  }
  // Separate animation files move joints, so they are refused for a model that has none.
  if (!request.animations.empty() && model.jointCount() == 0) {
    std::cerr << "dravik-convert: " << request.input << " has no skeleton to animate\n";
    return 1;
  }
  if (exporter.addModel(input, error) < 0) {
    std::cerr << "dravik-convert: " << error << "\n";
    return 1;
  }
  if (!request.camera.empty() && !exporter.addCameraAnimation(request.camera, Mat4{}, "", error)) {
    std::cerr << "dravik-convert: " << request.camera << ": " << error << "\n";
    return 1;
  }
  printNotes(exporter);
  return writeOut(exporter, output) ? 0 : 1;
}

}  // namespace dravik
