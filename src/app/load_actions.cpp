/*
 * Carries out what the viewer does when the user opens a file, drops one on the window, adds or
 * removes a model slot or light, or picks a colour. The actions share the state, scene, platform
 * and remembered paths that LoadTargets bundles, and mostly work on the slot in focus or the
 * selected light. A chosen model and a dropped one both go through placeModelInFocus, which reads
 * into a separate Model and touches the scene only after the read succeeded. Results carry a
 * status and a text; some actions also show that text in a box, while drops only log it and return
 * it.
 */
#include "app/load_actions.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include "anim/animation_reader.h"
#include "anim/camera.h"
#include "app/start_path.h"
#include "base/log.h"
#include "base/paths.h"
#include "model/animation_data.h"
#include "model/image_file.h"
#include "model/model.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

namespace {

// The extension keeps its dot, so "Wall.TGA" gives ".tga", and a name without one gives an empty
// string. The cast matters because std::tolower is undefined for a negative char, which a
// non-ASCII byte can be.
std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Judges by the name alone. In loadTextureAction a file with another extension skips the trial
// decode and goes straight to the model.
bool isImageName(const std::string& path) {
  const std::string ext = lowerExtension(path);
  return ext == ".tga" || ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

// Where a chooser opens: the last file chosen for it, else the base path (a relative one lies in
// the scene's folder).
std::string startFolder(const LoadTargets& targets, const std::optional<std::string>& path) {
  return path ? *path : inFolder(targets.scene.sceneFolder, targets.scene.basePath);
}

// The status, with no message, lets a caller tell a closed chooser from a file that could not be
// read.
Result<> nothingChosen() {
  return Result<>::failed(Status::cancelled, {}, {});
}

Result<> noModelAt(int slot) {
  return Result<>::failed(Status::refused, {},
                          "No model is in slot " + std::to_string(slot) + ".");
}

}  // namespace

std::optional<std::string> chooseFileFor(LoadTargets& targets, const std::string& title,
                                         const std::string& initialPath,
                                         const std::vector<std::string>& filters) {
  // Controls::applyEscape reads this flag: an Escape still held down after closing the chooser is
  // then swallowed instead of ending the viewer.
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

// Needs a model in the focused slot already, even an empty one, because the new model is made with
// that model's environment.
Result<> loadModelAction(LoadTargets& targets) {
  const int slot = targets.state.focusModel;
  Model* model = slotModel(targets.scene, slot);
  if (!model) return noModelAt(slot);
  const std::optional<std::string> chosen =
      chooseFileFor(targets, "Load Model", startFolder(targets, targets.paths.model),
                    {"Models (*.MD5mesh, *.OBJ, *.ASE, *.LWO, *.glTF, *.GLB)|*.MD5mesh;*.obj;*.ase;*.lwo;*.gltf;*.glb",
                     "*.*|*.*"});
  if (!chosen) return nothingChosen();
  const Result<> placed = placeModelInFocus(targets, model->environment(), *chosen);
  if (!placed.ok()) {
    // A failed placement leaves the slot's model alone, so `model` is still valid here. After a
    // success the slot holds another model and this pointer must not be used.
    model->environment().log().text("Model not loaded: " + placed.message + "\n");
    targets.platform.messageBox(placed.message, "Load Model");
  }
  return placed;
}

Result<> loadAnimationAction(LoadTargets& targets) {
  Model* model = slotModel(targets.scene, targets.state.focusModel);
  if (!model) return noModelAt(targets.state.focusModel);
  const std::optional<std::string> chosen =
      chooseFileFor(targets, "Load Animation", startFolder(targets, targets.paths.animation),
                    {"Animations (*.MD5anim)|*.MD5anim", "*.*|*.*"});
  if (!chosen) return nothingChosen();
  model->unloadAnimation();
  const Result<> loaded = loadAnimation(*model, chosen->c_str());
  // Remembered even when the read failed, so the next chooser starts from this file again.
  targets.paths.animation = *chosen;
  return loaded;
}

Result<> loadTextureAction(LoadTargets& targets, int mesh, int slot) {
  Model* model = slotModel(targets.scene, slot);
  if (!model) return noModelAt(slot);
  const std::optional<std::string> chosen =
      chooseFileFor(targets, "Load Texture", startFolder(targets, targets.paths.texture),
                    {"Textures|*.tga;*.png;*.jpg;*.jpeg", "*.*|*.*"});
  if (!chosen) return nothingChosen();
  // Set before the trial decode, so a refused image is also where the next chooser opens.
  targets.paths.texture = *chosen;
  // A chosen image that cannot be decoded would leave the mesh without its textures: refused
  // before anything is released.
  if (isImageName(*chosen)) {
    // Serves only to find out whether the image decodes. Its contents are dropped, and
    // loadMaterialTextures is given the path, not the pixels.
    TgaImage probe;
    ModelEnvironment& env = model->environment();
    if (!readImageFile(*chosen, probe, env.log(), env.sceneFolder).ok()) {
      const std::string text = "Cannot read the image " + *chosen +
                               ": it is damaged, truncated or of a kind Dravik does not "
                               "read.\nThe textures are unchanged.";
      targets.platform.messageBox(text, "Load Texture");
      return Result<>::failed(Status::refused, *chosen, text);
    }
  }
  model->loadMaterialTextures(chosen->c_str(), mesh);
  return Result<>::made({}, *chosen);
}

Result<> loadCameraAnimationAction(LoadTargets& targets, Model& camera) {
  const std::optional<std::string> chosen = chooseFileFor(
      targets, "Load Camera Animation", startFolder(targets, targets.paths.cameraAnimation),
      {"Animations (*.MD5anim)|*.MD5anim", "*.*|*.*"});
  // Cancelled: the camera animation that plays, if any, plays on as it was.
  if (!chosen) return nothingChosen();
  // The order counts from here: the old animation goes, the new one is read, and only then can
  // findJoint search the new skeleton. With no joint named by the scene the index becomes -1.
  camera.unload();
  const Result<> loaded = loadCameraAnimation(camera, chosen->c_str());
  targets.paths.cameraAnimation = *chosen;
  // The joint the view follows is looked up again in the new animation's skeleton.
  targets.state.camJointIndex = targets.scene.camJointName
                                    ? camera.findJoint(targets.scene.camJointName->c_str())
                                    : -1;
  // Placed where the scene puts its camera animation, as at start-up.
  const Vec3& at = targets.scene.camPos;
  camera.setPlacement(translation(at.x, at.y, at.z));
  targets.state.camAnimLoaded = true;
  targets.scene.camAnimName = chosen;
  return loaded;
}

int addModelSlotAction(LoadTargets& targets, ModelEnvironment& environment) {
  ModelSlot& slot = addModelSlot(targets.scene);
  // The slot gets a model at once, with nothing read into it, because loadModelAction and its like
  // refuse a slot without one and take the environment from it.
  slot.model = std::make_unique<Model>(environment);
  targets.state.focusModel = targets.scene.modelCount() - 1;
  return targets.state.focusModel;
}

// Removes the slot in focus and returns false when the focus is out of range. The focus index
// moves only when it falls off the end: removing slot 2 of three moves it to 1, while removing the
// only slot gives max(-1, 0) = 0.
bool removeModelSlotAction(LoadTargets& targets) {
  SceneSettings& scene = targets.scene;
  const int slot = targets.state.focusModel;
  if (slot < 0 || slot >= scene.modelCount()) return false;
  if (Model* model = scene.model(slot)) {
    model->unloadAnimation();
    model->unload();
  }
  removeModelSlot(scene, slot);
  // The last slot gone, the focus rests at 0, as for a scene without models.
  if (targets.state.focusModel >= scene.modelCount())
    targets.state.focusModel = std::max(scene.modelCount() - 1, 0);
  return true;
}

int addLightAction(LoadTargets& targets) {
  SceneSettings& scene = targets.scene;
  Light& light = scene.lights.emplace_back();
  setLightDefaults(light);
  targets.state.selectedLight = scene.lightCount() - 1;
  return targets.state.selectedLight;
}

// Erasing shifts the later lights down by one. With three lights and number 1 selected, the
// selection stays at 1, which is now the former light 2; with number 2 selected it drops to 1.
bool removeLightAction(LoadTargets& targets) {
  SceneSettings& scene = targets.scene;
  const int light = targets.state.selectedLight;
  if (light < 0 || light >= static_cast<int>(scene.lights.size())) return false;
  scene.lights.erase(scene.lights.begin() + light);
  if (targets.state.selectedLight >= scene.lightCount())
    targets.state.selectedLight = std::max(scene.lightCount() - 1, 0);
  return true;
}

namespace {

// Whether any slot but `except` holds a model with something to show.
bool otherModelShown(const SceneSettings& scene, int except) {
  // The mesh count is asked as well as the pointer, since a slot can hold a Model into which
  // nothing has been read, as addModelSlotAction leaves it.
  for (int i = 0; i < scene.modelCount(); ++i)
    if (i != except)
      if (const Model* model = scene.model(i); model && model->meshCount() > 0) return true;
  return false;
}

// The added sentence is a promise the callers must keep: placeModelInFocus puts the base path
// back, and dropAnimation the old animations.
std::string readFailure(const std::string& path, const Result<>& result) {
  return cannotReadText(path, result) + "\nThe scene is unchanged.";
}

}  // namespace

// A result that is ok means the file was read but gave no mesh, hence the separate text. Otherwise
// the reader's message is appended: "truncated" ends up as "Cannot read a.obj: truncated.", and a
// message that already ends in a full stop is left as it is.
std::string cannotReadText(const std::string& path, const Result<>& result) {
  if (result.ok()) return "Cannot read " + path + ": it holds no mesh to show.";
  std::string text = "Cannot read " + path;
  if (!result.message.empty()) text += ": " + result.message;
  // A reason that ends its own sentence gets no second full stop.
  const char last = text.back();
  return last == '.' || last == '!' || last == '?' ? text : text + ".";
}

// Reads the file into a new Model and puts it in the focused slot, or in a first slot made for it
// when the scene has none. The environment is a parameter because in an empty scene there is no
// model to take it from. If slots exist, the focused one must hold a model, since its placement is
// passed on to the new one. All changes to the scene come after the failure return; keep new steps
// that can fail above it.
Result<> placeModelInFocus(LoadTargets& targets, ModelEnvironment& environment,
                           const std::string& path) {
  SceneSettings& scene = targets.scene;
  const bool noSlots = scene.modelSlots.empty();
  const int slot = noSlots ? 0 : targets.state.focusModel;
  if (!noSlots && !slotModel(scene, slot))
    return Result<>::failed(Status::refused, path, "No model slot is in focus for " + path +
                                                       ".\nChoose one with PageUp/PageDown.");

  // A scene without a base path takes the model's own, found before anything is read.
  const bool ownBase = scene.basePath.empty();
  const std::string oldBase = environment.basePath;
  if (ownBase) {
    const ModelBase base = findModelBase(path);
    logModelBase(environment.log(), path, base.folder, false, base.holdsMaterials);
    environment.basePath = base.folder;
  }
  // Read into a model of its own first, so a file that cannot be read leaves the slot's model
  // as it was.
  auto fresh = std::make_unique<Model>(environment);
  const Result<> result = fresh->readFile(path.c_str());
  std::string failure;
  if (!result.ok() || !fresh->hasMeshArrays())
    failure = readFailure(path, result);
  if (!failure.empty()) {
    // The base path is the one setting changed before the read, so putting it back undoes the
    // attempt. The new Model is released on return.
    environment.basePath = oldBase;
    // The reader's own verdict when it refused the file; one that holds no mesh is refused here.
    return Result<>::failed(result.ok() ? Status::refused : result.status, path, failure);
  }
  // From now on the scene has this base path, and unless it is empty, later models use it instead
  // of looking for their own.
  if (ownBase) scene.basePath = environment.basePath;

  if (noSlots) {
    addModelSlot(scene);
    targets.state.focusModel = 0;
    fresh->setPlacement(Mat4::identity());
  } else {
    // The new model stands where the old one stood, in its bind pose: the slot's animation
    // went with the old model.
    fresh->setPlacement(scene.modelSlots[slot].model->placement);
    scene.modelSlots[slot].animationFile.reset();
  }
  ModelSlot& target = scene.modelSlots[slot];
  // The slot lets go of its old model here, which is why the placement was copied earlier.
  // Pointers got from slotModel before this call are stale after a success.
  target.model = std::move(fresh);
  target.file = path;
  targets.paths.model = path;

  // A scene without lights gets the default light; a model alone in the view is framed, and
  // the light it got is placed to reach it (a light of the scene stays where it was).
  const bool hadLights = !scene.lights.empty();
  if (!hadLights) {
    Light light;
    setLightDefaults(light);
    scene.lights.push_back(light);
    targets.state.selectedLight = 0;
  }
  if (!otherModelShown(scene, slot)) {
    // frameModel also places the first light, so a light that belonged to the scene is copied and
    // put back. Index 0 exists by now, because an empty list was given the default light above.
    const Light kept = hadLights ? scene.lights[0] : Light{};
    frameModel(targets.state, scene, *target.model);
    if (hadLights) scene.lights[0] = kept;
  }
  return Result<>::made({}, path);
}

namespace {

constexpr const char* kDropHint =
    "Drop one model file (.md5mesh, .obj, .ase, .lwo, .gltf, .glb) or one animation (.md5anim).";

// The drop functions refuse through here, so the log and the returned message carry the same text.
// No box is shown; that is left to the caller.
Result<DropKind> refuse(Log& log, std::string text, std::string path = {},
                        Status status = Status::refused) {
  log.text("Drop refused: " + text + "\n");
  return Result<DropKind>::failed(status, std::move(path), std::move(text));
}

Result<DropKind> dropModel(LoadTargets& targets, ModelEnvironment& environment,
                           const std::string& path) {
  const Result<> placed = placeModelInFocus(targets, environment, path);
  if (!placed.ok()) return refuse(environment.log(), placed.message, path, placed.status);
  environment.log().text("Dropped model loaded: " + path + "\n");
  return Result<DropKind>::made(DropKind::model, path);
}

Result<DropKind> dropAnimation(LoadTargets& targets, ModelEnvironment& environment,
                               const std::string& path) {
  Model* model = slotModel(targets.scene, targets.state.focusModel);
  if (!model || model->meshCount() <= 0)
    return refuse(environment.log(),
                  "No model is in focus to play " + path + ".\nOpen or drop a model first.", path);
  // The old animation is kept aside and comes back when the new one cannot be read.
  std::unique_ptr<Animation> old10 = std::move(model->animation10);
  std::unique_ptr<ChannelAnimation> old6 = std::move(model->animation6);
  const Result<> result = loadAnimation(*model, path.c_str());
  // An ok result is not enough: if neither kind of animation is set afterwards, the file counts as
  // badly formatted.
  if (!result.ok() || (!model->animation10 && !model->animation6)) {
    model->animation10 = std::move(old10);
    model->animation6 = std::move(old6);
    // Both bindings are made again for the animations just put back, so nothing stays bound to the
    // failed load.
    bindAnimation10(*model);
    bindChannels(*model);
    Result<> shown = result;
    if (shown.ok()) shown = Result<>::failed(Status::badFormat, path, "not an MD5 animation");
    return refuse(environment.log(), readFailure(path, shown), path, shown.status);
  }
  targets.paths.animation = path;
  environment.log().text("Dropped animation loaded: " + path + "\n");
  return Result<DropKind>::made(DropKind::animation, path);
}

}  // namespace

// The checks run from the list to the file: exactly one path, not empty, existing, not a folder, a
// regular file. Only then does the extension decide between model and animation, so a folder named
// "x.obj" is refused as a folder and never reaches the model reader.
Result<DropKind> dropFilesAction(LoadTargets& targets, ModelEnvironment& environment,
                                 const std::vector<std::string>& paths) {
  Log& log = environment.log();
  if (paths.empty()) return refuse(log, std::string("Nothing that can be opened was dropped.\n") + kDropHint);
  if (paths.size() > 1)
    return refuse(log, std::to_string(paths.size()) + " files were dropped at once.\n" + kDropHint);
  const std::string& path = paths[0];
  if (path.empty())
    return refuse(log, std::string("Only files on this computer can be opened.\n") + kDropHint);
  // With an error_code, status() reports a failure here instead of throwing. It follows symbolic
  // links, so a link to a model file is judged by its target.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status))
    return refuse(log, "Cannot find " + path + ".", path, Status::notFound);
  if (std::filesystem::is_directory(status))
    return refuse(log,
                  path + " is a folder.\n" + kDropHint +
                      "\nTo open a scene folder, start dravik with it: dravik FOLDER",
                  path);
  if (!std::filesystem::is_regular_file(status))
    return refuse(log, path + " is not a file.", path);
  if (isModelFile(path)) return dropModel(targets, environment, path);
  if (lowerExtension(path) == ".md5anim") return dropAnimation(targets, environment, path);
  return refuse(log, "Dravik cannot open " + path + ": unknown file type.\n" + kDropHint, path);
}

// Packs three floats as 0xRRGGBB, clamping each to 0..1 and cutting off the fraction. For {1, 0.5,
// 0} the bytes are 255, 127 (from 127.5) and 0, giving 0xFF7F00.
uint32_t packChooserColor(const float* rgb) {
  uint32_t packed = 0;
  for (int i = 0; i < 3; ++i) {
    float c = rgb[i] < 0 ? 0 : (rgb[i] > 1 ? 1 : rgb[i]);
    packed = (packed << 8) | static_cast<uint32_t>(c * 255.0f);
  }
  return packed;
}

// Shifts by 16, 8 and 0 to take red, green and blue. The byte 127 comes back as about 0.498, not
// 0.5, so a colour can change slightly by going through the chooser.
void unpackChooserColor(uint32_t packed, float* rgb) {
  for (int i = 0; i < 3; ++i)
    rgb[i] = static_cast<float>((packed >> (16 - 8 * i)) & 0xFF) / 255.0f;
}

// Writes `rgb` only when a colour was chosen, so cancelling keeps the exact old floats and not
// their rounded bytes.
bool chooseColorFor(LoadTargets& targets, float* rgb) {
  uint32_t custom[16];
  std::copy(targets.paths.customColors.begin(), targets.paths.customColors.end(), custom);
  const std::optional<uint32_t> chosen =
      targets.platform.chooseColor(packChooserColor(rgb), custom);
  // The custom colours are copied back even after a cancel, so what the chooser changed in them is
  // kept. Both copies rely on customColors holding exactly 16 entries.
  std::copy(custom, custom + 16, targets.paths.customColors.begin());
  if (chosen) unpackChooserColor(*chosen, rgb);
  targets.state.chooserShown = true;
  return chosen.has_value();
}

// Without a valid selected light the && stops before chooseColorFor, so no chooser opens and the
// result is false. The ambient and background colours need no selection.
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
    case ColorChoice::Background:
      // The next frame clears to it.
      return chooseColorFor(targets, scene.backgroundColor);
  }
  return false;
}

}  // namespace dravik
