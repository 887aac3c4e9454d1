#include "app/controls.h"

#include "anim/animation_reader.h"
#include "app/start_path.h"
#include "model/model.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

namespace {

constexpr int kKeyCount = 256;
constexpr int kEscapeWaitMs = 150;
constexpr float kShiftFactor = 9.0f;    // Shift makes the step once more, nine times over
constexpr float kSpeedStep = 0.005f;    // X and C, per frame
constexpr float kShiftSpeedStep = 0.045f;
constexpr float kDegreesPerPixel = 0.5f;
constexpr float kWheelNotch = 120.0f;
constexpr float kStepsPerNotch = 5.0f;

bool validKey(int virtualKey) { return virtualKey >= 0 && virtualKey < kKeyCount; }

// The next of the modes 0, 1, 2, then 0 again.
int nextMode(int mode) { return mode >= 0 && mode < 2 ? mode + 1 : 0; }

// Moves `value` by `sign` steps, or by ten with Shift.
void stepBy(float& value, float sign, float step, bool shift) {
  value += sign * step;
  if (shift) value += sign * kShiftFactor * step;
}

class KeyView {
 public:
  explicit KeyView(const ViewerState& state) : state_(state) {}
  // Acts once per physical press, in the next frame.
  bool pressed(int key) const { return state_.keyPressed[key]; }
  // Acts in every frame the key is held; a press released before the frame counts as held for
  // that frame, so a short tap moves by one step.
  bool held(int key) const { return state_.keyHeld[key] || state_.keyPressed[key]; }
  bool heldEither(int a, int b) const { return held(a) || held(b); }

 private:
  const ViewerState& state_;
};

}  // namespace

Mat4 slotPlacement(const Vec3& position, float angleDegrees) {
  return multiply(translation(position.x, position.y, position.z),
                  rotation(angleDegrees, 0, 0, 1));
}

void Controls::keyDown(ViewerState& state, int virtualKey) {
  if (!validKey(virtualKey)) return;
  if (!state.keyHeld[virtualKey]) state.keyPressed[virtualKey] = true;
  state.keyHeld[virtualKey] = true;
}

void Controls::keyUp(ViewerState& state, int virtualKey) {
  if (!validKey(virtualKey)) return;
  // The press stays until the frame has seen it: a tap within one frame still acts.
  state.keyHeld[virtualKey] = false;
}

void Controls::applyKeys(const ControlTargets& targets) {
  ViewerState& s = targets.state;
  Platform& platform = targets.platform;
  const KeyView keys(s);

  applyEscape(s, platform, keys.pressed(vk::Escape));

  if (keys.pressed(vk::letter('Q'))) s.meshRenderMode = nextMode(s.meshRenderMode);

  const bool ctrl = platform.asyncKeyDown(vk::Control);
  const bool shift = platform.asyncKeyDown(vk::Shift);
  stepKeys(targets, ctrl, shift);

  const int modelCount = targets.scene.modelCount();
  const int lightCount = targets.scene.lightCount();
  if (keys.pressed(vk::PageDown) && !ctrl && !shift) {
    if (++s.focusModel >= modelCount) s.focusModel = 0;
  }
  if (keys.pressed(vk::PageUp) && !ctrl && !shift)
    s.focusModel = s.focusModel > 0 ? s.focusModel - 1 : modelCount - 1;
  if (keys.pressed(vk::PageDown) && shift) {
    if (++s.selectedLight >= lightCount) s.selectedLight = 0;
  }
  if (keys.pressed(vk::PageUp) && shift)
    s.selectedLight = (s.selectedLight > 0 ? s.selectedLight : lightCount) - 1;

  if (keys.pressed(vk::letter('T'))) {
    s.showSkeleton = !s.showSkeleton;
    // Showing the skeleton marks every bone of the model in focus.
    if (s.showSkeleton)
      if (Model* model = slotModel(targets.scene, s.focusModel))
        for (int j = 0; j < model->jointCount(); ++j) model->setJointHighlighted(j, 1);
  }
  // Home: the view of the model in focus as it was when the model was opened.
  if (keys.pressed(vk::Home))
    if (const Model* model = slotModel(targets.scene, s.focusModel)) frameCamera(s, *model);
  if (keys.pressed(vk::F1)) s.showHelp = !s.showHelp;
  if (keys.pressed(vk::F1 + 1)) s.shadowMode = nextMode(s.shadowMode);
  if (keys.pressed(vk::F1 + 4)) s.glowOn = s.glowOn ? 0 : 1;
  if (keys.pressed(vk::F1 + 5)) s.nextLightPathRequested = true;
  if (keys.pressed(vk::F1 + 11)) s.screenshotRequested = true;
  loadKeys(targets);
}

// Escape: a press always ends the viewer. An Escape only seen as physically down went to a
// chooser, a box or the panel; if it closed a chooser or box, it ends nothing until it has come
// up again, auto-repeated presses included (the short wait lets a tap come up first).
void Controls::applyEscape(ViewerState& s, Platform& platform, bool pressed) {
  if (platform.modalsShown() != s.modalsSeen) {
    s.modalsSeen = platform.modalsShown();
    s.chooserShown = true;
  }
  const bool down = platform.asyncKeyDown(vk::Escape);
  if (!s.escapeSwallowed) {
    if (pressed) {
      s.quitRequested = true;
    } else if (down) {
      if (s.chooserShown) {
        s.chooserShown = false;
        s.escapeSwallowed = true;
        platform.sleepMs(kEscapeWaitMs);
      } else {
        s.quitRequested = true;
      }
    }
  }
  // Only once the key is seen up may a later press end the viewer again.
  if (s.escapeSwallowed && !down && !pressed) s.escapeSwallowed = false;
}

// Rows that move the camera and change the speed, in their order.
void Controls::stepKeys(const ControlTargets& targets, bool ctrl, bool shift) {
  ViewerState& s = targets.state;
  const KeyView keys(s);
  const float step = s.moveStep;
  const int a = vk::letter('A'), d = vk::letter('D'), w = vk::letter('W'), sKey = vk::letter('S');

  if (!ctrl && keys.heldEither(vk::Left, a)) stepBy(s.cameraYaw, -1, step, shift);
  if (!ctrl && keys.heldEither(vk::Right, d)) stepBy(s.cameraYaw, +1, step, shift);
  if (s.cameraYaw >= 360) s.cameraYaw -= 360;
  if (s.cameraYaw < 0) s.cameraYaw += 360;
  if (!ctrl && keys.heldEither(vk::Up, w)) stepBy(s.cameraDistance, -1, step, shift);
  if (!ctrl && keys.heldEither(vk::Down, sKey)) stepBy(s.cameraDistance, +1, step, shift);

  if (keys.pressed(vk::letter('R'))) s.stereoMode = nextMode(s.stereoMode);
  // The speed has no bounds: below 0 time runs backwards.
  if (keys.held(vk::letter('X'))) {
    s.animSpeed -= kSpeedStep;
    if (shift) s.animSpeed -= kShiftSpeedStep;
  }
  if (keys.held(vk::letter('C'))) {
    s.animSpeed += kSpeedStep;
    if (shift) s.animSpeed += kShiftSpeedStep;
  }
  if (keys.pressed(vk::letter('V'))) s.animSpeed = s.animSpeed == 0 ? 1.0f : 0.0f;
  if (keys.pressed(vk::letter('N')))
    if (Model* model = slotModel(targets.scene, s.focusModel)) nextNodeAnimation(*model);
  if (keys.pressed(vk::Space)) s.camAnimActive = 1 - s.camAnimActive;
  if (keys.pressed(vk::letter('E'))) s.specularOn = 1 - s.specularOn;

  if (ctrl && keys.heldEither(vk::Left, a)) stepBy(s.cameraPanX, -1, step, shift);
  if (ctrl && keys.heldEither(vk::Right, d)) stepBy(s.cameraPanX, +1, step, shift);
  if (ctrl && keys.heldEither(vk::Up, w)) stepBy(s.cameraPanY, +1, step, shift);
  if (ctrl && keys.heldEither(vk::Down, sKey)) stepBy(s.cameraPanY, -1, step, shift);
}

// F4, F3 and F8 open their choosers; each chooser holds the frame until it closes.
void Controls::loadKeys(const ControlTargets& targets) {
  const KeyView keys(targets.state);
  LoadTargets load{targets.state, targets.scene, targets.platform, paths_};
  if (keys.pressed(vk::F1 + 3)) loadAnimationAction(load);
  if (keys.pressed(vk::F1 + 2)) loadModelAction(load);
  if (keys.pressed(vk::F1 + 7)) loadTextureAction(load, 0, targets.state.focusModel);
}

void Controls::mouseMove(const ControlTargets& targets, int x, int y) {
  // Positions are kept as the window system's 16-bit coordinates.
  const int16_t newX = static_cast<int16_t>(x), newY = static_cast<int16_t>(y);
  const float dx = static_cast<float>(newX - lastX_);
  const float dy = static_cast<float>(newY - lastY_);
  lastX_ = newX;
  lastY_ = newY;

  ViewerState& s = targets.state;
  SceneSettings& scene = targets.scene;
  Platform& platform = targets.platform;
  const bool ctrl = platform.asyncKeyDown(vk::Control);
  const bool left = platform.asyncKeyDown(vk::LButton);
  const bool right = platform.asyncKeyDown(vk::RButton);
  const bool middle = platform.asyncKeyDown(vk::MButton);

  const int slot = s.focusModel;
  if (ctrl && slot >= 0 && slot < scene.modelCount()) {
    Vec3& position = scene.modelSlots[slot].position;
    float& angle = scene.modelSlots[slot].angle;
    if (left) {
      position.x += dx;
      position.y -= dy;
    }
    if (right) angle += kDegreesPerPixel * dx;
    if (middle) {
      position.x += dx;
      position.z -= dy;
    }
    if (Model* model = slotModel(scene, slot)) model->setPlacement(slotPlacement(position, angle));
  }

  if (scene.lightCount() > 0 && !ctrl) {
    const int l = s.selectedLight;
    Light* light = l >= 0 && l < static_cast<int>(scene.lights.size()) ? &scene.lights[l] : nullptr;
    if (left && light) {
      light->position[0] += dx;
      light->position[1] -= dy;
    }
    if (right) {
      s.cameraPitch += kDegreesPerPixel * dy;
      s.cameraYaw -= kDegreesPerPixel * dx;
    }
    if (middle && light) {
      light->position[0] += dx;
      light->position[2] -= dy;
    }
  }
}

void Controls::mouseButton(const ControlTargets& targets, int button, bool down, int x, int y) {
  if (button != vk::LButton && button != vk::RButton && button != vk::MButton) return;
  targets.platform.focusRenderWindow();
  targets.platform.captureMouse(down);
  // A press starts the drag where the pointer is: a press without a move before it (after the
  // pointer entered the window, say) must not jump by the distance since the last move.
  if (down) {
    lastX_ = static_cast<int16_t>(x);
    lastY_ = static_cast<int16_t>(y);
  }
}

void Controls::mouseWheel(const ControlTargets& targets, int delta) {
  ViewerState& s = targets.state;
  const bool shift = targets.platform.asyncKeyDown(vk::Shift);
  const float notches = static_cast<float>(delta) / kWheelNotch;
  stepBy(s.cameraDistance, -notches * kStepsPerNotch, s.moveStep, shift);
}

}  // namespace dravik
