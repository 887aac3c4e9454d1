// Files the running viewer opens and writes: F12 screenshots, files dropped on the window, and
// the start where there is no scene to open.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/start_path.h"
#include "app/viewer.h"
#include "base/log.h"
#include "gl/render_test_util.h"
#include "model/image_file.h"
#include "platform/headless_platform.h"
#include "relative_scene.h"
#include "render/screenshot.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// A closed box x 10..14, y 0..12 (up in an OBJ file), z -2..2.
constexpr const char* kBoxObj =
    "v 10 0 -2\nv 14 0 -2\nv 14 0 2\nv 10 0 2\nv 10 12 -2\nv 14 12 -2\nv 14 12 2\nv 10 12 2\n"
    "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\n"
    "f 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";

constexpr int kF12 = vk::F1 + 11;

// The PNG file's pixels against a frame read with glReadPixels (RGBA, bottom row first).
void expectFileHoldsFrame(const fs::path& file, const test::Pixels& frame) {
  const std::string bytes = test::readFile(file);
  ASSERT_FALSE(bytes.empty()) << file;
  TgaImage image;
  ASSERT_TRUE(readPngFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image,
                                test::unreadLog()));
  ASSERT_EQ(image.width, frame.width);
  ASSERT_EQ(image.height, frame.height);
  ASSERT_EQ(image.bitsPerPixel, 24);
  int differing = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t* want = frame.at(x, y);
      const uint8_t* got = &image.pixels[(size_t(y) * frame.width + x) * 3];
      if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) ++differing;
    }
  EXPECT_EQ(differing, 0) << file;
}

class ViewerFiles : public ::testing::Test {
 protected:
  static constexpr int kW = 80, kH = 60;
  void SetUp() override {
    platform_.setRealSleep(false);
    platform_.setRenderSize(kW, kH);
    platform_.onSwap = [this](HeadlessPlatform&) { frame_ = test::readPixels(kW, kH); };
    dir_.write("models/box.obj", kBoxObj);
    // Where a viewer without a scene keeps its log.
    ::setenv("XDG_STATE_HOME", (dir_.path() / "state").c_str(), 1);
  }
  void TearDown() override { viewer_.log().close(); }
  fs::path stateLog() const { return dir_.path() / "state/dravik/debuglog.txt"; }
  void startOn(const std::string& path) {
    viewer_.setStartPlan(planStart({path}));
    ASSERT_TRUE(viewer_.startup());
  }
  fs::path cwd() const { return fs::current_path(); }

  test::ScratchDir dir_{test::ScratchDir::Cwd::Enter};
  HeadlessPlatform platform_;
  Viewer viewer_{platform_};
  test::Pixels frame_;
};

TEST_F(ViewerFiles, F12WritesTheFrameAsTheNextNumberedPng) {
  startOn((dir_.path() / "models/box.obj").string());
  ASSERT_TRUE(viewer_.runFrame());
  EXPECT_FALSE(fs::exists(cwd() / "dravik-0001.png"));  // only on F12

  for (const char* name : {"dravik-0001.png", "dravik-0002.png"}) {
    SCOPED_TRACE(name);
    platform_.queueKeyPress(kF12);
    ASSERT_TRUE(viewer_.runFrame());
    ASSERT_TRUE(fs::exists(cwd() / name));
    // A frame with both the model and the background in it, so the comparison means something.
    int lit = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) lit += frame_.lit(x, y);
    EXPECT_GT(lit, kW * kH / 20);
    EXPECT_LT(lit, kW * kH);
    expectFileHoldsFrame(cwd() / name, frame_);
    EXPECT_NE(platform_.caption().find(name), std::string::npos) << platform_.caption();
    EXPECT_NE(test::readFile(stateLog()).find(name), std::string::npos);
  }
  // Frames without F12 write nothing more.
  ASSERT_TRUE(viewer_.runFrame());
  EXPECT_FALSE(fs::exists(cwd() / "dravik-0003.png"));
  viewer_.shutdown();
}

// The log names the light path once when it is chosen and once each time F6 changes it.
TEST_F(ViewerFiles, LightPathIsLoggedWhenChosenAndWhenF6ChangesIt) {
  startOn((dir_.path() / "models/box.obj").string());
  if (!viewer_.renderer().resources.programs.ready()) GTEST_SKIP() << "no shader programs on this GL";
  ASSERT_TRUE(viewer_.runFrame());
  ASSERT_TRUE(viewer_.runFrame());
  platform_.queueKeyPress(vk::F1 + 5);
  ASSERT_TRUE(viewer_.runFrame());
  ASSERT_TRUE(viewer_.runFrame());
  viewer_.shutdown();
  const std::string log = test::readFile(stateLog());
  std::vector<std::string> lines;
  for (size_t at = log.find("Light path: "); at != std::string::npos;
       at = log.find("Light path: ", at + 1))
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  // This GL has no register combiners: F6 goes from the shaders to the texture environment.
  EXPECT_EQ(lines, (std::vector<std::string>{"Light path: shader", "Light path: texenv"})) << log;
}

// A model opened alone logs into the user's state folder, never into the folder the viewer
// happened to start in.
TEST_F(ViewerFiles, LogOfAModelAloneGoesIntoTheStateFolder) {
  startOn((dir_.path() / "models/box.obj").string());
  viewer_.shutdown();
  viewer_.log().close();
  EXPECT_FALSE(fs::exists(cwd() / "debuglog.txt"));
  const std::string single = test::readFile(stateLog());
  EXPECT_NE(single.find("Base path for " + (dir_.path() / "models/box.obj").string()),
            std::string::npos)
      << single;

}

TEST_F(ViewerFiles, LogOfASceneGoesBesideIt) {
  dir_.write("scene/scene.txt", "nummodels 0\n");
  startOn((dir_.path() / "scene").string());
  viewer_.shutdown();
  viewer_.log().close();
  EXPECT_TRUE(fs::exists(dir_.path() / "scene/debuglog.txt"));
  EXPECT_FALSE(fs::exists(stateLog()));
}

// A scene named on the command line is read from its folder without entering it: its model,
// animation, textures, camera animation and cube-map faces are found there, and the log and F12
// screenshots land there, while the working folder stays where it was and gets nothing.
TEST_F(ViewerFiles, ASceneNamedOnTheCommandLineIsReadFromItsFolder) {
  test::ScratchDir scene;
  test::writeRelativeScene(scene.path());
  const fs::path before = cwd();
  ASSERT_NE(before, scene.path());
  startOn(scene.path().string());
  EXPECT_EQ(cwd(), before);
  for (const auto& b : platform_.boxes()) ADD_FAILURE() << b.text;  // no file was missed

  const Model* model = viewer_.scene().model(0);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->meshCount(), 1);
  EXPECT_NE(model->animation10, nullptr);
  EXPECT_TRUE(model->meshes[0].hasDiffuse);
  EXPECT_NE(viewer_.cameraModel().animation6, nullptr);
  ASSERT_EQ(viewer_.scene().lights.size(), 1u);
  if (viewer_.renderer().caps.hasCubeMap) {
    EXPECT_NE(viewer_.renderer().resources.lightCubes.sharp, 0u);
    EXPECT_NE(viewer_.renderer().resources.lightCubes.blurred, 0u);
  }

  platform_.queueKeyPress(kF12);
  ASSERT_TRUE(viewer_.runFrame());
  // The frame made the model's texture from the image found beside the scene.
  EXPECT_NE(viewer_.renderer().resources.meshTextures(*model)[0].diffuse, 0u);
  viewer_.shutdown();
  viewer_.log().close();
  EXPECT_TRUE(fs::exists(scene.path() / "dravik-0001.png"));
  const std::string log = scene.log();
  EXPECT_NE(log.find("Screenshot saved as " + fs::canonical(scene.path()).string() + "/dravik-0001.png"),
            std::string::npos)
      << log;
  // Names are logged as the scene writes them.
  EXPECT_NE(log.find(std::string("opening file: ") + test::RelativeScene::kModel), std::string::npos)
      << log;
  EXPECT_EQ(cwd(), before);
  // The working folder holds only what the fixture put there: no log, no screenshot.
  for (const auto& entry : fs::directory_iterator(before))
    EXPECT_EQ(entry.path().filename(), "models") << entry.path();
}

// A scene's model that cannot be read is named in a box at start-up with the reader's reason,
// and the scene's other models are still there.
TEST_F(ViewerFiles, ModelsThatCannotBeReadAtStartUpAreNamed) {
  dir_.write("scene/box.obj", kBoxObj);
  dir_.write("scene/garbage.md5mesh", "not a mesh\n");
  dir_.write("scene/empty.glb", "");
  dir_.write("scene/scene.txt",
             "basepath ./\nnumlights 0\nnummodels 4\n"
             "model 0\nmodelname \"box.obj\"\nmodel 1\nmodelname \"missing.obj\"\n"
             "model 2\nmodelname \"garbage.md5mesh\"\nmodel 3\nmodelname \"empty.glb\"\n");
  startOn((dir_.path() / "scene").string());
  std::vector<std::string> texts;
  for (const auto& box : platform_.messageBoxes()) texts.push_back(box.text);
  ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0].rfind("Cannot read missing.obj: ", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1], "Cannot read garbage.md5mesh: it holds no mesh to show.");
  EXPECT_EQ(texts[2].rfind("Cannot read empty.glb: ", 0), 0u) << texts[2];
  for (const std::string& text : texts) EXPECT_EQ(text.find(".."), std::string::npos) << text;
  const Model* box = viewer_.scene().model(0);
  ASSERT_NE(box, nullptr);
  EXPECT_GT(box->meshCount(), 0);
  viewer_.shutdown();
}

TEST_F(ViewerFiles, ScreenshotNumbersGoOnFromTheHighestInTheFolder) {
  struct Case {
    std::vector<std::string> present;
    std::string next;
  };
  const Case cases[] = {
      {{}, "dravik-0001.png"},
      {{"dravik-0001.png", "dravik-0002.png"}, "dravik-0003.png"},
      {{"dravik-0041.png", "dravik-0007.png"}, "dravik-0042.png"},  // a gap is not refilled
      {{"dravik-12345.png", "dravik-abcd.png", "dravik-0009.jpg", "Dravik-0050.png"},
       "dravik-0001.png"},  // other names do not count
      {{"dravik-9999.png"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    test::ScratchDir folder;
    for (const std::string& name : c.present) folder.write(name, "x");
    EXPECT_EQ(nextScreenshotName(folder.path().string()), c.next);
    const std::vector<unsigned char> pixels(2 * 2 * 3, 128);
    const Result<std::string> result = writeScreenshot(folder.path().string(), 2, 2, pixels);
    EXPECT_EQ(result.status, c.next.empty() ? Status::writeFailed : Status::ok) << result.message;
    if (result.ok()) {
      EXPECT_EQ(result.value, c.next);
      EXPECT_EQ(fs::path(result.path), folder.path() / c.next);
      EXPECT_TRUE(fs::exists(folder.path() / c.next));
    }
    // No file already there was touched.
    for (const std::string& name : c.present) EXPECT_EQ(test::readFile(folder.path() / name), "x");
  }
}

TEST_F(ViewerFiles, ScreenshotIntoAFolderThatCannotBeWrittenSaysSo) {
  test::ScratchDir folder;
  const std::string missing = (folder.path() / "gone").string();
  const Result<std::string> result =
      writeScreenshot(missing, 2, 2, std::vector<unsigned char>(12, 0));
  EXPECT_EQ(result.status, Status::writeFailed);
  EXPECT_NE(result.message.find("gone"), std::string::npos) << result.message;
  EXPECT_TRUE(result.value.empty());
  EXPECT_EQ(writeScreenshot(folder.path().string(), 2, 2, {}).status,
            Status::refused);  // no picture
}

TEST_F(ViewerFiles, DroppedFilesLoadOrExplainAndKeepTheScene) {
  dir_.write("models/tall.obj", "v 0 0 0\nv 1 0 0\nv 0 9 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n");
  fs::create_directories(dir_.path() / "folder");
  startOn((dir_.path() / "models/box.obj").string());
  ASSERT_TRUE(viewer_.runFrame());
  const Model* box = viewer_.scene().model(0);
  ASSERT_NE(box, nullptr);

  // Refused drops: a box each, the box model stays.
  const std::string root = dir_.path().string();
  const std::vector<std::vector<std::string>> refused = {
      {root + "/folder"},
      {root + "/models/box.obj", root + "/models/tall.obj"},
      {root + "/nowhere.obj"},
      {root + "/debuglog.txt"},
  };
  for (const auto& paths : refused) {
    platform_.clearBoxes();
    viewer_.filesDropped(paths);
    ASSERT_TRUE(viewer_.runFrame());
    ASSERT_EQ(platform_.messageBoxes().size(), 1u) << paths[0];
    EXPECT_FALSE(platform_.messageBoxes()[0].text.empty());
    EXPECT_EQ(viewer_.scene().model(0), box);
    EXPECT_EQ(viewer_.scene().modelCount(), 1);
  }
  // An Escape that closes such a box does not end the viewer.
  EXPECT_TRUE(viewer_.state().chooserShown);

  // A model file replaces the model in focus, in the next frame, without a box.
  platform_.clearBoxes();
  viewer_.filesDropped({root + "/models/tall.obj"});
  ASSERT_TRUE(viewer_.runFrame());
  EXPECT_TRUE(platform_.messageBoxes().empty());
  ASSERT_EQ(viewer_.scene().modelCount(), 1);
  EXPECT_EQ(viewer_.scene().modelSlots[0].file, root + "/models/tall.obj");
  EXPECT_NE(viewer_.scene().model(0), box);
  viewer_.shutdown();
}

TEST_F(ViewerFiles, NoSceneSaysSoAndOffersTheModelChooser) {
  struct Case {
    const char* name;
    bool yes;
    std::optional<std::string> chosen;  // the chooser's answer after Yes
    int models;                          // slots with a model afterwards
    int okBoxes;
  };
  const std::string box = (dir_.path() / "models/box.obj").string();
  const std::string notModel = dir_.write("notes.doc", "x");
  const Case cases[] = {
      {"No: an empty viewer", false, std::nullopt, 0, 0},
      {"Yes, then cancelled", true, std::nullopt, 0, 0},
      {"Yes, a model", true, box, 1, 0},
      {"Yes, a file of another kind", true, notModel, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessPlatform platform;
    platform.setRealSleep(false);
    platform.setRenderSize(kW, kH);
    platform.queueYesNoAnswer(c.yes);
    if (c.yes) platform.queueFileAnswer(c.chosen);
    test::Pixels shot;
    platform.onSwap = [&](HeadlessPlatform&) { shot = test::readPixels(kW, kH); };
    Viewer viewer(platform);
    ASSERT_TRUE(viewer.startup());
    ASSERT_TRUE(viewer.runFrame());

    // One question, in plain words, naming the working folder and the ways to open something;
    // no box about the base path.
    ASSERT_FALSE(platform.boxes().empty());
    const HeadlessPlatform::Box& question = platform.boxes()[0];
    EXPECT_TRUE(question.yesNo);
    EXPECT_EQ(question.title, "Dravik Startup");
    EXPECT_EQ(question.text, Viewer::noSceneText(fs::current_path().string(), false));
    for (const char* part : {"No scene was found", "dravik MODEL", "drop a model file"})
      EXPECT_NE(question.text.find(part), std::string::npos) << part;
    ASSERT_EQ(int(platform.messageBoxes().size()), c.okBoxes);
    for (const auto& b : platform.messageBoxes())
      EXPECT_EQ(b.text.find("basepath"), std::string::npos) << b.text;
    EXPECT_EQ(platform.fileRequests().size(), c.yes ? 1u : 0u);

    int models = 0;
    for (const ModelSlot& slot : viewer.scene().modelSlots)
      models += slot.model && slot.model->meshCount() > 0;
    EXPECT_EQ(models, c.models);
    if (c.models == 1) {
      // Opened as from the command line: framed at the centre of the view.
      EXPECT_TRUE(shot.lit(kW / 2, kH / 2));
    }
    viewer.shutdown();
  }
}

TEST_F(ViewerFiles, ASceneFileStillOpensWithoutTheQuestion) {
  dir_.write("scene.txt", "basepath " + dir_.path().string() + "/\n");
  ASSERT_TRUE(viewer_.startup());
  for (const auto& b : platform_.boxes()) EXPECT_FALSE(b.yesNo) << b.text;
  EXPECT_TRUE(platform_.fileRequests().empty());
  EXPECT_EQ(viewer_.scene().basePath, dir_.path().string() + "/");
  viewer_.shutdown();
}

}  // namespace
}  // namespace dravik
