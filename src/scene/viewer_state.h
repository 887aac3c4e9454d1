// ViewerState: every interactive setting that the keyboard, the mouse, the control panel and the
// renderer share, with the values the program starts with.
//
// A plain record. It lives beside the scene records so the renderer can read it without
// depending on the application layer.
#pragma once

#include <array>

namespace dravik {

// How shadows are drawn. F2 cycles 1, 2, 0.
enum ShadowMode : int {
  ShadowOff = 0,
  ShadowNormal = 1,
  ShadowDebug = 2,
};

// How meshes are drawn. Q cycles 0, 1, 2.
enum MeshRenderMode : int {
  MeshNormal = 0,
  MeshWireframeOverlay = 1,
  MeshAnalyzer = 2,
};

// Stereo split of the render area. R cycles 0, 1, 2.
enum StereoMode : int {
  StereoOff = 0,
  StereoParallel = 1,
  StereoCrossed = 2,
};

// Which way lights are drawn, best first. F6 steps through the ones the GL can run; a path the
// GL cannot run gives way to the next one down.
enum LightPathChoice : int {
  LightPathBest = -1,  // the best the GL offers
  LightPathShader = 0,
  LightPathCombiners = 1,
  LightPathTexEnv = 2,
  LightPathVertex = 3,
};

struct ViewerState {
  bool quitRequested = false;

  // Indexed by virtual-key code. keyPressed is set by a key-down of a key not yet held, so
  // auto-repeat does not press a key again, and cleared after every frame (not on key-up: a tap
  // released before the frame still acts in it).
  std::array<bool, 256> keyHeld{};
  std::array<bool, 256> keyPressed{};

  int focusModel = 0;
  int selectedLight = 0;

  double animTime = 0.0;  // seconds
  float animSpeed = 1.0f;

  // Orbit camera.
  float moveStep = 0.9f;
  float cameraYaw = 0.0f;    // degrees
  float cameraPitch = 0.0f;  // degrees
  float cameraPanX = 0.0f;
  float cameraPanY = 30.0f;
  float cameraDistance = 150.0f;

  int specularOn = 1;
  int shadowMode = ShadowNormal;  // ShadowMode

  // Animated camera.
  int camAnimActive = 1;
  bool camAnimLoaded = false;
  int camJointIndex = -1;

  int meshRenderMode = MeshNormal;  // MeshRenderMode
  int stereoMode = StereoOff;       // StereoMode
  float stereoSeparation = 5.0f;
  int glowOn = 0;
  // The user's choice of light path (LightPathChoice): the frame narrows the detected
  // capabilities to it, which themselves stay as detected.
  int lightPath = LightPathBest;
  // F6 was pressed: the viewer moves lightPath on to the next path the GL can run.
  bool nextLightPathRequested = false;
  bool showSkeleton = false;
  bool showHelp = false;

  // Set when a file or colour chooser or a box was shown; lets an Escape that closed it pass
  // without ending the program.
  bool chooserShown = false;
  // The platform's count of boxes and choosers when the keys last looked.
  int modalsSeen = 0;
  // An Escape whose press closed a chooser or box: it ends nothing until it comes up, however
  // long it is held.
  bool escapeSwallowed = false;

  // F12: the next frame is written to a PNG file once drawn; cleared when it has been.
  bool screenshotRequested = false;

  // Client size of the render window; a height of 0 is stored as 1.
  int renderWidth = 0;
  int renderHeight = 0;
};

}  // namespace dravik
