// Opening what the command line names: a scene folder, a scene file, a model file (framed by the
// orbit camera in a scene made for it), and the messages and exit status for paths that cannot be
// opened.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/start_path.h"
#include "app/viewer.h"
#include "gl/render_test_util.h"
#include "platform/headless_platform.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// A closed box x 10..14, y -2..2, z 0..12: off the origin, taller than wide.
constexpr const char* kBoxObj =
    "v 10 -2 0\nv 14 -2 0\nv 14 2 0\nv 10 2 0\nv 10 -2 12\nv 14 -2 12\nv 14 2 12\nv 10 2 12\n"
    "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\n"
    "f 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";

TEST(StartPath, PathFormsAndTheirPlans) {
  test::ScratchDir dir;
  dir.write("scene/scene.txt", "basepath " + dir.path().string() + "/\n");
  dir.write("models/Box.OBJ", kBoxObj);
  dir.write("models/hero.md5mesh", "MD5Version 10\n");
  dir.write("models/hero.md5anim", "MD5Version 10\n");
  dir.write("models/notes.doc", "x");
  fs::create_directories(dir.path() / "empty");
  const std::string root = dir.path().string();

  struct Case {
    StartOptions options;
    StartPlan::Kind kind;
    std::string detail;  // scene file, model or the start of the message
  };
  const Case cases[] = {
      {{""}, StartPlan::WorkingFolderScene, ""},
      {{root + "/scene"}, StartPlan::SceneFile, root + "/scene/scene.txt"},
      {{root + "/scene/scene.txt"}, StartPlan::SceneFile, root + "/scene/scene.txt"},
      {{root + "/models/Box.OBJ"}, StartPlan::SingleModel, root + "/models/Box.OBJ"},
      {{root + "/models/hero.md5mesh"}, StartPlan::SingleModel, root + "/models/hero.md5mesh"},
      {{root + "/nothing.obj"}, StartPlan::Error, "Cannot find"},
      {{root + "/empty"}, StartPlan::Error, "No scene.txt in the folder"},
      {{root + "/models/notes.doc"}, StartPlan::Error, "Dravik cannot open"},
      {{root + "/models/Box.OBJ", root + "/missing.md5anim"}, StartPlan::Error,
       "Cannot find the animation"},
      {{root + "/scene", root + "/models/hero.md5anim"}, StartPlan::Error, "--anim and --base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.path);
    const StartPlan plan = planStart(c.options);
    ASSERT_EQ(plan.kind, c.kind) << plan.error;
    if (c.kind == StartPlan::SceneFile) EXPECT_EQ(plan.sceneFile, c.detail);
    if (c.kind == StartPlan::SingleModel) {
      EXPECT_EQ(plan.model, c.detail);
      EXPECT_EQ(plan.basePath, root + "/models/");
    }
    if (c.kind == StartPlan::Error) EXPECT_EQ(plan.error.rfind(c.detail, 0), 0u) << plan.error;
  }
  // An MD5 mesh plays the animation of its own name beside it; --base replaces the folder.
  const StartPlan hero = planStart({root + "/models/hero.md5mesh", "", root + "/scene"});
  EXPECT_EQ(hero.animation, root + "/models/hero.md5anim");
  EXPECT_EQ(hero.basePath, root + "/scene/");
}

TEST(StartPath, ModelFileOpensFramedInAScene) {
  test::ScratchDir dir(test::ScratchDir::Cwd::Enter);
  dir.write("models/box.obj", kBoxObj);
  HeadlessPlatform platform;
  platform.setRealSleep(false);
  const int w = 96, h = 72;
  platform.setRenderSize(w, h);
  test::Pixels shot;
  platform.onSwap = [&](HeadlessPlatform&) { shot = test::readPixels(w, h); };

  Viewer viewer(platform);
  viewer.setStartPlan(planStart({(dir.path() / "models/box.obj").string()}));
  ASSERT_TRUE(viewer.startup());
  ASSERT_TRUE(viewer.runFrame());
  ASSERT_EQ(viewer.scene().modelCount(), 1);
  ASSERT_NE(viewer.scene().model(0), nullptr);
  EXPECT_GT(viewer.scene().model(0)->meshCount, 0);
  EXPECT_EQ(viewer.scene().lightCount, 1);
  EXPECT_FLOAT_EQ(viewer.scene().ambientColor[0], 0.2f);
  EXPECT_TRUE(platform.messageBoxes().empty());

  // The lit box's extent through the middle row and column (the overlay text keeps to the
  // image's edges).
  ASSERT_EQ(shot.rgba.size(), size_t(w) * h * 4);
  auto lit = [&](int x, int y) {
    const uint8_t* p = &shot.rgba[(size_t(y) * w + x) * 4];
    return p[0] + p[1] + p[2] > 0;
  };
  int left = w, right = -1, bottom = h, top = -1;
  for (int x = 0; x < w; ++x)
    if (lit(x, h / 2)) left = std::min(left, x), right = std::max(right, x);
  for (int y = 0; y < h; ++y)
    if (lit(w / 2, y)) bottom = std::min(bottom, y), top = std::max(top, y);
  ASSERT_GE(right, 0) << "nothing drawn";
  ASSERT_GE(top, 0) << "nothing drawn";
  const double tall = double(top - bottom + 1) / h;
  EXPECT_GE(tall, 1.0 / 3);
  EXPECT_LE(tall, 0.9);
  // Centred across: as much room on either side.
  EXPECT_NEAR(left, w - 1 - right, 3);
  viewer.shutdown();
}

TEST(StartPath, BadPathShowsItsMessageAndFails) {
  test::ScratchDir dir(test::ScratchDir::Cwd::Enter);
  HeadlessPlatform platform;
  const StartPlan plan = planStart({(dir.path() / "missing.obj").string()});
  Viewer viewer(platform);
  viewer.setStartPlan(plan);
  EXPECT_FALSE(viewer.startup());
  EXPECT_EQ(viewer.shutdown(), 1);
  ASSERT_EQ(platform.messageBoxes().size(), 1u);
  EXPECT_EQ(platform.messageBoxes()[0].text, plan.error);
}

}  // namespace
}  // namespace dravik
