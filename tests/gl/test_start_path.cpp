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

// A closed box x 10..14, y 0..12 (up in an OBJ file), z -2..2: off the origin, taller than wide.
constexpr const char* kBoxObj =
    "v 10 0 -2\nv 14 0 -2\nv 14 0 2\nv 10 0 2\nv 10 12 -2\nv 14 12 -2\nv 14 12 2\nv 10 12 2\n"
    "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\n"
    "f 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";

TEST(StartPath, PathFormsAndTheirPlans) {
  test::ScratchDir dir;
  dir.write("scene/scene.txt", "basepath " + dir.path().string() + "/\n");
  dir.write("models/Box.OBJ", kBoxObj);
  dir.write("models/hero.md5mesh", "MD5Version 10\n");
  dir.write("models/hero.md5anim", "MD5Version 10\n");
  dir.write("models/notes.doc", "x");
  dir.write("models/walk.MD5MESH", "MD5Version 10\n");
  dir.write("models/Walk.md5anim", "MD5Version 10\n");
  dir.write("models/lone.md5anim", "MD5Version 10\n");
  dir.write("game/pak000.pk4", "PK");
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
      // An animation opens the mesh of its name beside it (any case), or names the one it needs.
      {{root + "/models/hero.md5anim"}, StartPlan::SingleModel, root + "/models/hero.md5mesh"},
      {{root + "/models/Walk.md5anim"}, StartPlan::SingleModel, root + "/models/walk.MD5MESH"},
      {{root + "/models/lone.md5anim"}, StartPlan::Error,
       root + "/models/lone.md5anim is an animation: it plays on the mesh lone.md5mesh"},
      {{root + "/models/hero.md5anim", root + "/models/hero.md5anim"}, StartPlan::Error, "--anim"},
      // A game folder's archive opens the model chooser there.
      {{root + "/game/pak000.pk4"}, StartPlan::GameFolder, root + "/game/"},
      {{root + "/game/pak000.pk4", root + "/models/hero.md5anim"}, StartPlan::Error,
       "--anim and --base"},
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
    if (c.kind == StartPlan::GameFolder) {
      EXPECT_EQ(plan.basePath, c.detail);
    }
    if (c.kind == StartPlan::Error) {
      EXPECT_EQ(plan.error.rfind(c.detail, 0), 0u) << plan.error;
    }
  }
  // The animation named plays on the mesh it opened.
  EXPECT_EQ(planStart({root + "/models/Walk.md5anim"}).animation, root + "/models/Walk.md5anim");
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
  const int w = 320, h = 240;
  platform.setRenderSize(w, h);
  test::Pixels shot;
  platform.onSwap = [&](HeadlessPlatform&) { shot = test::readPixels(w, h); };

  Viewer viewer(platform);
  viewer.setStartPlan(planStart({(dir.path() / "models/box.obj").string()}));
  ASSERT_TRUE(viewer.startup());
  ASSERT_TRUE(viewer.runFrame());
  ASSERT_EQ(viewer.scene().modelCount(), 1);
  ASSERT_NE(viewer.scene().model(0), nullptr);
  EXPECT_GT(viewer.scene().model(0)->meshCount(), 0);
  EXPECT_EQ(viewer.scene().lightCount(), 1);
  EXPECT_FLOAT_EQ(viewer.scene().ambientColor[0], 0.2f);
  EXPECT_TRUE(platform.messageBoxes().empty());

  // The lit box's extent, measured from the image's centre. The overlay's text lines cover
  // the lower rows, so the box's height is told by its upper half: the framing centres it.
  ASSERT_EQ(shot.rgba.size(), size_t(w) * h * 4);
  auto lit = [&](int x, int y) {
    const uint8_t* p = &shot.rgba[(size_t(y) * w + x) * 4];
    return p[0] + p[1] + p[2] > 0;
  };
  ASSERT_TRUE(lit(w / 2, h / 2)) << "the model is not at the centre";
  int left = w / 2, right = w / 2, top = h / 2;
  while (left > 0 && lit(left - 1, h / 2)) --left;
  while (right < w - 1 && lit(right + 1, h / 2)) ++right;
  const int column = right - 2;  // near the box's right side
  while (top < h - 1 && lit(column, top + 1)) ++top;
  // The box is three times as tall as wide: its height fills most of the view's smaller side,
  // and nothing is cut at the top.
  const double tall = 2.0 * (top + 1 - h / 2.0) / h;
  EXPECT_GE(tall, 0.7);
  EXPECT_LE(tall, 0.92);
  EXPECT_LT(top, h - 1);
  EXPECT_NEAR(left, w - 1 - right, 3) << "centred across";
  viewer.shutdown();
}

// A model opened by its path alone takes as base the nearest folder above it under which the
// folders its materials name exist, else its own folder.
TEST(StartPath, BaseIsTheFolderThatHoldsTheMaterials) {
  test::ScratchDir dir;
  const std::string root = dir.path().string();
  auto md5 = [](const std::string& shader) {
    return "MD5Version 10\ncommandline \"\"\nnumJoints 1\nnumMeshes 1\njoints {\n"
           "\t\"origin\" -1 ( 0 0 0 ) ( 0 0 0 )\n}\nmesh {\n\tshader \"" + shader + "\"\n"
           "\tnumverts 0\n\tnumtris 0\n\tnumweights 0\n}\n";
  };
  dir.write("game/models/demo/hero.md5mesh", md5("models/demo/skin"));
  dir.write("game/models/demo/Upper.md5mesh", md5("MODELS\\Demo\\skin"));  // any case, backslashes
  dir.write("game/models/demo/lost.md5mesh", md5("textures/nowhere/skin"));
  dir.write("game/models/demo/plain.md5mesh", md5("skin"));
  dir.write("game/models/demo/box.obj", kBoxObj);
  struct Case {
    const char* model;
    std::string base;
    bool found;
  } cases[] = {
      {"game/models/demo/hero.md5mesh", root + "/game/", true},
      {"game/models/demo/Upper.md5mesh", root + "/game/", true},
      {"game/models/demo/lost.md5mesh", root + "/game/models/demo/", false},
      {"game/models/demo/plain.md5mesh", root + "/game/models/demo/", false},
      {"game/models/demo/box.obj", root + "/game/models/demo/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const StartPlan plan = planStart({root + "/" + c.model, "", ""});
    ASSERT_EQ(plan.kind, StartPlan::SingleModel) << plan.error;
    EXPECT_EQ(plan.basePath, c.base);
    EXPECT_EQ(plan.baseFound, c.found);
  }
  // --base still wins.
  EXPECT_EQ(planStart({root + "/game/models/demo/hero.md5mesh", "", root}).basePath, root + "/");
}

// A game folder's archive: the model chooser opens in its folder, which stays the base path, so
// the chosen model reads its files from there; without a choice the viewer starts empty there.
TEST(StartPath, ArchiveOpensTheModelChooserOfItsGameFolder) {
  test::ScratchDir dir(test::ScratchDir::Cwd::Enter);
  dir.write("game/pak000.pk4", "PK");
  const std::string box = dir.write("game/models/box.obj", kBoxObj);
  const std::string game = dir.path().string() + "/game/";
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "a model chosen" : "chooser cancelled");
    HeadlessPlatform platform;
    platform.setRealSleep(false);
    platform.setRenderSize(64, 48);
    if (choose) platform.queueFileAnswer(box);
    const StartPlan plan = planStart({game + "pak000.pk4"});
    ASSERT_EQ(plan.kind, StartPlan::GameFolder) << plan.error;
    Viewer viewer(platform);
    viewer.setStartPlan(plan);
    ASSERT_TRUE(viewer.startup());
    ASSERT_EQ(platform.fileRequests().size(), 1u);
    EXPECT_EQ(platform.fileRequests()[0].folder, game);
    EXPECT_TRUE(platform.boxes().empty());
    EXPECT_EQ(viewer.scene().basePath, game);
    EXPECT_EQ(viewer.environment().basePath, game);
    if (choose) {
      ASSERT_EQ(viewer.scene().modelCount(), 1);
      ASSERT_NE(viewer.scene().model(0), nullptr);
      EXPECT_GT(viewer.scene().model(0)->meshCount(), 0);
      EXPECT_EQ(viewer.scene().lightCount(), 1);
    } else {
      EXPECT_EQ(viewer.scene().modelCount(), 0);
    }
    EXPECT_TRUE(viewer.runFrame());
    viewer.shutdown();
  }
}

TEST(StartPath, BadPathShowsItsMessageAndFails) {
  test::ScratchDir dir(test::ScratchDir::Cwd::Enter);
  fs::create_directories(dir.path() / "empty");
  dir.write("notes.doc", "x");
  for (const char* name : {"missing.obj", "empty", "notes.doc"}) {
    SCOPED_TRACE(name);
    HeadlessPlatform platform;
    const StartPlan plan = planStart({(dir.path() / name).string()});
    ASSERT_EQ(plan.kind, StartPlan::Error);
    Viewer viewer(platform);
    viewer.setStartPlan(plan);
    EXPECT_FALSE(viewer.startup());
    EXPECT_EQ(viewer.shutdown(), 1);
    ASSERT_EQ(platform.boxes().size(), 1u);
    EXPECT_EQ(platform.boxes()[0].text, plan.error);
    EXPECT_FALSE(platform.windowsCreated());
  }
}

}  // namespace
}  // namespace dravik
