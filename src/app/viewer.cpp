// Start-up, main loop and shutdown of the viewer.
#include "app/viewer.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "anim/animation_reader.h"
#include "app/load_actions.h"
#include "base/log.h"
#include "base/paths.h"
#include "model/game_folder.h"
#include "model/math.h"
#include "render/debug_views.h"
#include "render/gl_errors.h"
#include "render/screenshot.h"

namespace dravik {

namespace {

constexpr const char* kStartupTitle = "Dravik Startup";
constexpr const char* kDropTitle = "Dravik";
// How long the caption names a screenshot just written.
constexpr double kScreenshotNoticeSeconds = 4.0;

const char* nameOrNull(const std::optional<std::string>& name) {
  return name ? name->c_str() : nullptr;
}

// The model chooser of start-up, opened in `folder`. A model chosen there becomes the plan, as
// `dravik MODEL --base BASE` would open it (an empty BASE is found as for a model named alone),
// and its scene is built; anything else is said in a box. True when a model was chosen.
bool chooseStartModel(Platform& platform, const std::string& folder, const std::string& base,
                      StartPlan& plan, SceneSettings& scene, Log& log) {
  FileChooserRequest request;
  request.title = "Open Model";
  request.folder = folder;
  request.filters = {"Models (*.MD5mesh, *.OBJ, *.ASE, *.LWO, *.glTF, *.GLB)|*.MD5mesh;*.obj;*.ase;*.lwo;*.gltf;*.glb",
                     "*.*|*.*"};
  const std::optional<std::string> chosen = platform.chooseFile(request);
  if (!chosen) return false;
  const StartPlan chosenPlan = planStart({*chosen, "", base});
  if (chosenPlan.kind != StartPlan::SingleModel) {
    platform.messageBox(chosenPlan.kind == StartPlan::Error
                            ? chosenPlan.error
                            : *chosen + " is no model file; the viewer starts empty.",
                        kStartupTitle);
    return false;
  }
  plan = chosenPlan;
  buildModelScene(scene, plan, log);
  return true;
}

}  // namespace

Viewer::Viewer(Platform& platform)
    : platform_(platform),
      environment_(log_),
      cameraModel_(std::make_unique<Model>(environment_)) {
  connectModelEnvironment(environment_, platform_);
  renderer_.setLog(log_);
  platform_.setEventReceiver(this);
  frameRecord_.poseScratch.workers = &updateWorkers_;
}

Viewer::~Viewer() {
  if (platform_.eventReceiver() == this) platform_.setEventReceiver(nullptr);
}

int Viewer::run() {
  if (startup()) {
    while (runFrame()) {
    }
  }
  return shutdown();
}

void connectModelEnvironment(ModelEnvironment& env, Platform& platform) {
  env.askYesNo = [&platform](const std::string& text, const std::string& title) {
    return platform.yesNoBox(text, title);
  };
  env.chooseFile = [&platform](const std::string& title, const std::string& folder,
                               const std::vector<std::string>& filters) {
    FileChooserRequest request;
    request.title = title;
    request.folder = folder;
    request.filters = filters;
    return platform.chooseFile(request);
  };
}

int runViewer(Platform& platform, const StartPlan& plan) {
  Viewer viewer(platform);
  viewer.setStartPlan(plan);
  return viewer.run();
}

// --- Start-up --------------------------------------------------------------------------------

bool Viewer::startup() {
  if (startPlan_.kind == StartPlan::Error) {
    platform_.messageBox(startPlan_.error, kStartupTitle);
    exitCode_ = 1;
    return false;
  }
  // A scene's relative names, data/, the log and the screenshots are found in its folder, which
  // is passed along (SceneSettings::sceneFolder, ModelEnvironment::sceneFolder); the working
  // directory stays as it was.
  std::error_code ignored;
  if (startPlan_.kind == StartPlan::SceneFile &&
      !std::filesystem::is_directory(startPlan_.sceneFolder, ignored)) {
    platform_.messageBox("Cannot enter the folder " + startPlan_.sceneFolder + ".", kStartupTitle);
    exitCode_ = 1;
    return false;
  }
  // The log goes beside the scene; without one (a single model, or no scene.txt here) into
  // the user's state folder, not into whatever folder the viewer was started from.
  const bool beside = startPlan_.kind == StartPlan::SceneFile ||
                      (startPlan_.kind == StartPlan::WorkingFolderScene &&
                       std::filesystem::exists(inFolder(startPlan_.sceneFolder, "scene.txt"), ignored));
  log_.setFolder(beside ? startPlan_.sceneFolder : userStateFolder());
  log_.open();
  readScene();
  if (!openWindows()) return false;

  renderer_.resources.font = createOverlayFont(platform_, "Arial", 16);

  startClock();
  initInverseSqrtTable();
  logGlImplementation(log_);

  // A display below 32 bits per pixel ends the program here, with exit code 0.
  if (!startupCapabilities(renderer_, platform_)) return false;
  drawLoadingFrame(scene_, renderer_.resources.font.get(), platform_);
  makeLookupTextures(renderer_);

  renderer_.resources.loadLightCubeMaps(renderer_.caps, scene_, platform_, log_,
                                        &environment_.gameFolder().archives);

  startCameraAnimation();

  loadModels();

  if (panel_) {
    panel_->refreshPanel();
    panel_->fillModelList();
  }

  return !state_.quitRequested;
}

void Viewer::readScene() {
  if (startPlan_.kind == StartPlan::SingleModel) {
    buildModelScene(scene_, startPlan_, log_);
    scene_.sceneFolder = environment_.sceneFolder = startPlan_.sceneFolder;
    environment_.basePath = scene_.basePath;
    return;
  }
  if (startPlan_.kind == StartPlan::GameFolder) {
    // An archive names its game folder: the chooser opens there, and the folder stays the base
    // path whatever is chosen, so its archives serve the model's files, textures and materials.
    log_.text("Game folder " + startPlan_.basePath + ": offering the model chooser\n");
    scene_.basePath = startPlan_.basePath;
    chooseStartModel(platform_, startPlan_.basePath, startPlan_.basePath, startPlan_, scene_, log_);
    environment_.basePath = scene_.basePath;
    return;
  }
  const std::string file = startPlan_.kind == StartPlan::SceneFile
                               ? startPlan_.sceneFile
                               : inFolder(startPlan_.sceneFolder, "scene.txt");
  // The reader sets the folder it found the file in; a file that cannot be read leaves this one.
  scene_.sceneFolder = startPlan_.sceneFolder;
  const bool read =
      readSceneFile(file, scene_, log_, [this](const std::string& text, const std::string& title) {
        platform_.messageBox(text, title);
      }).ok();
  environment_.sceneFolder = scene_.sceneFolder;
  if (!read && startPlan_.kind == StartPlan::WorkingFolderScene) {
    std::error_code ignored;
    startWithoutScene(std::filesystem::exists(file, ignored));
    return;
  }
  // The reader shows this box itself for the placeholder path, which is never empty, so the
  // user sees it at most once.
  if (scene_.basePath.empty()) platform_.messageBox(kBasePathReminderText, kStartupTitle);
  environment_.basePath = scene_.basePath;
}

std::string Viewer::workFolder() const {
  std::error_code ignored;
  const bool scene = startPlan_.kind == StartPlan::SceneFile ||
                     startPlan_.kind == StartPlan::WorkingFolderScene;
  if (scene && !startPlan_.sceneFolder.empty()) {
    const std::filesystem::path found = std::filesystem::canonical(startPlan_.sceneFolder, ignored);
    if (!found.empty()) return found.string();
    return std::filesystem::absolute(startPlan_.sceneFolder, ignored).string();
  }
  return std::filesystem::current_path(ignored).string();
}

std::string Viewer::noSceneText(const std::string& folder, bool unreadable) {
  const std::string what = unreadable ? "The scene file " + folder + "/scene.txt cannot be read."
                                      : "No scene was found: there is no scene.txt in " + folder + ".";
  return what +
         "\n\nTo open a scene or a model, start Dravik with it:\n"
         "    dravik SCENE_FOLDER\n"
         "    dravik path/to/scene.txt\n"
         "    dravik MODEL [--anim FILE] [--base DIR]   (.md5mesh, .obj, .ase, .lwo, .gltf, .glb)\n"
         "or drop a model file on the window.\n\n"
         "Choose a model file to open now?";
}

void Viewer::startWithoutScene(bool unreadable) {
  const std::string folder = workFolder();
  log_.text("No scene to open; offering the model chooser\n");
  if (platform_.yesNoBox(noSceneText(folder, unreadable), kStartupTitle))
    chooseStartModel(platform_, folder, "", startPlan_, scene_, log_);
  // Without a scene the viewer starts empty: the panel's "Add New..." or a drop opens a model.
  environment_.basePath = scene_.basePath;
}

bool Viewer::openWindows() {
  if (scene_.fullscreen &&
      !platform_.changeDisplayMode(scene_.fullscreenWidth, scene_.fullscreenHeight,
                                   scene_.fullscreenRefresh)) {
    platform_.messageBox("Can't change to fullscreen mode", kStartupTitle);
    scene_.fullscreen = 0;
  }
  WindowRequest request;
  request.fullscreen = scene_.fullscreen != 0;
  request.fullscreenWidth = scene_.fullscreenWidth;
  request.fullscreenHeight = scene_.fullscreenHeight;
  if (!platform_.createWindows(request)) return false;
  windowsOpen_ = true;
  // Without a GL context there is nothing to show: the platform has told the user, and the
  // program ends rather than run every GL call against no context.
  if (!platform_.hasGlContext()) {
    exitCode_ = 1;
    return false;
  }
  platform_.showWindows();
  // A quit message taken here is lost: start-up goes on, and the flag is reset below.
  platform_.pumpMessages(false);
  state_.quitRequested = false;
  return true;
}

void Viewer::startClock() {
  counterFrequency_ = platform_.counterFrequency();
  if (counterFrequency_ <= 0) {
    log_.text("Highres Timer unsupported\n");
    // The monotonic clock keeps the animations running at their real speed instead.
    counterFallback_ = true;
    counterFrequency_ = 1000000000;
  }
  lastCounter_ = readCounter();
}

void Viewer::startCameraAnimation() {
  if (scene_.camAnimName) {
    loadCameraAnimation(*cameraModel_, scene_.camAnimName->c_str());
    cameraModel_->setPlacement(translation(scene_.camPos.x, scene_.camPos.y, scene_.camPos.z));
    state_.camAnimLoaded = true;
  }
  state_.camJointIndex =
      scene_.camJointName ? cameraModel_->findJoint(scene_.camJointName->c_str()) : -1;
}

void Viewer::loadModels() {
  for (ModelSlot& slot : scene_.modelSlots) {
    slot.model = std::make_unique<Model>(environment_);
    const Result<> result =
        loadModel(*slot.model, nameOrNull(slot.file), nameOrNull(slot.animationFile));
    // A model that cannot be read leaves its slot empty; the user is told why, as when one is
    // opened later, rather than left before an empty scene.
    const bool drawable = slot.model->hasMeshArrays();
    if ((!result.ok() || !drawable) && slot.file && !slot.file->empty())
      platform_.messageBox(cannotReadText(*slot.file, result), kStartupTitle);
    slot.model->setPlacement(slotPlacement(slot.position, slot.angle));
  }
  if (startPlan_.kind == StartPlan::SingleModel && scene_.model(0))
    frameModel(state_, scene_, *scene_.model(0));
}

// --- Main loop -------------------------------------------------------------------------------

bool Viewer::runFrame() {
  if (!drainMessages()) return false;
  if (state_.quitRequested) return false;
  platform_.sleepMs(1);
  reportGlErrors(log_);
  int64_t now = readCounter();

  // Counts the frame for the caption; its line in full-screen mode is drawn with the frame.
  stepFrameCounter(renderer_.frameCounter, platform_, scene_, nullptr);

  if (panel_) panel_->takeFocus();

  applyKeys();
  handleDrops();

  chooseFrameLightPath(renderer_, state_);
  noteCubeLightHardware(renderer_.frameCaps, renderer_.resources.lookup.normalisationCubeMap, scene_,
                        platform_, renderer_.cubeLightNoticeShown);
  clockStep(now);

  sampleCameraAnimation();

  frameRecord_.camera.sampled = cameraSampled_;
  FrameUpdateOptions update;
  update.bumpNormalisation = bumpPathsAvailable(renderer_.frameCaps);
  update.triangleFrames = state_.meshRenderMode == MeshWireframeOverlay;
  updateFrame(scene_, state_, update, frameRecord_);
  // The camera in use is the scene's camera joint when it names one, else the sampled one.
  const bool sceneJoint =
      state_.camJointIndex >= 0 && state_.camJointIndex < cameraModel_->jointCount();
  const CameraMarkerInput cameraMarkers{
      cameraModel_.get(), &cameraPlayback_.pose,
      sceneJoint ? state_.camJointIndex : cameraPlayback_.cameraJoint};
  // F12 reads the finished frame back before it is shown.
  const bool screenshot = state_.screenshotRequested;
  state_.screenshotRequested = false;
  std::vector<unsigned char> shot;
  releaseRemovedModels();
  renderFrame({state_, scene_, renderer_.frameCaps, platform_, renderer_.resources,
               renderer_.scratch, frameRecord_,
               cameraModel_->animation6 ? &cameraMarkers : nullptr, screenshot ? &shot : nullptr,
               &renderer_.frameCounter.caption});
  if (screenshot) saveScreenshot(shot, state_.renderWidth, state_.renderHeight);

  if (panel_) panel_->refreshPanel();

  state_.keyPressed.fill(false);
  return !state_.quitRequested;
}

bool Viewer::drainMessages() {
  switch (platform_.pumpMessages(true)) {
    case PumpResult::Quit:
    case PumpResult::Cancel:
      state_.quitRequested = true;
      return false;
    case PumpResult::Drained:
      break;
  }
  return true;
}

ControlTargets Viewer::controlTargets() {
  return {state_, scene_, platform_};
}

void Viewer::applyKeys() { controls_.applyKeys(controlTargets()); }

void Viewer::sampleCameraAnimation() {
  if (!scene_.camAnimName) return;
  sampleCamera(*cameraModel_, cameraPlayback_, state_.animTime);
  // Without a camera animation nothing is written, and the frame keeps the orbit camera.
  if (const std::optional<CameraPose> pose =
          cameraMatrix(*cameraModel_, cameraPlayback_, state_.camJointIndex)) {
    frameRecord_.camera.matrix = pose->matrix;
    frameRecord_.camera.fov = projectionFov(pose->fov);
  }
  cameraSampled_ = true;
}

void Viewer::handleDrops() {
  if (pendingDrops_.empty()) return;
  std::vector<std::vector<std::string>> drops;
  drops.swap(pendingDrops_);
  LoadTargets targets{state_, scene_, platform_, controls_.rememberedPaths()};
  for (const std::vector<std::string>& paths : drops) {
    const Result<DropKind> result = dropFilesAction(targets, environment_, paths);
    if (!result.ok()) {
      platform_.messageBox(result.message, kDropTitle);
      // An Escape that closes the box must not end the viewer as well.
      state_.chooserShown = true;
    }
  }
}

void Viewer::saveScreenshot(const std::vector<unsigned char>& pixels, int width, int height) {
  const std::string folder = workFolder();
  const Result<std::string> result = writeScreenshot(folder, width, height, pixels);
  std::string notice;
  if (result.ok()) {
    notice = "saved " + result.value;
    log_.text("Screenshot saved as " + result.path + "\n");
  } else {
    notice = "screenshot not saved: " + result.message;
    log_.text("Screenshot not saved: " + result.message + "\n");
  }
  showCaptionNotice(renderer_.frameCounter, platform_, notice, kScreenshotNoticeSeconds);
}

int64_t Viewer::readCounter() {
  if (counterFallback_)
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  return platform_.counter();
}

void Viewer::clockStep(int64_t now) {
  int64_t delta = now - lastCounter_;
  lastCounter_ = now;
  state_.animTime += static_cast<double>(delta) / static_cast<double>(counterFrequency_) *
                     static_cast<double>(state_.animSpeed);
}

void Viewer::releaseRemovedModels() {
  liveModels_.clear();
  for (const ModelSlot& slot : scene_.modelSlots)
    if (slot.model) liveModels_.push_back(slot.model.get());
  liveModels_.push_back(cameraModel_.get());
  renderer_.resources.releaseModelsExcept(liveModels_);
}

// --- Shutdown --------------------------------------------------------------------------------

int Viewer::shutdown() {
  if (shutDown_) return exitCode_;
  shutDown_ = true;
  state_.quitRequested = true;
  // Every GL object goes while its context is current: the windows take the context with them,
  // and the models, which outlive this call, must find nothing left to delete.
  if (platform_.hasGlContext())
    releaseGlObjects(renderer_);
  else
    renderer_.resources.forget();  // without a context: forgotten, not deleted
  if (windowsOpen_) {
    panel_ = nullptr;  // destroyed with the windows
    platform_.destroyWindows();
    windowsOpen_ = false;
  }
  if (exitCode_ == 0) exitCode_ = platform_.quitCode();
  return exitCode_;
}

// --- Window events ---------------------------------------------------------------------------

void Viewer::keyDown(int virtualKey) { Controls::keyDown(state_, virtualKey); }

void Viewer::keyUp(int virtualKey) { Controls::keyUp(state_, virtualKey); }

void Viewer::mouseMove(int x, int y) { controls_.mouseMove(controlTargets(), x, y); }

void Viewer::mouseButton(int virtualKey, bool down, int x, int y) {
  controls_.mouseButton(controlTargets(), virtualKey, down, x, y);
}

void Viewer::mouseWheel(int delta) { controls_.mouseWheel(controlTargets(), delta); }

void Viewer::renderAreaResized(int width, int height) {
  if (height == 0) height = 1;
  // Only recorded: the frame sets its viewport and projection from it.
  state_.renderWidth = width;
  state_.renderHeight = height;
}

void Viewer::filesDropped(const std::vector<std::string>& paths) {
  pendingDrops_.push_back(paths);
}

void Viewer::closeRequested() {
  state_.quitRequested = true;
  platform_.postQuitMessage(0);
}

}  // namespace dravik
