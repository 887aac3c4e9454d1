// The viewer: start-up, the main loop and shutdown, and the records they own.
//
// One Viewer holds every record of a run (ViewerState, SceneSettings with its lights and model
// slots, the model environment, the camera model, the frame clock) and receives the window
// system's events through PlatformEvents. runViewer drives it: startup(), runFrame() until it
// returns false, shutdown(). Tests and dravik-render drive the same steps frame by frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/camera.h"
#include "app/controls.h"
#include "app/start_path.h"
#include "base/worker_pool.h"
#include "model/model.h"
#include "platform/platform.h"
#include "render/renderer.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

class Viewer : public PlatformEvents {
 public:
  explicit Viewer(Platform& platform);
  ~Viewer() override;
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // The start-up sequence. True when the main loop should run; false when the program ends
  // before it (windows could not be made, no GL context, quit requested during start-up):
  // then call shutdown() all the same.
  bool startup();
  // One turn of the main loop. False when the loop ends; then call shutdown().
  bool runFrame();
  // Releases the font lists and the windows; returns the program's exit code.
  int shutdown();
  // startup, loop, shutdown.
  int run();
  // What startup() opens; without a call, the working folder's scene.txt.
  void setStartPlan(const StartPlan& plan) { startPlan_ = plan; }

  ViewerState& state() { return state_; }
  SceneSettings& scene() { return scene_; }
  ModelEnvironment& environment() { return environment_; }
  Model& cameraModel() { return *cameraModel_; }
  Platform& platform() { return platform_; }
  Controls& controls() { return controls_; }
  // The control panel, when the platform made one with the windows (null headless).
  void setPanel(PanelLink* panel) { panel_ = panel; }
  PanelLink* panel() const { return panel_; }
  Renderer& renderer() { return renderer_; }
  LogFile& log() { return log_; }
  const FrameRecord& frameRecord() const { return frameRecord_; }
  // Frame clock, in counter ticks.
  int64_t counterFrequency() const { return counterFrequency_; }
  int64_t lastCounter() const { return lastCounter_; }
  // Set once the camera animation has been sampled; never cleared.
  bool cameraSampled() const { return cameraSampled_; }

  // PlatformEvents.
  void keyDown(int virtualKey) override;
  void keyUp(int virtualKey) override;
  void mouseMove(int x, int y) override;
  void mouseButton(int virtualKey, bool down, int x, int y) override;
  void mouseWheel(int delta) override;
  void renderAreaResized(int width, int height) override;
  void closeRequested() override;
  // The files are handled in the next frame, after its keys (dropFilesAction); a refused drop
  // shows its message in a box.
  void filesDropped(const std::vector<std::string>& paths) override;

  // The text of the box shown when the viewer starts where there is no scene to open.
  static std::string noSceneText(const std::string& folder, bool unreadable);

 private:
  // Start-up phases.
  void readScene();
  // No scene.txt and no PATH: says so, and offers the model chooser.
  void startWithoutScene(bool unreadable);
  bool openWindows();
  void startClock();
  // Tells the renderer which models remain (the slots' and the camera's): the textures of a
  // model removed or replaced since the last frame are deleted.
  void releaseRemovedModels();
  void loadModels();
  void startCameraAnimation();
  // Main-loop phases.
  bool drainMessages();
  void applyKeys();
  void sampleCameraAnimation();
  void handleDrops();
  // The folder the viewer was started to work in: the scene's folder (absolute, links resolved)
  // when the plan names one, else the working directory.
  std::string workFolder() const;
  // Writes the frame read back before its swap as the next dravik-NNNN.png of workFolder().
  void saveScreenshot(const std::vector<unsigned char>& pixels, int width, int height);
  ControlTargets controlTargets();
  int64_t readCounter();
  void clockStep(int64_t now);

  Platform& platform_;
  ViewerState state_;
  // debuglog.txt: before everything that writes to it.
  LogFile log_;
  // Before the scene: the slots' models point at it and go first.
  ModelEnvironment environment_;
  SceneSettings scene_;
  std::unique_ptr<Model> cameraModel_;
  Renderer renderer_;
  std::vector<const Model*> liveModels_;  // releaseRemovedModels' list, kept between frames
  // The threads a large model's frame update is shared with (frameRecord_'s scratch points here).
  WorkerPool updateWorkers_;
  FrameRecord frameRecord_;
  Controls controls_;
  PanelLink* panel_ = nullptr;
  CameraPlayback cameraPlayback_;
  StartPlan startPlan_;
  std::vector<std::vector<std::string>> pendingDrops_;

  int64_t counterFrequency_ = 0;
  int64_t lastCounter_ = 0;
  bool counterFallback_ = false;  // no high-resolution counter: the monotonic clock stands in
  bool cameraSampled_ = false;

  int exitCode_ = 0;
  bool windowsOpen_ = false;
  bool shutDown_ = false;
};

// The whole program on a platform: start-up, main loop, shutdown. Returns the exit code.
int runViewer(Platform& platform, const StartPlan& plan = {});

// Gives the model environment the platform's yes/no box and file chooser.
void connectModelEnvironment(ModelEnvironment& env, Platform& platform);

}  // namespace dravik
