// Start-up, main loop and shutdown of the viewer on the headless platform, and the headless
// platform's GL context itself.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/viewer.h"
#include "base/log.h"
#include "gl/gl_test_context.h"
#include "platform/headless_platform.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Runs a test inside its own temporary folder (scene.txt and debuglog.txt live there).
class ViewerLoop : public ::testing::Test {
 protected:
  // These settings must be in place before a test builds its Viewer. Tests that make their own
  // HeadlessPlatform do not get them and set what they need themselves.
  void SetUp() override {
    platform_.setRealSleep(false);
    platform_.setRenderSize(64, 48);
  }
  void writeScene(const std::string& text) { scratch_.write("scene.txt", text); }
  std::string logContents() { return scratch_.log(); }
  // A scene with the base path set, so start-up shows no box.
  void writePlainScene() { writeScene("basepath " + dir_.string() + "/\n"); }

  // Declaration order matters: dir_ is initialised from scratch_, and because members are
  // destroyed in reverse, platform_ is gone before the scratch folder is.
  test::ScratchDir scratch_{test::ScratchDir::Cwd::Enter};
  const fs::path dir_ = scratch_.path();
  HeadlessPlatform platform_;
};

TEST(HeadlessContext, HasTheRequestedFormatInBothModes) {
  for (bool fbo : {false, true}) {
    SCOPED_TRACE(fbo ? "framebuffer object" : "pbuffer");
    HeadlessPlatform platform;
    // The choice has to be made before createContext(), which is why each pass starts from a new
    // platform.
    platform.setForceFramebufferObject(fbo);
    ASSERT_TRUE(platform.createContext(32, 16)) << platform.contextError();
    EXPECT_EQ(platform.usesFramebufferObject(), fbo);
    GLint bits[6] = {};
    const GLenum names[6] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS,
                             GL_DEPTH_BITS, GL_STENCIL_BITS};
    for (int i = 0; i < 6; ++i) glGetIntegerv(names[i], &bits[i]);
    EXPECT_EQ(bits[0], 8);
    EXPECT_EQ(bits[1], 8);
    EXPECT_EQ(bits[2], 8);
    EXPECT_EQ(bits[3], 8);
    EXPECT_EQ(bits[4], 24);
    EXPECT_EQ(bits[5], 8);
    // Colour depth counts the four colour channels, 4 x 8 = 32, and leaves out the 24 depth and 8
    // stencil bits.
    EXPECT_EQ(platform.colorDepth(), 32);
    EXPECT_NE(platform.glProcAddress("glActiveTextureARB"), nullptr);
    std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // The fixed-function matrix and lighting state exists only in a compatibility profile; the
    // resize test below, for one, reads GL_PROJECTION_MATRIX.
    EXPECT_NE(version.find("Compatibility"), std::string::npos) << version;

    // After growing, the whole new area can be drawn and read back.
    platform.queueResize(100, 70);
    // queueResize() only queues the change; the new size is in force once the pump has delivered
    // it.
    platform.pumpMessages(true);
    EXPECT_EQ(platform.renderWidth(), 100);
    glViewport(0, 0, 100, 70);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    // The last column and row of 100 x 70, well outside the first 32 x 16 area. The buffer starts
    // as zeros, so the 255 in green can only come from a read that worked.
    glReadPixels(99, 69, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST(HeadlessContext, TestContextHelperIsCurrent) {
  test::GlTestContext ctx(20, 10);
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  // glGetString returns null when no context is current, so a non-null vendor shows that the
  // helper made its context current.
  EXPECT_NE(glGetString(GL_VENDOR), nullptr);
  EXPECT_EQ(ctx.width(), 20);
  EXPECT_EQ(ctx.height(), 10);
}

TEST_F(ViewerLoop, LogStartsWithTheGlImplementation) {
  writePlainScene();
  Viewer viewer(platform_);
  ASSERT_TRUE(viewer.startup());
  // The expected text is built from the viewer's own context, so this must come after startup()
  // and before shutdown().
  std::string expected = std::string(reinterpret_cast<const char*>(glGetString(GL_VENDOR))) + "\n" +
                         reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + "\n" +
                         "GL Version: " + reinterpret_cast<const char*>(glGetString(GL_VERSION)) +
                         "\n";
  // Only the beginning is compared, so more log lines may follow. If the log is shorter than
  // expected, substr returns all of it and the comparison fails instead of throwing.
  EXPECT_EQ(logContents().substr(0, expected.size()), expected);
  viewer.shutdown();
}

TEST_F(ViewerLoop, ClockStepScalesByAnimSpeed) {
  struct Case {
    float speed;
    double expectedAfterFiveFrames;
  };
  // Five frames of 100 ticks at 1000 ticks per second make 0.5 s, which is then multiplied by the
  // speed: 0.5 x 0.5 = 0.25, and 0.5 x -2 = -1, so a negative speed runs time backwards. Five full
  // steps are expected, not four, because the first frame is measured from a reading taken in
  // startup().
  const Case cases[] = {{1.0f, 0.5}, {0.5f, 0.25}, {0.0f, 0.0}, {-2.0f, -1.0}};
  writePlainScene();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    HeadlessPlatform platform;
    platform.setRealSleep(false);
    platform.setRenderSize(16, 16);
    platform.setCounterFrequency(1000);
    platform.setCounter(5000);
    platform.setCounterAutoAdvance(100);  // 0.1 s per frame
    Viewer viewer(platform);
    ASSERT_TRUE(viewer.startup());
    const int startupSwaps = platform.swapCount();  // the loading frame
    viewer.state().animSpeed = c.speed;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(viewer.runFrame());
    EXPECT_NEAR(viewer.state().animTime, c.expectedAfterFiveFrames, 1e-12);
    EXPECT_EQ(platform.swapCount() - startupSwaps, 5);
    viewer.shutdown();
  }
}

// The clock's starting point is read during start-up, so time that passes before the first frame
// belongs to that frame's step: 2500 ticks / 1000 = 2.5 s at the default speed of 1.
TEST_F(ViewerLoop, FirstClockStepCountsTheLoadingTime) {
  writePlainScene();
  platform_.setCounterFrequency(1000);
  platform_.setCounter(0);
  Viewer viewer(platform_);
  ASSERT_TRUE(viewer.startup());
  platform_.advanceCounter(2500);  // models took 2.5 s to load
  ASSERT_TRUE(viewer.runFrame());
  EXPECT_DOUBLE_EQ(viewer.state().animTime, 2.5);
  viewer.shutdown();
}

TEST_F(ViewerLoop, ClockKeepsMicrosecondStepsLateInALongRun) {
  writePlainScene();
  platform_.setCounterFrequency(1000000000);
  platform_.setCounter(0);
  Viewer viewer(platform_);
  ASSERT_TRUE(viewer.startup());
  viewer.state().animTime = 1.0e6;  // eleven days in
  platform_.setCounterAutoAdvance(1000);  // 1 microsecond per frame
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(viewer.runFrame());
  // Near one million, neighbouring doubles are about 1.2e-10 apart, so ten additions stay within
  // the 1e-9 tolerance. Floats there are 0.0625 apart, and a step of one microsecond would vanish
  // entirely.
  EXPECT_NEAR(viewer.state().animTime - 1.0e6, 1.0e-5, 1e-9);
  viewer.shutdown();
}

TEST_F(ViewerLoop, MissingCounterIsLoggedAndTimeStillRuns) {
  writePlainScene();
  // A frequency of zero stands for a machine without the counter. Dividing by it would give an
  // infinite or NaN time, which the isfinite check below would catch.
  platform_.setCounterFrequency(0);
  Viewer viewer(platform_);
  ASSERT_TRUE(viewer.startup());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(viewer.runFrame());
  EXPECT_NE(logContents().find("Highres Timer unsupported\n"), std::string::npos);
  EXPECT_TRUE(std::isfinite(viewer.state().animTime));
  EXPECT_GE(viewer.state().animTime, 0.0);
  viewer.shutdown();
}

TEST_F(ViewerLoop, QuitAndCancelMessagesEndTheLoopAtOnce) {
  writePlainScene();
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each one queues a
    // single message on the platform it is given.
    void (*post)(HeadlessPlatform&);
    int exitCode;
  };
  const Case cases[] = {
      {"quit 0", [](HeadlessPlatform& p) { p.queueQuit(0); }, 0},
      {"quit 3", [](HeadlessPlatform& p) { p.queueQuit(3); }, 3},
      {"cancel", [](HeadlessPlatform& p) { p.queueCancel(); }, 0},
      {"close", [](HeadlessPlatform& p) { p.queueClose(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform for each case keeps a queued message or swap count from reaching the next
    // one.
    HeadlessPlatform platform;
    platform.setRealSleep(false);
    platform.setRenderSize(16, 16);
    Viewer viewer(platform);
    ASSERT_TRUE(viewer.startup());
    ASSERT_TRUE(viewer.runFrame());
    const int swaps = platform.swapCount();
    c.post(platform);
    EXPECT_FALSE(viewer.runFrame());
    EXPECT_EQ(platform.swapCount(), swaps) << "no frame is drawn after the message";
    EXPECT_TRUE(viewer.state().quitRequested);
    // The number given to queueQuit() travels through the loop and comes back from shutdown();
    // cancel and close carry no number and end with 0.
    EXPECT_EQ(viewer.shutdown(), c.exitCode);
    EXPECT_FALSE(platform.hasGlContext());
    EXPECT_FALSE(platform.windowsCreated());
  }
}

TEST_F(ViewerLoop, QuitOrCancelDuringStartupIsLost) {
  writePlainScene();
  // Both messages are waiting when start-up does its own pump, which takes them off the queue
  // without acting on them.
  platform_.queueQuit(7);
  platform_.queueCancel();
  Viewer viewer(platform_);
  ASSERT_TRUE(viewer.startup());
  EXPECT_FALSE(viewer.state().quitRequested);
  // Two frames are run because two messages were queued: if either were still waiting, one of
  // these calls would return false.
  EXPECT_TRUE(viewer.runFrame());
  EXPECT_TRUE(viewer.runFrame());
  viewer.shutdown();
}

TEST_F(ViewerLoop, QuitPostedFromInsideTheLoopAfterNFrames) {
  writePlainScene();
  // Pump 1 is start-up's; pumps 2 to 4 begin frames that are drawn; pump 5 takes the quit.
  platform_.onPump = [](HeadlessPlatform& p) {
    // The quit is queued from inside the fifth pump and must be taken by that same pump, so the
    // hook has to run before the platform works through its queue.
    if (p.pumpCount() == 5) p.queueQuit(0);
  };
  int lastSwapPump = 0;
  platform_.onSwap = [&](HeadlessPlatform& p) { lastSwapPump = p.pumpCount(); };
  // runViewer() covers start-up, loop and shutdown in one call, so the hooks set above are the
  // only way to watch it from inside.
  EXPECT_EQ(runViewer(platform_), 0);
  EXPECT_EQ(platform_.pumpCount(), 5);
  EXPECT_EQ(lastSwapPump, 4);
}

TEST_F(ViewerLoop, EscapeEndsTheProgramAfterTheFrameIsShown) {
  writePlainScene();
  Viewer viewer(platform_);
  ASSERT_TRUE(viewer.startup());
  const int swaps = platform_.swapCount();
  // Unlike a quit message, which stops the frame before drawing, the key is only noted by the
  // pump; the frame is drawn and swapped once, and then runFrame() returns false.
  platform_.queueKeyDown(vk::Escape);
  EXPECT_FALSE(viewer.runFrame());
  EXPECT_EQ(platform_.swapCount(), swaps + 1) << "the frame is shown before the program ends";
  EXPECT_EQ(viewer.shutdown(), 0);
}

TEST_F(ViewerLoop, KeyPressedOnlyOnTheFirstKeyDown) {
  writePlainScene();
  Viewer viewer(platform_);
  ASSERT_TRUE(viewer.startup());
  ViewerState& s = viewer.state();
  const int q = vk::letter('Q');

  viewer.keyDown(q);
  EXPECT_TRUE(s.keyHeld[q]);
  EXPECT_TRUE(s.keyPressed[q]);
  ASSERT_TRUE(viewer.runFrame());
  EXPECT_TRUE(s.keyHeld[q]) << "held keys stay held across frames";
  EXPECT_FALSE(s.keyPressed[q]) << "pressed flags are cleared after every frame";

  // The key is still held from the first press, so this counts as a repeat and does not set the
  // pressed flag again.
  viewer.keyDown(q);  // auto-repeat
  EXPECT_FALSE(s.keyPressed[q]);
  viewer.keyUp(q);
  EXPECT_FALSE(s.keyHeld[q]);
  viewer.keyDown(q);  // a new physical press
  EXPECT_TRUE(s.keyPressed[q]);

  // keyUp() clears only the held flag. The pressed flag stays until the end of the frame, so a
  // quick tap between two frames is not lost.
  viewer.keyUp(q);
  EXPECT_TRUE(s.keyPressed[q]) << "a press released within the frame still acts in it";

  // Codes outside the arrays are ignored.
  viewer.keyDown(-1);
  viewer.keyDown(256);
  viewer.keyUp(1000);

  // Through the platform's queue: down, repeated down, and the press is seen once.
  platform_.queueKeyDown(vk::F1);
  platform_.queueKeyDown(vk::F1);
  // The queue is pumped directly because runFrame() would clear the pressed flags before
  // returning, and the press could not be checked.
  platform_.pumpMessages(true);
  EXPECT_TRUE(s.keyPressed[vk::F1]);
  EXPECT_TRUE(s.keyHeld[vk::F1]);
  EXPECT_TRUE(platform_.asyncKeyDown(vk::F1));
  viewer.shutdown();
}

TEST_F(ViewerLoop, BasePathBoxAppearsOnce) {
  struct Case {
    const char* name;
    const char* scene;  // null: no scene file
    int boxes;
  };
  const Case cases[] = {
      {"no scene file: the start without a scene asks instead", nullptr, 0},
      {"no basepath key", "numlights 0\n", 1},
      {"placeholder path", "basepath C:\\put_your_Doom_directory_here\\base\n", 1},
      {"base path set", "basepath /data/game/base\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's file would otherwise still be there for the case without a scene.
    // Removing a file that does not exist is not an error.
    fs::remove(dir_ / "scene.txt");
    if (c.scene) writeScene(c.scene);
    HeadlessPlatform platform;
    platform.setRealSleep(false);
    platform.setRenderSize(16, 16);
    Viewer viewer(platform);
    ASSERT_TRUE(viewer.startup());
    auto boxes = platform.messageBoxes();
    ASSERT_EQ(static_cast<int>(boxes.size()), c.boxes);
    if (c.boxes == 1) {
      EXPECT_EQ(boxes[0].text, "Don't forget to edit the basepath in scene.txt.");
      EXPECT_EQ(boxes[0].title, "Dravik Startup");
    }
    viewer.shutdown();
  }
}

TEST_F(ViewerLoop, FullscreenRefusedOpensTheWindowedLayout) {
  writeScene("basepath /x/\nfullscreen 1\nfullscreenresolution 1024 768\nfullscreenrefresh 75\n");
  HeadlessPlatform platform;
  platform.setRealSleep(false);
  // The platform will refuse the mode change. The render size is left unset here, so the size
  // checked below comes from the layout start-up chooses.
  platform.setDisplayModeAnswer(false);
  Viewer viewer(platform);
  ASSERT_TRUE(viewer.startup());
  ASSERT_EQ(platform.displayModeRequests().size(), 1u);
  EXPECT_EQ(platform.displayModeRequests()[0].width, 1024);
  EXPECT_EQ(platform.displayModeRequests()[0].refresh, 75);
  auto boxes = platform.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can't change to fullscreen mode");
  EXPECT_EQ(boxes[0].title, "Dravik Startup");
  // The setting itself is changed back, so code that later reads it from the scene sees a windowed
  // program.
  EXPECT_EQ(viewer.scene().fullscreen, 0);
  ASSERT_EQ(platform.windowRequests().size(), 1u);
  EXPECT_FALSE(platform.windowRequests()[0].fullscreen);
  // The windowed layout is 640 x 480 whatever fullscreen resolution was asked for, and the panel
  // takes its width out of the 640.
  EXPECT_EQ(viewer.state().renderWidth, 640 - kPanelWidth);
  EXPECT_EQ(viewer.state().renderHeight, 480);
  viewer.shutdown();
}

TEST_F(ViewerLoop, FullscreenAcceptedFillsTheScreen) {
  writeScene("basepath /x/\nfullscreen 1\nfullscreenresolution 320 200\n");
  HeadlessPlatform platform;
  platform.setRealSleep(false);
  Viewer viewer(platform);
  ASSERT_TRUE(viewer.startup());
  EXPECT_TRUE(platform.messageBoxes().empty());
  // No panel width is subtracted in fullscreen: the drawing area is the whole 320 x 200.
  EXPECT_EQ(viewer.state().renderWidth, 320);
  EXPECT_EQ(viewer.state().renderHeight, 200);
  viewer.shutdown();
}

TEST_F(ViewerLoop, NoFrameWindowEndsWithZeroAndNoLoop) {
  writePlainScene();
  platform_.setFailWindowCreation(true);
  EXPECT_EQ(runViewer(platform_), 0);
  // Zero swaps and zero pumps mean that start-up gave up before its loading frame and before its
  // own pump.
  EXPECT_EQ(platform_.swapCount(), 0);
  EXPECT_EQ(platform_.pumpCount(), 0);
}

// A resize is only recorded (no GL from the window's event); the next frame draws to the new
// size with a projection of its shape.
TEST_F(ViewerLoop, ResizeIsRecordedAndTheNextFrameUsesIt) {
  writePlainScene();
  Viewer viewer(platform_);
  ASSERT_TRUE(viewer.startup());
  struct Case {
    int width, height, storedHeight;
  };
  // A height of 0 is stored as 1, so the aspect ratio can always be computed: 300 x 0 becomes 300
  // / 1 instead of a division by zero.
  for (Case c : {Case{200, 100, 100}, Case{300, 0, 1}}) {
    SCOPED_TRACE(c.height);
    GLint before[4];
    glGetIntegerv(GL_VIEWPORT, before);
    platform_.queueResize(c.width, c.height);
    ASSERT_EQ(platform_.pumpMessages(true), PumpResult::Drained);
    EXPECT_EQ(viewer.state().renderWidth, c.width);
    EXPECT_EQ(viewer.state().renderHeight, c.storedHeight);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), std::vector<GLint>(before, before + 4))
        << "the event itself leaves the GL alone";

    ASSERT_TRUE(viewer.runFrame());
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], c.width);
    EXPECT_EQ(viewport[3], c.storedHeight);
    GLfloat p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    // The cotangent of half the 45 degree vertical field of view, about 2.4142. It is the y scale
    // p[5]; the x scale p[0] is divided by the aspect ratio, so 200 x 100 gives 2.4142 / 2 =
    // 1.2071.
    const double f = 1.0 / std::tan(22.5 * M_PI / 180.0);
    EXPECT_NEAR(p[5], f, 1e-4);
    EXPECT_NEAR(p[0], f / (double(c.width) / c.storedHeight), 1e-4);
  }
  viewer.shutdown();
}

TEST_F(ViewerLoop, EveryModelSlotGetsAModelAndItsPlacement) {
  writeScene(
      "basepath /x/\nnummodels 2\nmodel 0\nmodelname nothing_here.md5mesh\nmodelpos 1 2 3\n"
      "modelangle 90\n");
  Viewer viewer(platform_);
  ASSERT_TRUE(viewer.startup());
  SceneSettings& scene = viewer.scene();
  ASSERT_EQ(scene.modelCount(), 2);
  ASSERT_EQ(scene.modelSlots.size(), 2u);
  ASSERT_NE(scene.modelSlots[0].model, nullptr);
  // The scene describes only model 0, yet slot 1 must hold a model too, so code that walks the
  // slots need not test for null.
  ASSERT_NE(scene.modelSlots[1].model, nullptr);
  EXPECT_EQ(scene.modelSlots[0].model->meshCount(), 0) << "a file that does not exist loads nothing";
  const Mat4& m = scene.modelSlots[0].model->placement;
  // Turned 90 degrees about z (x goes to y), then moved to (1, 2, 3).
  EXPECT_NEAR(m[0], 0.0f, 1e-6);
  // The matrix is stored by columns: m[0] and m[1] are where the x axis goes, (cos 90, sin 90) =
  // (0, 1), m[4] is -sin 90 = -1, and m[12] to m[14] hold the move.
  EXPECT_NEAR(m[1], 1.0f, 1e-6);
  EXPECT_NEAR(m[4], -1.0f, 1e-6);
  EXPECT_NEAR(m[12], 1.0f, 1e-6);
  EXPECT_NEAR(m[13], 2.0f, 1e-6);
  EXPECT_NEAR(m[14], 3.0f, 1e-6);
  ASSERT_TRUE(viewer.runFrame());
  viewer.shutdown();
}

TEST_F(ViewerLoop, ClearsToTheBackgroundColour) {
  writeScene("basepath /x/\nbackgroundcolor 0 0.2 0.4 1\n");
  Viewer viewer(platform_);
  ASSERT_TRUE(viewer.startup());
  unsigned char pixel[4] = {};
  // The pixel is read at the swap because the back buffer's contents are undefined afterwards.
  // Setting the hook after startup() keeps the loading frame out of it.
  platform_.onSwap = [&](HeadlessPlatform&) {
    glReadPixels(62, 46, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);  // top right: no overlay text
  };
  ASSERT_TRUE(viewer.runFrame());
  EXPECT_EQ(pixel[0], 0);
  // 0.2 x 255 = 51 and 0.4 x 255 = 102, with one step allowed for rounding.
  EXPECT_NEAR(pixel[1], 51, 1);
  EXPECT_NEAR(pixel[2], 102, 1);
  viewer.shutdown();
}

}  // namespace
}  // namespace dravik
