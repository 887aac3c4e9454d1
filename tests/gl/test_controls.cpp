// Keyboard and mouse controls and the animated camera, driven through the headless platform:
// key and mouse events are queued, the viewer's main loop runs frame by frame, and the records
// the controls change are read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anim/pose.h"
#include "app/viewer.h"
#include "base/log.h"
#include "platform/headless_platform.h"
#include "render/gl_caps.h"
#include "scratch_dir.h"
#include "small_models.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// A fixture file with two cameras: cam_a, which is used when no joint is named, and cam_b at joint
// index 1. The chooser test also loads it onto a model as an ordinary animation.
const std::string kTwoCameras = std::string(DRAVIK_FIXTURES_DIR) + "/two_cameras.md5anim";

// Holds one viewer on one headless platform in a scratch directory. A test calls start() with
// scene lines, queues input, steps the loop with frames() and reads state() and scene(). The table
// tests call start() again for each case so that no camera move, held key or mode carries over.
// References from state(), scene() or platform() belong to the current viewer and platform and
// dangle after the next start().
class Controls : public ::testing::Test {
 protected:
  // The mesh has to be on disk before start(), because scenes that name two_joints.md5mesh load it
  // during startup. The temporary stream closes the file at the end of its statement, so the
  // content is complete by then.
  void SetUp() override {
    scratch_.emplace(test::ScratchDir::Cwd::Enter);
    dir_ = scratch_->path();
    std::ofstream(dir_ / "two_joints.md5mesh") << test::triangleOnJointsMd5(2);
  }
  // The viewer was built on a reference to the platform, so it goes first. The directory goes
  // last, once nothing that might use its files is left.
  void TearDown() override {
    viewer_.reset();
    platform_.reset();
    scratch_.reset();
  }

  // Starts a viewer on a scene with the base path set and `extra` lines; 100 frames per second
  // on the counter.
  Viewer& start(const std::string& extra = "") {
    // The old viewer has to go before the next line replaces the platform it refers to.
    viewer_.reset();
    platform_ = std::make_unique<HeadlessPlatform>();
    // Sleeps are not waited out, which keeps the tests fast; sleptMs() still reports them, and the
    // chooser test relies on that.
    platform_->setRealSleep(false);
    platform_->setRenderSize(32, 24);
    // With 1000 ticks per second and an advance of 10, a frame lasts 10 / 1000 = 0.01 s. The
    // expected values below depend on it: a speed of 90 units per second gives 0.9 per frame.
    platform_->setCounterFrequency(1000);
    platform_->setCounter(0);
    platform_->setCounterAutoAdvance(10);
    // Opening the stream truncates the scene of an earlier start(), and the temporary closes it at
    // the semicolon, before startup() runs. Lines in `extra` follow the base path and need their
    // own line ends.
    std::ofstream(dir_ / "scene.txt") << "basepath " << dir_.string() << "/\n" << extra;
    viewer_ = std::make_unique<Viewer>(*platform_);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(viewer_->startup());
    return *viewer_;
  }
  // Runs frames that are expected to go on; a test that expects the viewer to end calls runFrame()
  // itself. A failed ASSERT here leaves only this helper, and the calling test continues.
  void frames(int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(viewer_->runFrame()) << "frame " << i;
  }
  HeadlessPlatform& platform() { return *platform_; }
  ViewerState& state() { return viewer_->state(); }
  SceneSettings& scene() { return viewer_->scene(); }

  // Gives slots without a model file. Such a slot still holds a Model object, one with no joints,
  // so tests can move it and read its placement.
  static std::string models(int count) {
    return "nummodels " + std::to_string(count) + "\n";
  }
  // Puts all lights at the same place, so a drag's effect can be read as an offset from (10, 20,
  // 30). For a count of 1 the text is "numlights 1", "light 0", "lightpos 10 20 30", a line each;
  // for 0 only the first line remains.
  static std::string lights(int count) {
    std::string text = "numlights " + std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i)
      text += "light " + std::to_string(i) + "\nlightpos 10 20 30\n";
    return text;
  }

  // The declaration order matters: members are destroyed in reverse, so even without TearDown()
  // the viewer would go before the platform and the platform before the directory.
  std::optional<test::ScratchDir> scratch_;
  fs::path dir_;
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<Viewer> viewer_;
};

// Letter keys are identified by the code of the capital letter.
constexpr int kA = 'A', kC = 'C', kD = 'D', kS = 'S', kW = 'W', kX = 'X';

// Only the wireframe overlay draws each triangle's own tangent and binormal, so only frames
// drawn with it store them in the slot's pose; the model's triangles keep what loading made.
TEST_F(Controls, TriangleFramesAreStoredOnlyForTheWireframeOverlay) {
  start("nummodels 1\nmodel 0\nmodelname two_joints.md5mesh\n");
  ASSERT_NE(scene().model(0), nullptr);
  // A reference into the model itself, with the tangent copied beside it, so a later change to the
  // model's triangle would show up as a difference.
  const Triangle& tri = scene().model(0)->meshes.at(0).triangles.at(0);
  const Vec3 loaded = tri.tangent;
  state().meshRenderMode = MeshNormal;
  frames(2);
  ASSERT_EQ(viewer_->frameRecord().poseOf(0).meshes.size(), 1u);
  EXPECT_TRUE(viewer_->frameRecord().poseOf(0).meshes[0].triangleFrames.empty());
  state().meshRenderMode = MeshWireframeOverlay;
  frames(1);
  // Copied out of the frame record to be compared below with a freshly computed set.
  const std::vector<TriangleFrame> stored =
      viewer_->frameRecord().poseOf(0).meshes[0].triangleFrames;
  ASSERT_EQ(stored.size(), scene().model(0)->meshes[0].triangles.size());
  EXPECT_EQ(tri.tangent.x, loaded.x) << "the model's own triangles are not the pose's";
  // What a full update of the same pose stores.
  ModelPose pose = viewer_->frameRecord().poseOf(0);
  // Emptied first, so that the frames compared below can only come from this updateModel() call
  // and not from the copied pose.
  pose.meshes[0].triangleFrames.clear();
  updateModel(*scene().model(0), pose, true, true);
  ASSERT_EQ(pose.meshes[0].triangleFrames.size(), stored.size());
  // Compared byte for byte: both sets come from the same pose, so no rounding difference is
  // allowed for.
  EXPECT_EQ(std::memcmp(stored.data(), pose.meshes[0].triangleFrames.data(),
                        stored.size() * sizeof(TriangleFrame)),
            0);
}

// Keys held for a number of frames, with Ctrl or Shift physically down.
TEST_F(Controls, HeldKeysMoveTheCameraAndChangeTheSpeed) {
  // `before` adjusts the state after startup, `value` picks the one field to check, and `expected`
  // is that field after `frames` frames with the keys still down.
  struct Case {
    const char* name;
    std::vector<int> keys;
    bool ctrl, shift;
    int frames;
    std::function<void(ViewerState&)> before;
    std::function<float(const ViewerState&)> value;
    float expected;
  };
  auto distance = [](const ViewerState& s) { return s.cameraDistance; };
  auto yaw = [](const ViewerState& s) { return s.cameraYaw; };
  auto panX = [](const ViewerState& s) { return s.cameraPanX; };
  auto panY = [](const ViewerState& s) { return s.cameraPanY; };
  auto speed = [](const ViewerState& s) { return s.animSpeed; };
  auto none = [](ViewerState&) {};
  // A frame moves the camera 90 * 0.01 = 0.9 units or degrees, and Shift makes that ten times as
  // much. Starting from distance 150, Shift+W for 100 frames gives 150 - 100 * 9 = -750, so the
  // distance is not stopped at zero. S with Down counts once, giving 150.9 and not 151.8. Yaw
  // wraps: 0.5 - 0.9 = -0.4 becomes 359.6. The vertical pan starts at 30, hence 30.9 and 21. Speed
  // changes by 0.005 a frame: 1 - 30 * 0.05 = -0.5 with Shift.
  const Case cases[] = {
      {"W for one second at 100 fps", {kW}, false, false, 100, none, distance, 150 - 90},
      {"Shift+W for one second", {kW}, false, true, 100, none, distance, 150 - 900},
      {"Up", {vk::Up}, false, false, 1, none, distance, 149.1f},
      {"S and Down together", {kS, vk::Down}, false, false, 1, none, distance, 150.9f},
      {"Left from yaw 0.5", {vk::Left}, false, false, 1,
       [](ViewerState& s) { s.cameraYaw = 0.5f; }, yaw, 359.6f},
      {"D from yaw 359.5 wraps", {kD}, false, false, 1,
       [](ViewerState& s) { s.cameraYaw = 359.5f; }, yaw, 0.4f},
      {"Ctrl+Left pans, yaw stays", {vk::Left}, true, false, 1, none, yaw, 0},
      {"Ctrl+A pans left", {kA}, true, false, 1, none, panX, -0.9f},
      {"Ctrl+Right pans right", {vk::Right}, true, false, 2, none, panX, 1.8f},
      {"Ctrl+W pans up", {kW}, true, false, 1, none, panY, 30.9f},
      {"Ctrl+W does not move closer", {kW}, true, false, 1, none, distance, 150},
      {"Ctrl+Shift+S pans down ten steps", {kS}, true, true, 1, none, panY, 21},
      {"X slows", {kX}, false, false, 1, none, speed, 0.995f},
      {"Shift+X has no lower bound", {kX}, false, true, 30, none, speed, -0.5f},
      {"C speeds up", {kC}, false, false, 2, none, speed, 1.01f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    c.before(state());
    // Ctrl and Shift are set as physical key state, while the letter and arrow keys arrive as
    // queued events. No key-up is queued, so the keys stay held for all frames of the case.
    platform().setKeyPhysicallyDown(vk::Control, c.ctrl);
    platform().setKeyPhysicallyDown(vk::Shift, c.shift);
    for (int key : c.keys) platform().queueKeyDown(key);
    frames(c.frames);
    // The tolerance leaves room for float rounding that adds up over as many as 100 steps.
    EXPECT_NEAR(c.value(state()), c.expected, 2e-3);
  }
}

// Keys that act once per press; each press is a tap (down and up before the frame).
TEST_F(Controls, PressedKeysCycleAndToggle) {
  // `afterEachPress` lists the value expected after the first, second and further presses, so its
  // length is also the number of presses.
  struct Case {
    const char* name;
    int key;
    std::function<void(Viewer&)> before;
    std::function<int(Viewer&)> value;
    std::vector<int> afterEachPress;
  };
  auto none = [](Viewer&) {};
  // The lists show the starting values too: shadow mode goes 2, 0, 1 because it starts at 1, and
  // the camera animation goes 0, 1 because it starts switched on. V is read as speed times ten:
  // 0.7 becomes 0, then 1.0 (10) and not the old 0.7, then 0 again. Function keys are consecutive
  // codes, so vk::F1 + 4 is F5. The last F6 rows show that the choice of path changes frameCaps
  // only; the detected caps stay at 1 + 2 * 1 = 3.
  const Case cases[] = {
      {"Q: mesh render mode", 'Q', none, [](Viewer& v) { return v.state().meshRenderMode; },
       {1, 2, 0}},
      {"R: stereo mode", 'R', none, [](Viewer& v) { return v.state().stereoMode; }, {1, 2, 0}},
      {"F2: shadow mode", vk::F1 + 1, none, [](Viewer& v) { return v.state().shadowMode; },
       {2, 0, 1}},
      {"V: 0.7 stops, then 1.0", 'V', [](Viewer& v) { v.state().animSpeed = 0.7f; },
       [](Viewer& v) { return static_cast<int>(v.state().animSpeed * 10); }, {0, 10, 0}},
      {"Space: animated camera", vk::Space, none,
       [](Viewer& v) { return v.state().camAnimActive; }, {0, 1}},
      {"E: specular", 'E', none, [](Viewer& v) { return v.state().specularOn; }, {0, 1}},
      {"F1: help", vk::F1, none, [](Viewer& v) { return int(v.state().showHelp); }, {1, 0}},
      {"F5: glow", vk::F1 + 4, none, [](Viewer& v) { return v.state().glowOn; }, {1, 0}},
      // This GL runs the shader path, the texture environment and per-vertex lighting, not
      // register combiners: F6 steps over them.
      {"F6: the light path chosen", vk::F1 + 5, none,
       [](Viewer& v) { return v.state().lightPath; },
       {LightPathTexEnv, LightPathVertex, LightPathShader}},
      {"F6: shaders as the frame uses them", vk::F1 + 5, none,
       [](Viewer& v) { return v.renderer().frameCaps.hasShaders; }, {0, 0, 1}},
      {"F6: dot3 as the frame uses it", vk::F1 + 5, none,
       [](Viewer& v) { return v.renderer().frameCaps.hasDot3; }, {1, 0, 1}},
      {"F6: capabilities as detected", vk::F1 + 5, none,
       [](Viewer& v) { return v.renderer().caps.hasDot3 + 2 * v.renderer().caps.hasShaders; },
       {3, 3, 3}},
      {"T: skeleton", 'T', none, [](Viewer& v) { return int(v.state().showSkeleton); }, {1, 0}},
      {"F7 does nothing", vk::F1 + 6, none, [](Viewer& v) { return v.state().meshRenderMode; },
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer& viewer = start();
    c.before(viewer);
    for (int expected : c.afterEachPress) {
      // Down and up are queued together, so the key is no longer held in the second frame, which
      // must leave the value alone.
      platform().queueKeyPress(c.key);
      frames(1);
      EXPECT_EQ(c.value(viewer), expected);
      frames(1);  // no new press: nothing changes
      EXPECT_EQ(c.value(viewer), expected);
    }
  }
}

// A key-down for a key already down is not a press, however many arrive. A key-up in between makes
// the next key-down count, even when both are handled in the same frame.
TEST_F(Controls, AutoRepeatDoesNotPressAgain) {
  start();
  platform().queueKeyDown('Q');
  frames(1);
  ASSERT_EQ(state().meshRenderMode, 1);
  platform().queueKeyDown('Q');  // the keyboard repeats while Q is held
  platform().queueKeyDown('Q');
  frames(1);
  EXPECT_EQ(state().meshRenderMode, 1);
  platform().queueKeyUp('Q');
  platform().queueKeyDown('Q');  // a new press
  frames(1);
  EXPECT_EQ(state().meshRenderMode, 2);
}

// A key pressed and released between two frames acts in the next frame.
TEST_F(Controls, TapWithinOneFrameActs) {
  // One step of 0.9 from 150 gives 149.1. The second frame must not move again, since the key-up
  // has been handled as well.
  start();
  platform().queueKeyPress(kW);
  frames(1);
  EXPECT_NEAR(state().cameraDistance, 149.1f, 1e-4) << "a held key tapped moves one step";
  frames(1);
  EXPECT_NEAR(state().cameraDistance, 149.1f, 1e-4);

  // Escape makes runFrame() return false, yet that last frame is still drawn and swapped once.
  const int swaps = platform().swapCount();
  platform().queueKeyPress(vk::Escape);
  EXPECT_FALSE(viewer_->runFrame()) << "a 5 ms tap of Escape ends the viewer";
  EXPECT_EQ(platform().swapCount(), swaps + 1);
}

// Page keys step the model in focus and, with Shift, the selected light. Each case checks both
// indices, so a key that moved the wrong one is noticed.
TEST_F(Controls, PageKeysSelectModelsAndLights) {
  struct Case {
    const char* name;
    int models, lights;
    int focus, light;  // before
    int key;
    bool ctrl, shift;
    int focusAfter, lightAfter;
  };
  // Stepping down from 0 lands on the last index, count - 1: 2 with three models, and -1 with
  // none. Stepping up past the end lands on 0, with an empty list too. Code that reads focusModel
  // or selectedLight therefore has to cope with -1. Shift decides for lights even when Ctrl is
  // down; Ctrl alone blocks the key.
  const Case cases[] = {
      {"PageUp with no models", 0, 0, 0, 0, vk::PageUp, false, false, -1, 0},
      {"PageDown with no models", 0, 0, 0, 0, vk::PageDown, false, false, 0, 0},
      {"PageDown wraps to the first", 3, 0, 2, 0, vk::PageDown, false, false, 0, 0},
      {"PageDown", 3, 0, 0, 0, vk::PageDown, false, false, 1, 0},
      {"PageUp wraps to the last", 3, 0, 0, 0, vk::PageUp, false, false, 2, 0},
      {"PageUp", 3, 0, 2, 0, vk::PageUp, false, false, 1, 0},
      {"Ctrl+PageDown does nothing", 3, 2, 0, 0, vk::PageDown, true, false, 0, 0},
      {"Shift+PageDown: next light", 3, 2, 0, 0, vk::PageDown, false, true, 0, 1},
      {"Shift+Ctrl+PageDown: next light", 3, 2, 0, 0, vk::PageDown, true, true, 0, 1},
      {"Shift+PageDown wraps", 0, 2, 0, 1, vk::PageDown, false, true, 0, 0},
      {"Shift+PageUp wraps to the last", 0, 2, 0, 0, vk::PageUp, false, true, 0, 1},
      {"Shift+PageUp with no lights", 0, 0, 0, 0, vk::PageUp, false, true, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(models(c.models) + lights(c.lights));
    // Set after start(), so the case's own indices replace whatever startup chose.
    state().focusModel = c.focus;
    state().selectedLight = c.light;
    platform().setKeyPhysicallyDown(vk::Control, c.ctrl);
    platform().setKeyPhysicallyDown(vk::Shift, c.shift);
    platform().queueKeyPress(c.key);
    frames(1);
    EXPECT_EQ(state().focusModel, c.focusAfter);
    EXPECT_EQ(state().selectedLight, c.lightAfter);
  }
}

TEST_F(Controls, SkeletonKeyMarksEveryBoneOfTheModelInFocus) {
  // Both slots name the same file, so the check on the second model also shows that highlights
  // belong to a slot's model and are not shared through the mesh file.
  start("nummodels 2\nmodel 0\nmodelname two_joints.md5mesh\nmodel 1\n"
        "modelname two_joints.md5mesh\n");
  const Model& focus = *scene().modelSlots[0].model;
  const Model& other = *scene().modelSlots[1].model;
  ASSERT_EQ(focus.jointCount(), 2);
  platform().queueKeyPress('T');
  frames(1);
  ASSERT_TRUE(state().showSkeleton);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(focus.jointHighlighted(j), 1) << j;
    EXPECT_EQ(other.jointHighlighted(j), 0) << j;
  }
}

TEST_F(Controls, EscapeThatClosedAChooserDoesNotEndTheViewer) {
  start(models(1));
  // No answer has been queued for the chooser, and the headless platform treats that as a cancel.
  platform().queueKeyPress(vk::F1 + 2);  // F3: the model chooser, cancelled
  frames(1);
  ASSERT_EQ(platform().fileRequests().size(), 1u);
  EXPECT_TRUE(state().chooserShown);

  // The Escape that closed the chooser went to it; the viewer only sees the key down.
  platform().setKeyPhysicallyDown(vk::Escape, true);
  // Taken before the frame, so that only this frame's sleeping is measured.
  const int64_t slept = platform().sleptMs();
  ASSERT_TRUE(viewer_->runFrame());
  EXPECT_FALSE(state().chooserShown);
  EXPECT_EQ(platform().sleptMs() - slept, 1 + 150) << "the loop's 1 ms and the Escape wait";
  // Held on, however long, and auto-repeated into the frame window: still only the chooser's.
  for (int frame = 0; frame < 40; ++frame) {
    // Repeats arrive at frames 5, 15, 25 and 35, so Escape is tested both as held state and as a
    // fresh key-down event.
    if (frame % 10 == 5) platform().queueKeyDown(vk::Escape);  // an auto-repeated key-down
    ASSERT_TRUE(viewer_->runFrame()) << "frame " << frame << " of the held Escape";
  }
  // Once it has come up, the next press is the viewer's own.
  platform().setKeyPhysicallyDown(vk::Escape, false);
  // The release is given both as physical state and as an event, and a frame has to run with the
  // key up before a new press can end the viewer.
  platform().queueKeyUp(vk::Escape);
  ASSERT_TRUE(viewer_->runFrame());
  platform().queueKeyPress(vk::Escape);
  EXPECT_FALSE(viewer_->runFrame());
}

TEST_F(Controls, EscapeThatClosedABoxDoesNotEndTheViewer) {
  start(models(1));
  // Opened directly on the platform and not by the viewer, so the viewer can learn of it only from
  // the platform.
  platform().messageBox("a notice", "Dravik");  // any box counts, not only the panel's choosers
  platform().setKeyPhysicallyDown(vk::Escape, true);
  for (int frame = 0; frame < 20; ++frame) ASSERT_TRUE(viewer_->runFrame()) << frame;
  platform().setKeyPhysicallyDown(vk::Escape, false);
  // This frame sees the key up. Without it the Escape below would still count as the one that
  // closed the box.
  ASSERT_TRUE(viewer_->runFrame());
  platform().setKeyPhysicallyDown(vk::Escape, true);
  EXPECT_FALSE(viewer_->runFrame()) << "a later Escape held down is meant for the viewer";
}

// Home brings back the view that frames the model in focus, however far the camera wandered.
TEST_F(Controls, HomeFramesTheModelInFocusAgain) {
  start("nummodels 1\nmodel 0\nmodelname two_joints.md5mesh\n");
  const Model* model = scene().model(0);
  ASSERT_NE(model, nullptr);
  // A copy of the state on which frameCamera() works out the expected view, leaving the viewer's
  // own state untouched.
  ViewerState framed = state();
  ASSERT_TRUE(frameCamera(framed, *model));
  state().cameraDistance = 900;
  state().cameraYaw = 123;
  state().cameraPitch = -40;
  state().cameraPanX = state().cameraPanY = -77;
  platform().queueKeyPress(vk::Home);
  frames(1);
  EXPECT_FLOAT_EQ(state().cameraDistance, framed.cameraDistance);
  EXPECT_FLOAT_EQ(state().cameraYaw, 0);
  EXPECT_FLOAT_EQ(state().cameraPitch, 0);
  EXPECT_FLOAT_EQ(state().cameraPanX, framed.cameraPanX);
  EXPECT_FLOAT_EQ(state().cameraPanY, framed.cameraPanY);
  // Guards the comparison above: if framing happened to give 900, the test would pass without Home
  // doing anything.
  EXPECT_LT(state().cameraDistance, 900);

  // Without a model in focus Home does nothing.
  state().focusModel = 5;
  // Index 5 is past the only slot, so no model is in focus, and the distance must stay where this
  // line puts it.
  state().cameraDistance = 900;
  platform().queueKeyPress(vk::Home);
  frames(1);
  EXPECT_FLOAT_EQ(state().cameraDistance, 900);
}

// The counterpart to the two tests above: with no chooser or box shown before, an Escape that is
// merely physically down, with no event queued, ends the viewer in the first frame.
TEST_F(Controls, EscapeDownWithoutAChooserEndsTheViewer) {
  start();
  platform().setKeyPhysicallyDown(vk::Escape, true);
  EXPECT_FALSE(viewer_->runFrame());
}

// The requests the platform records are checked in order, so each chooser opened adds one,
// cancelled or not. Slot 1 is in focus throughout the loading steps, to show that the files do not
// simply go to slot 0.
TEST_F(Controls, FunctionKeysLoadThroughTheChooser) {
  start("nummodels 2\n");
  const std::string mesh = (dir_ / "two_joints.md5mesh").string();
  const std::string anim = kTwoCameras;
  state().focusModel = 1;

  // F3: the model file, into the slot in focus; the first chooser starts at the base path.
  platform().queueFileAnswer(mesh);
  platform().queueKeyPress(vk::F1 + 2);
  frames(1);
  ASSERT_EQ(platform().fileRequests().size(), 1u);
  EXPECT_EQ(platform().fileRequests()[0].folder, dir_.string() + "/");
  EXPECT_EQ(scene().modelSlots[1].model->jointCount(), 2);
  EXPECT_EQ(scene().modelSlots[0].model->jointCount(), 0);
  ASSERT_TRUE(scene().modelSlots[1].file);
  EXPECT_EQ(*scene().modelSlots[1].file, mesh);

  // The next model chooser opens where the last choice was made; cancelling changes nothing.
  platform().queueKeyPress(vk::F1 + 2);
  frames(1);
  ASSERT_EQ(platform().fileRequests().size(), 2u);
  // The starting place passed on is the full path of the chosen file, not just its directory.
  EXPECT_EQ(platform().fileRequests()[1].folder, mesh);
  EXPECT_EQ(scene().modelSlots[1].model->jointCount(), 2);

  // F4: an animation onto the model in focus.
  platform().queueFileAnswer(anim);
  platform().queueKeyPress(vk::F1 + 3);
  frames(1);
  ASSERT_EQ(platform().fileRequests().size(), 3u);
  // Animations remember their own last place: this chooser starts at the base path although a
  // model has already been picked.
  EXPECT_EQ(platform().fileRequests()[2].folder, dir_.string() + "/");
  EXPECT_TRUE(scene().modelSlots[1].model->animation6);

  // F8: a texture for the model in focus; with no model in focus no chooser opens.
  platform().queueKeyPress(vk::F1 + 7);
  frames(1);
  ASSERT_EQ(platform().fileRequests().size(), 4u);
  EXPECT_NE(platform().fileRequests()[3].filters.at(0).find("*.tga"), std::string::npos);
  // With two slots, index 5 has no model. None of F3, F4 and F8 may open a chooser then, so the
  // request count stays at 4.
  state().focusModel = 5;
  for (int key : {vk::F1 + 2, vk::F1 + 3, vk::F1 + 7}) {
    platform().queueKeyPress(key);
    frames(1);
  }
  EXPECT_EQ(platform().fileRequests().size(), 4u);
}

// Drags: from (10, 10) to (14, 16) with one button held.
TEST_F(Controls, MouseDragsMoveLightsCameraAndModel) {
  // Both placements are checked in each case where the slot or light exists, so a drag that also
  // moved the other object would fail.
  struct Case {
    const char* name;
    int models, lights;
    int button;
    bool ctrl;
    float yaw, pitch;        // after the frame
    float light[3];          // light 0's position
    float model[3], angle;   // slot 0
  };
  // The drag is 4 to the right and 6 down. Turning uses half a degree per pixel: yaw 0 - 2 wraps
  // to 358, pitch becomes 3, and the model's angle 2. Moving uses one unit per pixel, and down on
  // the screen lowers the second axis: the light's y goes from 20 to 14 with the left button, its
  // z from 30 to 24 with the middle one. An empty {} stands where there is nothing to compare.
  const Case cases[] = {
      {"right: turns the camera", 1, 1, vk::RButton, false, 358, 3, {10, 20, 30}, {0, 0, 0}, 0},
      {"right without lights: nothing", 1, 0, vk::RButton, false, 0, 0, {}, {0, 0, 0}, 0},
      {"Ctrl+right: turns the model", 1, 1, vk::RButton, true, 0, 0, {10, 20, 30}, {0, 0, 0}, 2},
      {"left: light in x and y", 1, 1, vk::LButton, false, 0, 0, {14, 14, 30}, {0, 0, 0}, 0},
      {"middle: light in x and z", 1, 1, vk::MButton, false, 0, 0, {14, 20, 24}, {0, 0, 0}, 0},
      {"Ctrl+left: model in x and y", 1, 1, vk::LButton, true, 0, 0, {10, 20, 30}, {4, -6, 0}, 0},
      {"Ctrl+middle: model in x and z", 1, 1, vk::MButton, true, 0, 0, {10, 20, 30}, {4, 0, -6},
       0},
      {"Ctrl without models: nothing", 0, 1, vk::LButton, true, 0, 0, {10, 20, 30}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(models(c.models) + lights(c.lights));
    platform().setKeyPhysicallyDown(vk::Control, c.ctrl);
    platform().queueMouseMove(10, 10);
    // The button goes down where the pointer already is, so the move that follows is the whole
    // drag.
    platform().queueMouseButton(c.button, true, 10, 10);
    platform().queueMouseMove(14, 16);
    frames(1);
    EXPECT_NEAR(state().cameraYaw, c.yaw, 1e-4);
    EXPECT_NEAR(state().cameraPitch, c.pitch, 1e-4);
    if (c.lights > 0) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(scene().lights[0].position[k], c.light[k], 1e-4) << k;
    }
    if (c.models > 0) {
      for (int k = 0; k < 3; ++k) {
        const float position[3] = {scene().modelSlots[0].position.x, scene().modelSlots[0].position.y,
                                   scene().modelSlots[0].position.z};
        EXPECT_NEAR(position[k], c.model[k], 1e-4) << k;
        // The placement follows: T(position) · Rz(angle).
        EXPECT_NEAR(scene().modelSlots[0].model->placement.m[12 + k], c.model[k], 1e-4) << k;
      }
      EXPECT_NEAR(scene().modelSlots[0].angle, c.angle, 1e-4);
      // The angle is kept in degrees. Element 1 of the column-major matrix is the sine of a turn
      // about z, so 2 degrees should give about 0.0349.
      const float radians = c.angle * 3.14159265f / 180;
      EXPECT_NEAR(scene().modelSlots[0].model->placement.m[1], std::sin(radians), 1e-5);
    }
  }
}

TEST_F(Controls, MouseButtonsGiveTheFocusBackAndHoldTheMouse) {
  start(lights(1));
  platform().queueMouseMove(100, 100);
  // The press is far from the last move. Measured from (100, 100), the next move to x = 6 would
  // shift the light by -94 and not by 1.
  platform().queueMouseButton(vk::LButton, true, 5, 5);  // pressed with no move before it
  frames(1);
  EXPECT_TRUE(platform().mouseCaptured());
  // One focus request comes with the press and a second with the release, which also ends the
  // capture.
  EXPECT_EQ(platform().frameFocusRequests(), 1);
  platform().queueMouseMove(6, 5);
  frames(1);
  EXPECT_NEAR(scene().lights[0].position[0], 11, 1e-4) << "the drag starts at the press";
  platform().queueMouseButton(vk::LButton, false, 6, 5);
  frames(1);
  EXPECT_FALSE(platform().mouseCaptured());
  EXPECT_EQ(platform().frameFocusRequests(), 2);
  // Moves without a button change nothing.
  platform().queueMouseMove(60, 50);
  // The light keeps x = 11: once the button is up, a move of 54 pixels must not be taken as a
  // drag.
  frames(1);
  EXPECT_NEAR(scene().lights[0].position[0], 11, 1e-4);
}

TEST_F(Controls, WheelMovesTheOrbitCamera) {
  struct Case {
    std::vector<int> deltas;
    bool shift;
    float distance;
  };
  // A delta of 120 is one wheel notch and moves 4.5 units; half a notch moves 2.25. Two notches in
  // one frame add up to 9, and Shift makes one notch 45.
  const Case cases[] = {{{120}, false, 150 - 4.5f},
                        {{-120, -120}, false, 150 + 9},
                        {{120}, true, 150 - 45},
                        {{60}, false, 150 - 2.25f}};
  for (const Case& c : cases) {
    start();
    platform().setKeyPhysicallyDown(vk::Shift, c.shift);
    for (int delta : c.deltas) platform().queueMouseWheel(delta);
    frames(1);
    EXPECT_NEAR(state().cameraDistance, c.distance, 1e-3);
  }
}

// --- The animated camera in the frame ----------------------------------------------------------

Vec3 apply(const Mat4& m, const Vec3& p) {
  // Transforms a point with a column-major matrix: the translation sits in elements 12 to 14, and
  // the bottom row is left out, which suits view matrices without perspective.
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
          m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

void expectNear(const Vec3& a, const Vec3& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(Controls, FrameLooksThroughTheAnimatedCamera) {
  // No joint is named, so camJointIndex stays at -1 and the first camera is used. The eye is then
  // (5, 6, 7) + (1, 0, 0) = (6, 6, 7).
  Viewer& viewer = start("camanim " + kTwoCameras + "\ncampos 5 6 7\n");
  EXPECT_TRUE(state().camAnimLoaded);
  EXPECT_EQ(state().camJointIndex, -1);
  frames(1);
  ASSERT_TRUE(viewer.cameraSampled());
  // First frame at 0.01 s: cam_a at x = 1, moved by the camera position, looking along +x.
  const Mat4& view = viewer.frameRecord().view[0];
  // A view matrix takes the eye to the origin, a point one unit ahead to (0, 0, -1) and one unit
  // above to (0, 1, 0). Together the three points fix position, direction and roll.
  expectNear(apply(view, {6, 6, 7}), {0, 0, 0}, 1e-4);
  expectNear(apply(view, {7, 6, 7}), {0, 0, -1}, 1e-4);
  expectNear(apply(view, {6, 6, 8}), {0, 1, 0}, 1e-4);  // z is up
  EXPECT_NEAR(viewer.frameRecord().camera.fov, 30, 1e-3);

  // Space: back to the orbit camera, which looks down -y from 150 units (pitch 0).
  platform().queueKeyPress(vk::Space);
  frames(1);
  // The eye of the untouched orbit camera: 150 units away along y, and raised by the initial
  // vertical pan of 30.
  expectNear(apply(viewer.frameRecord().view[0], {0, -150, 30}), {0, 0, 0}, 1e-3);
}

TEST_F(Controls, SceneCameraJointChoosesTheCamera) {
  // The name is looked up during startup, which gives index 1 before any frame has run. Without a
  // campos line the joint's own position is the eye.
  Viewer& viewer = start("camanim " + kTwoCameras + "\ncamjointname cam_b\n");
  EXPECT_EQ(state().camJointIndex, 1);
  frames(1);
  // cam_b stands at (0, 50, 0) turned to look along +y.
  const Mat4& view = viewer.frameRecord().view[0];
  expectNear(apply(view, {0, 50, 0}), {0, 0, 0}, 1e-4);
  expectNear(apply(view, {0, 51, 0}), {0, 0, -1}, 1e-4);
  EXPECT_NEAR(viewer.frameRecord().camera.fov, 60, 1e-3);
}

TEST_F(Controls, CameraWithoutItsOwnFovUsesTheDefault) {
  // The only channel holds the joint's z at 40 with a single key. The eye at (0, 0, 40) proves
  // that the file was read, so the field of view of 45 is the default and not the result of a
  // failed load.
  std::ofstream(dir_ / "nofov.md5anim") << "MD5Version 6\ncommandline \"\"\nnumchannels 1\n"
                                           "channel 0 {\n\tjoint \"cam\"\n\tattribute \"z\"\n"
                                           "\tstarttime 0\n\tendtime 1\n\tframerate 10\n"
                                           "\trange 0 0\n\tkeys 1\n\t\t40\n}\n";
  Viewer& viewer = start("camanim nofov.md5anim\n");
  frames(1);
  EXPECT_NEAR(viewer.frameRecord().camera.fov, 45, 1e-6);
  expectNear(apply(viewer.frameRecord().view[0], {0, 0, 40}), {0, 0, 0}, 1e-4);
}

TEST_F(Controls, UnreadableCameraAnimationKeepsTheOrbitCamera) {
  std::ofstream(dir_ / "v10.md5anim") << "MD5Version 10\ncommandline \"\"\nnumFrames 0\n";
  // One file exists but has a version that gives no camera, the other does not exist; both must
  // end up at the same orbit view.
  for (const char* name : {"v10.md5anim", "missing.md5anim"}) {
    SCOPED_TRACE(name);
    Viewer& viewer = start(std::string("camanim ") + name + "\n");
    // This flag and cameraSampled() are true here even though no camera could be read, so neither
    // tells whether the animated camera is in use; the view matrix does.
    EXPECT_TRUE(state().camAnimLoaded);
    frames(2);
    EXPECT_TRUE(viewer.cameraSampled());
    expectNear(apply(viewer.frameRecord().view[0], {0, -150, 30}), {0, 0, 0}, 1e-3);
  }
}

}  // namespace
}  // namespace dravik
