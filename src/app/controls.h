// Keyboard and mouse controls: what each key and each drag in the render area does to the
// viewer's records.
//
// The window reports key-downs and key-ups (keyDown, keyUp), and the main loop applies the keys
// once per frame (applyKeys) in a fixed order. Mouse moves act at once, as the window reports
// them. Ctrl, Shift, Escape and the mouse buttons are read from the platform as physical state.
// Everything lands in ViewerState, the scene (slot positions, lights) or GlCaps.
#pragma once

#include <cstdint>

#include "app/load_actions.h"
#include "model/math.h"

namespace dravik {

class Platform;
struct SceneSettings;
struct ViewerState;

// What the controls change.
struct ControlTargets {
  ViewerState& state;
  SceneSettings& scene;
  Platform& platform;
};

// The placement of a model slot: turned about z by the angle (degrees), then moved to the
// position.
Mat4 slotPlacement(const Vec3& position, float angleDegrees);

class Controls {
 public:
  // A key went down or up in the window. A key-down of a key not yet held presses it; the press
  // stays until the frame has acted on it, even when the key is released first, and the
  // keyboard's auto-repeat does not press again.
  static void keyDown(ViewerState& state, int virtualKey);
  static void keyUp(ViewerState& state, int virtualKey);

  // The keys' effects for this frame, in their fixed order. Call once per frame; the caller
  // clears the pressed flags after the frame.
  void applyKeys(const ControlTargets& targets);

  // The mouse moved to (x, y) in render-window pixels, y downwards: drags the selected light,
  // the orbit camera or (with Ctrl) the model in focus by the buttons held.
  void mouseMove(const ControlTargets& targets, int x, int y);
  // A button went down or up in the render window: keys go to the frame window again, and the
  // render window holds the mouse while a button is down so a drag goes on outside it.
  void mouseButton(const ControlTargets& targets, int button, bool down, int x, int y);
  // The wheel turned by `delta` (120 per notch, positive away from the user): the orbit camera
  // moves closer (away) or further (towards).
  void mouseWheel(const ControlTargets& targets, int delta);

  RememberedPaths& rememberedPaths() { return paths_; }

 private:
  static void applyEscape(ViewerState& state, Platform& platform, bool pressed);
  void stepKeys(const ControlTargets& targets, bool ctrl, bool shift);
  void loadKeys(const ControlTargets& targets);

  int16_t lastX_ = 0, lastY_ = 0;  // the last mouse position
  RememberedPaths paths_;
};

}  // namespace dravik
