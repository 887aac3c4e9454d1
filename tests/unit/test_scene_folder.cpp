// A scene's relative names are found in the scene's folder, whatever the working directory: the
// path rules take the folder, the scene reader records it, and the loading code and the load
// actions look there. The working directory is never changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "anim/animation_reader.h"
#include "anim/camera.h"
#include "app/load_actions.h"
#include "base/paths.h"
#include "model/image_file.h"
#include "model/model.h"
#include "pk4_writer.h"
#include "platform/headless_platform.h"
#include "relative_scene.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::RelativeScene;

TEST(SceneFolderPaths, RelativeNamesAreFoundUnderTheFolderAndStayAsWritten) {
  test::ScratchDir dir;
  const std::string folder = dir.path().string();
  const std::string file = dir.write("Models/Skin.TGA", "bytes");
  ASSERT_NE(fs::current_path(), dir.path());
  struct Case {
    std::string path, folder;
    std::string found;  // what resolvePath gives; empty: not found
  };
  const Case cases[] = {
      {"Models/Skin.TGA", folder, "Models/Skin.TGA"},
      {"models\\skin.tga", folder, "Models/Skin.TGA"},  // case and separators as the rules allow
      {"models/skin.tga", folder + "/", "Models/Skin.TGA"},
      {file, "/nowhere", file},                          // an absolute name ignores the folder
      {"models/skin.tga", "", ""},                       // no folder: the working directory
      {"models/missing.tga", folder, ""},
      {"Models", folder, "Models"},                      // found, but no regular file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " in '" + c.folder + "'");
    EXPECT_EQ(resolvePath(c.path, c.folder), c.found);
    const bool regular = !c.found.empty() && c.found != "Models";
    EXPECT_EQ(fileExists(c.path, c.folder), regular);
    std::string contents;
    EXPECT_EQ(readWholeFile(c.path, contents, test::unreadLog(), c.folder), regular);
    if (regular) EXPECT_EQ(contents, "bytes");
  }
  EXPECT_EQ(inFolder(folder, "a/b"), folder + "/a/b");
  EXPECT_EQ(inFolder(folder + "/", "a/b"), folder + "/a/b");
  EXPECT_EQ(inFolder(folder, "/abs/b"), "/abs/b");
  EXPECT_EQ(inFolder("", "a/b"), "a/b");
}

// The scene and every file it names, read the way the viewer's start-up reads them.
struct LoadedScene {
  ModelEnvironment env;  // first: the models point at it
  SceneSettings scene;
  Model camera{env};
};

void loadScene(const fs::path& sceneFile, LoadedScene& loaded) {
  ASSERT_TRUE(readSceneFile(sceneFile.string(), loaded.scene, test::unreadLog()).ok());
  loaded.env.basePath = loaded.scene.basePath;
  loaded.env.sceneFolder = loaded.scene.sceneFolder;
  for (ModelSlot& slot : loaded.scene.modelSlots) {
    slot.model = std::make_unique<Model>(loaded.env);
    ASSERT_TRUE(slot.file);
    loadModel(*slot.model, slot.file->c_str(),
              slot.animationFile ? slot.animationFile->c_str() : nullptr);
  }
  ASSERT_TRUE(loaded.scene.camAnimName);
  loadCameraAnimation(loaded.camera, loaded.scene.camAnimName->c_str());
}

class SceneFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeRelativeScene(scene_.path());
    // The base folder's archive holds the one image not on disk.
    ASSERT_TRUE(test::writePk4(scene_.file("data/pak000.pk4"),
                               {{"models/walker_skin_local.tga", test::greyTga(90)}}));
    // The scene is not where the process runs, and nothing it names is there either.
    ASSERT_NE(fs::current_path(), scene_.path());
    ASSERT_FALSE(fs::exists(RelativeScene::kModel));
    before_ = fs::current_path();
  }

  test::ScratchDir scene_;
  fs::path before_;
};

TEST_F(SceneFolder, EveryNameOfTheSceneIsFoundInItsFolder) {
  LoadedScene loaded;
  loadScene(scene_.path() / "scene.txt", loaded);
  EXPECT_EQ(loaded.scene.sceneFolder, scene_.path().string());
  EXPECT_EQ(loaded.scene.basePath, "data/");  // kept as written

  const Model* model = loaded.scene.model(0);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->meshCount(), 1);
  EXPECT_EQ(model->jointCount(), 3);
  // The animation is named below base/ and lives under the relative base path.
  ASSERT_NE(model->animation10, nullptr);
  EXPECT_EQ(model->animation10->hierarchy.size(), 3u);

  // The diffuse image from disk, the normal map from the base folder's archive; both named as
  // the path rules found them, not joined to the scene's folder.
  const Mesh& mesh = model->meshes[0];
  EXPECT_TRUE(mesh.hasDiffuse);
  EXPECT_EQ(mesh.textureSources.diffuse.file, RelativeScene::kDiffuse);
  EXPECT_TRUE(mesh.textureSources.diffuse.archive.empty());
  ASSERT_FALSE(mesh.diffuseImage.pixels.empty());
  EXPECT_EQ(mesh.diffuseImage.pixels[0], 200);
  EXPECT_TRUE(mesh.hasLocalNormals);
  EXPECT_EQ(mesh.textureSources.localNormals.file, "models/walker_skin_local.tga");
  EXPECT_EQ(mesh.textureSources.localNormals.archive, "data/pak000.pk4");

  // The camera animation made its camera.
  ASSERT_NE(loaded.camera.animation6, nullptr);
  EXPECT_GE(loaded.camera.findJoint("cam"), 0);

  // The light cube maps' faces, as the renderer reads them.
  TgaImage face;
  EXPECT_EQ(readTextureFile("data\\normal_east.tga", face, test::unreadLog(),
                            loaded.scene.sceneFolder)
                .value,
            "data\\normal_east.tga");
  EXPECT_FALSE(face.pixels.empty());

  EXPECT_EQ(fs::current_path(), before_);
}

// Two scenes with the same relative names, read one after the other in one process: each finds
// its own files.
TEST_F(SceneFolder, TwoScenesInOneProcessEachFindTheirOwnFiles) {
  test::ScratchDir other;
  test::writeRelativeScene(other.path());
  test::writeFile(other.path() / RelativeScene::kDiffuse, test::greyTga(33));
  LoadedScene first, second;
  loadScene(scene_.path() / "scene.txt", first);
  loadScene(other.path() / "scene.txt", second);
  ASSERT_NE(first.scene.model(0), nullptr);
  ASSERT_NE(second.scene.model(0), nullptr);
  ASSERT_FALSE(first.scene.model(0)->meshes[0].diffuseImage.pixels.empty());
  ASSERT_FALSE(second.scene.model(0)->meshes[0].diffuseImage.pixels.empty());
  EXPECT_EQ(first.scene.model(0)->meshes[0].diffuseImage.pixels[0], 200);
  EXPECT_EQ(second.scene.model(0)->meshes[0].diffuseImage.pixels[0], 33);
  // Only the first scene's base folder has an archive.
  EXPECT_TRUE(first.scene.model(0)->meshes[0].hasLocalNormals);
  EXPECT_FALSE(second.scene.model(0)->meshes[0].hasLocalNormals);
  EXPECT_EQ(fs::current_path(), before_);
}

// The load actions' choosers open in the scene's base folder, and a name chosen relative to the
// scene is read from the scene's folder, the image check included.
TEST_F(SceneFolder, LoadActionsLookInTheScenesFolder) {
  LoadedScene loaded;
  loadScene(scene_.path() / "scene.txt", loaded);
  test::writeFile(scene_.path() / "models/other.tga", test::greyTga(77));
  HeadlessPlatform platform;
  ViewerState state;
  RememberedPaths paths;
  LoadTargets targets{state, loaded.scene, platform, paths};

  platform.queueFileAnswer(std::string("models/other.tga"));
  ASSERT_TRUE(loadTextureAction(targets, 0, 0).ok());
  ASSERT_EQ(platform.fileRequests().size(), 1u);
  EXPECT_EQ(platform.fileRequests()[0].folder, scene_.path().string() + "/data/");
  EXPECT_TRUE(platform.messageBoxes().empty());
  const Mesh& mesh = loaded.scene.model(0)->meshes[0];
  EXPECT_EQ(mesh.textureSources.diffuse.file, "models/other.tga");
  ASSERT_FALSE(mesh.diffuseImage.pixels.empty());
  EXPECT_EQ(mesh.diffuseImage.pixels[0], 77);

  Model camera(loaded.env);
  platform.queueFileAnswer(std::string(RelativeScene::kCameraAnimation));
  ASSERT_TRUE(loadCameraAnimationAction(targets, camera).ok());
  EXPECT_NE(camera.animation6, nullptr);
  EXPECT_EQ(fs::current_path(), before_);
}

}  // namespace
}  // namespace dravik
