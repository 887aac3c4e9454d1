// The load, slot, light and colour actions that the panel and the keys share, driven through the
// headless platform's scripted choosers (no windows, no GL).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/load_actions.h"
#include "image_encode.h"
#include "model/model.h"
#include "platform/headless_platform.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"
#include "scratch_dir.h"
#include "small_models.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;


// Runs the panel's and keys' actions on a scene in memory, with a headless platform giving the
// choosers' answers. A test queues an answer, calls an action through targets_, and then looks at
// the scene, the viewer state and the platform's record of requests and message boxes. The answer
// has to be queued before the action, since the action opens its chooser at once; with nothing
// queued the chooser counts as cancelled. Files are written to a scratch directory of the test's
// own, and the helpers fill slots and lights with values that tell them apart later.
class LoadActions : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh_ = (dir_ / "two_joints.md5mesh").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before an action reads it.
    std::ofstream(mesh_) << test::triangleOnJointsMd5(2);
    // The trailing slash matters: tests compare this string whole with a chooser's starting folder
    // and with the base path that a drop sets.
    scene_.basePath = dir_.string() + "/";
    env_.basePath = scene_.basePath;
  }

  // The slots hold empty models, and their file names are not files on disk; they only show which
  // slots are left after a removal. The focus is left as it was.
  void addSlots(int count) {
    for (int i = 0; i < count; ++i) {
      ModelSlot& slot = addModelSlot(scene_);
      slot.model = std::make_unique<Model>(env_);
      slot.file = "slot" + std::to_string(i);
    }
  }
  // The x position is the light's index, so a test can tell which light moved into a gap.
  void addLights(int count) {
    for (int i = 0; i < count; ++i) {
      scene_.lights.emplace_back().position[0] = static_cast<float>(i);
    }
  }

  // Members are initialised in the order declared: dir_ takes its path from scratch_, and targets_
  // binds to the state, scene, platform and paths, so it has to come after them.
  test::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
  std::string mesh_;
  HeadlessPlatform platform_;
  ViewerState state_;
  SceneSettings scene_;
  ModelEnvironment env_;
  RememberedPaths paths_;
  LoadTargets targets_{state_, scene_, platform_, paths_};
};

TEST_F(LoadActions, ModelReplacesTheSlotsModelAndItsAnimation) {
  addSlots(1);
  // Stays valid through the reloads below because they replace the slot's model and add no slot.
  const ModelSlot& slot = scene_.modelSlots[0];
  platform_.queueFileAnswer(mesh_);
  ASSERT_TRUE(loadModelAction(targets_).ok());
  platform_.queueFileAnswer(std::string(DRAVIK_FIXTURES_DIR) + "/two_cameras.md5anim");
  ASSERT_TRUE(loadAnimationAction(targets_).ok());
  ASSERT_TRUE(slot.model->animation6);
  // Set by hand so that the reload has a file name to clear, as well as the loaded animation.
  scene_.modelSlots[0].animationFile = "walk.md5anim";

  // A new model file: the old animation goes with the old model.
  platform_.queueFileAnswer(mesh_);
  ASSERT_TRUE(loadModelAction(targets_).ok());
  EXPECT_EQ(slot.model->jointCount(), 2);
  EXPECT_FALSE(slot.model->animation6);
  EXPECT_EQ(slot.file, mesh_);
  EXPECT_FALSE(slot.animationFile);
  EXPECT_TRUE(state_.chooserShown);
  // The first chooser starts at the base path, the next where the choice was made.
  platform_.queueFileAnswer(std::nullopt);
  EXPECT_EQ(loadModelAction(targets_).status, Status::cancelled);
  // Request 1 was the animation's chooser, so 2 and 3 are the second and third model choosers. The
  // remembered folder is the full path of the chosen file, not its directory.
  ASSERT_EQ(platform_.fileRequests().size(), 4u);
  EXPECT_EQ(platform_.fileRequests()[0].folder, scene_.basePath);
  EXPECT_EQ(platform_.fileRequests()[2].folder, mesh_);
  EXPECT_EQ(platform_.fileRequests()[3].folder, mesh_);
  EXPECT_EQ(slot.model->jointCount(), 2);
}

// "Add New..." in an empty viewer: the model comes with the default light and is framed, as a
// model named on the command line is; a second model leaves the view and the light alone.
TEST_F(LoadActions, FirstModelOfAnEmptySceneBringsALightAndIsFramed) {
  // An untouched state, kept to show that framing moved the camera away from its default distance.
  const ViewerState fresh;
  addModelSlotAction(targets_, env_);
  platform_.queueFileAnswer(mesh_);
  ASSERT_TRUE(loadModelAction(targets_).ok());
  ASSERT_EQ(scene_.lights.size(), 1u);
  EXPECT_EQ(scene_.lightCount(), 1);
  EXPECT_EQ(state_.selectedLight, 0);
  EXPECT_NE(state_.cameraDistance, fresh.cameraDistance) << "the model is framed";
  const float lightZ = scene_.lights[0].position[2];
  Light defaults;
  setLightDefaults(defaults);
  EXPECT_NE(lightZ, defaults.position[2]) << "the light is placed to reach the model";

  // A marker value: if the second load framed its model too, 77 would be overwritten.
  state_.cameraDistance = 77;
  addModelSlotAction(targets_, env_);
  platform_.queueFileAnswer(mesh_);
  ASSERT_TRUE(loadModelAction(targets_).ok());
  EXPECT_EQ(scene_.lights.size(), 1u);
  EXPECT_EQ(state_.cameraDistance, 77) << "another model is in view: the camera stays";
  EXPECT_EQ(scene_.lights[0].position[2], lightZ);
}

// A scene's own light stays where the scene put it when the first model arrives.
TEST_F(LoadActions, FirstModelKeepsTheScenesLight) {
  // The light is there before the slot is added, which is what separates this case from the empty
  // scene above. The model is still framed; only the light is left alone.
  addLights(1);
  scene_.lights[0].position[2] = 123;
  addModelSlotAction(targets_, env_);
  platform_.queueFileAnswer(mesh_);
  ASSERT_TRUE(loadModelAction(targets_).ok());
  ASSERT_EQ(scene_.lights.size(), 1u);
  EXPECT_EQ(scene_.lights[0].position[2], 123);
  EXPECT_NE(state_.cameraDistance, ViewerState{}.cameraDistance);
}

TEST_F(LoadActions, UnreadableModelKeepsTheSlotsModel) {
  addSlots(2);
  platform_.queueFileAnswer(mesh_);
  ASSERT_TRUE(loadModelAction(targets_).ok());
  // Kept as an address, so the check below proves that the slot holds the same object and not an
  // equal one loaded again.
  const Model* before = scene_.modelSlots[0].model.get();
  const std::string broken = (dir_ / "broken.md5mesh").string();
  // The header promises 99999 joints but the text ends inside the first one, so the reader has to
  // give up on a count it cannot meet.
  std::ofstream(broken) << "MD5Version 10\nnumJoints 99999\njoints {\n\"a\" 7 ( 0 0\n";
  platform_.queueFileAnswer(broken);
  const Result<> refused = loadModelAction(targets_);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.path, broken);
  ASSERT_EQ(scene_.modelCount(), 2);
  EXPECT_EQ(scene_.modelSlots[0].model.get(), before);
  EXPECT_EQ(before->jointCount(), 2);
  EXPECT_EQ(scene_.modelSlots[0].file, mesh_);
  // The user is told, as for a refused drop.
  ASSERT_EQ(platform_.messageBoxes().size(), 1u);
  EXPECT_EQ(platform_.messageBoxes()[0].text, refused.message);
  // rfind with position 0 can match only at the start, so this tests that the message begins with
  // these words.
  EXPECT_EQ(platform_.messageBoxes()[0].text.rfind("Cannot read " + broken, 0), 0u)
      << platform_.messageBoxes()[0].text;
}

// No answer is queued, which the platform treats as a chooser closed without a choice.
TEST_F(LoadActions, CancelledCameraChooserChangesNothing) {
  Model camera(env_);
  // Elements 12 to 14 of the placement hold the translation, so 12 is the x of 1 given here.
  camera.setPlacement(translation(1, 2, 3));
  state_.camAnimLoaded = true;
  scene_.camAnimName = "old.md5anim";
  EXPECT_EQ(loadCameraAnimationAction(targets_, camera).status, Status::cancelled);
  EXPECT_TRUE(state_.camAnimLoaded);
  EXPECT_EQ(scene_.camAnimName, "old.md5anim");
  EXPECT_EQ(camera.placement[12], 1.0f) << "the camera stays where the scene put it";
}

TEST_F(LoadActions, CameraAnimationLoadsAtTheScenesCameraPosition) {
  Model camera(env_);
  // The camera starts with no placement of its own; the values expected below can only come from
  // camPos.
  scene_.camPos = {1, 2, 3};
  state_.camAnimLoaded = false;
  const std::string anim = std::string(DRAVIK_FIXTURES_DIR) + "/two_cameras.md5anim";
  // Chosen twice: loading the same file again keeps the scene's placement.
  for (int round = 0; round < 2; ++round) {
    // The first round starts with no animation loaded, the second with the first round's in place,
    // so a placement added on top of the old one would show as 2, 4, 6.
    SCOPED_TRACE(round);
    platform_.queueFileAnswer(anim);
    EXPECT_TRUE(loadCameraAnimationAction(targets_, camera).ok());
    EXPECT_TRUE(state_.camAnimLoaded);
    EXPECT_EQ(scene_.camAnimName, anim);
    EXPECT_TRUE(camera.animation6);
    EXPECT_EQ(camera.placement[12], 1.0f);
    EXPECT_EQ(camera.placement[13], 2.0f);
    EXPECT_EQ(camera.placement[14], 3.0f);
  }
  // Its remembered folder is its own: the model chooser still starts at the base path.
  EXPECT_EQ(paths_.cameraAnimation, anim);
  EXPECT_FALSE(paths_.animation);
}

// Every load action tells apart a focus without a model (refused, no chooser opened), a chooser
// closed without a choice (cancelled, nothing to say) and what became of the chosen file.
TEST_F(LoadActions, LoadActionsSayWhatBecameOfTheChoice) {
  const uint8_t pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  const std::string png = test::encodePng(2, 2, 3, pixels);
  std::ofstream(dir_ / "skin.png", std::ios::binary) << png;
  // Half of a valid PNG: the header is still there, so the damage shows only when the image data
  // is decoded.
  std::ofstream(dir_ / "cut.png", std::ios::binary) << png.substr(0, png.size() / 2);
  std::ofstream(dir_ / "broken.md5anim") << "not an animation\n";
  const std::string anim = std::string(DRAVIK_FIXTURES_DIR) + "/two_cameras.md5anim";
  const std::string d = dir_.string();
  Model camera(env_);
  using Action = std::function<Result<>()>;
  // The table's rows refer to these objects instead of copying them, so they are declared before
  // it and live as long as it does.
  const Action model = [&] { return loadModelAction(targets_); };
  const Action animation = [&] { return loadAnimationAction(targets_); };
  const Action texture = [&] { return loadTextureAction(targets_, 0, 0); };
  const Action cameraAnimation = [&] { return loadCameraAnimationAction(targets_, camera); };
  struct Case {
    const char* what;
    const Action& act;
    bool modelInFocus;
    std::optional<std::string> answer;  // the chooser's; none asked without a model in focus
    Status status;
  };
  // An empty answer means two things here: in the rows without a slot nothing is queued at all,
  // while in the cancelled rows the empty answer itself is queued. The two damaged files differ in
  // status too: a bad animation is badFormat, a bad image is refused.
  const Case cases[] = {
      {"model, no slot", model, false, {}, Status::refused},
      {"model, cancelled", model, true, std::nullopt, Status::cancelled},
      {"model", model, true, mesh_, Status::ok},
      {"model, missing", model, true, d + "/missing.md5mesh", Status::notFound},
      {"animation, no slot", animation, false, {}, Status::refused},
      {"animation, cancelled", animation, true, std::nullopt, Status::cancelled},
      {"animation", animation, true, anim, Status::ok},
      {"animation, missing", animation, true, d + "/missing.md5anim", Status::notFound},
      {"animation, not one", animation, true, d + "/broken.md5anim", Status::badFormat},
      {"texture, no slot", texture, false, {}, Status::refused},
      {"texture, cancelled", texture, true, std::nullopt, Status::cancelled},
      {"texture", texture, true, d + "/skin.png", Status::ok},
      {"texture, damaged", texture, true, d + "/cut.png", Status::refused},
      {"camera, cancelled", cameraAnimation, true, std::nullopt, Status::cancelled},
      {"camera", cameraAnimation, true, anim, Status::ok},
      {"camera, missing", cameraAnimation, true, d + "/missing.md5anim", Status::notFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The slots and the focus start afresh for each row, but the remembered paths and the request
    // log carry over; that is why requests are counted as a difference below.
    scene_.modelSlots.clear();
    state_.focusModel = 0;
    if (c.modelInFocus) {
      addSlots(1);
      // Loads a real mesh without a chooser, so that an animation has joints to bind to and a
      // texture has a mesh to go on.
      ASSERT_TRUE(placeModelInFocus(targets_, env_, mesh_).ok());
      // Queued only where a chooser will open. An answer that no chooser took would be handed to
      // the next row and shift the answers after it.
      platform_.queueFileAnswer(c.answer);
    }
    const size_t requests = platform_.fileRequests().size();
    const Result<> result = c.act();
    EXPECT_EQ(result.status, c.status) << result.message;
    EXPECT_EQ(platform_.fileRequests().size(), requests + (c.modelInFocus ? 1 : 0));
    if (c.status == Status::ok || c.status == Status::cancelled) {
      EXPECT_EQ(result.message, "");
    } else {
      EXPECT_NE(result.message, "");
    }
    // The chosen path is reported for failures as well as successes, so a message can name the
    // file.
    if (c.answer) EXPECT_EQ(result.path, *c.answer);
  }
}

// Removing slot 1 of 3 leaves the focus at 1, which is now the old slot 2. Removing the last slot
// moves the focus down by one, but not below 0. A focus of -1 means no slot is chosen, so nothing
// is removed and it stays -1.
TEST_F(LoadActions, RemovingModelSlotsKeepsTheFocusInRange) {
  struct Case {
    int slots, focus;
    bool removed;
    int focusAfter;
    std::vector<std::string> filesAfter;
  };
  const Case cases[] = {
      {3, 1, true, 1, {"slot0", "slot2"}},  // later slots move down, the focus stays
      {3, 2, true, 1, {"slot0", "slot1"}},  // the last one: focus on the new last
      {1, 0, true, 0, {}},                  // none left: the focus rests at 0
      {2, -1, false, -1, {"slot0", "slot1"}},
      {0, 0, false, 0, {}},
  };
  for (const Case& c : cases) {
    scene_.modelSlots.clear();
    addSlots(c.slots);
    state_.focusModel = c.focus;
    EXPECT_EQ(removeModelSlotAction(targets_), c.removed) << c.slots << " " << c.focus;
    EXPECT_EQ(state_.focusModel, c.focusAfter) << c.slots << " " << c.focus;
    std::vector<std::string> files;
    // A slot without a file shows as "-" in the list, so losing a name fails the comparison
    // instead of throwing.
    for (const ModelSlot& slot : scene_.modelSlots) files.push_back(slot.file.value_or("-"));
    EXPECT_EQ(files, c.filesAfter);
  }
}

TEST_F(LoadActions, AddedSlotHoldsAnEmptyModelAndTakesTheFocus) {
  addSlots(2);
  // The return value is the index of the new slot: after two slots it is 2, and the focus follows
  // it.
  EXPECT_EQ(addModelSlotAction(targets_, env_), 2);
  EXPECT_EQ(state_.focusModel, 2);
  const ModelSlot& slot = scene_.modelSlots[2];
  ASSERT_TRUE(slot.model);
  EXPECT_EQ(slot.model->meshCount(), 0);
  EXPECT_FALSE(slot.file);
  EXPECT_EQ(slot.angle, 0.0f);
  // The chooser that follows loads into it.
  platform_.queueFileAnswer(mesh_);
  EXPECT_TRUE(loadModelAction(targets_).ok());
  EXPECT_EQ(scene_.modelSlots[2].model->jointCount(), 2);
}

TEST_F(LoadActions, LightsAreAddedWithDefaultsAndRemovedInOrder) {
  addLights(3);
  state_.selectedLight = 0;
  // Like a new slot, a new light reports its index and becomes the selected one, whatever was
  // selected before.
  ASSERT_EQ(addLightAction(targets_), 3);
  EXPECT_EQ(scene_.lightCount(), 4);
  EXPECT_EQ(state_.selectedLight, 3);
  EXPECT_EQ(scene_.lights[3].farRadius, 100.0f);

  state_.selectedLight = 1;
  EXPECT_TRUE(removeLightAction(targets_));
  EXPECT_EQ(scene_.lightCount(), 3);
  // Lights 0, 1, 2 were tagged with their x; with light 1 gone, the one tagged 2 has moved down
  // into its place.
  EXPECT_EQ(scene_.lights[1].position[0], 2.0f);
  // Index 2 is now the last of three. Removing it moves the selection to 1, the last of the two
  // left; the next removals take it to 0 and keep it there, and a removal with no lights reports
  // false.
  state_.selectedLight = 2;
  EXPECT_TRUE(removeLightAction(targets_));
  EXPECT_EQ(state_.selectedLight, 1);
  EXPECT_TRUE(removeLightAction(targets_));
  EXPECT_TRUE(removeLightAction(targets_));
  EXPECT_EQ(state_.selectedLight, 0) << "with no light left the selection rests at 0";
  EXPECT_EQ(scene_.lightCount(), 0);
  EXPECT_FALSE(removeLightAction(targets_));
}

TEST_F(LoadActions, ColourChoicesWriteTheirTargetsOnlyWhenConfirmed) {
  addLights(1);
  state_.selectedLight = 0;
  // An unusual value, so that a write to the fourth component would be noticed; the chooser's
  // colour has only three.
  scene_.lights[0].diffuse[3] = 0.25f;
  // Packed as red, green, blue from the high byte down: 0xFF is 255, 0x80 is 128 and 0x00 is 0,
  // each divided by 255 when stored.
  platform_.queueColorAnswer(0xFF8000u);
  EXPECT_TRUE(chooseColorAction(targets_, ColorChoice::LightDiffuse));
  EXPECT_FLOAT_EQ(scene_.lights[0].diffuse[0], 1.0f);
  EXPECT_FLOAT_EQ(scene_.lights[0].diffuse[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(scene_.lights[0].diffuse[2], 0.0f);
  EXPECT_FLOAT_EQ(scene_.lights[0].diffuse[3], 0.25f);  // the fourth is left alone

  // Cancelled: nothing changes, but the chooser counts as shown (its Escape must not quit).
  state_.chooserShown = false;
  const float ambient[3] = {scene_.ambientColor[0], scene_.ambientColor[1], scene_.ambientColor[2]};
  EXPECT_FALSE(chooseColorAction(targets_, ColorChoice::Ambient));
  EXPECT_TRUE(state_.chooserShown);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scene_.ambientColor[i], ambient[i]);

  // No selected light: no chooser at all.
  state_.selectedLight = -1;
  // Counting requests shows that the action turns back before it opens a chooser; the false result
  // alone would look the same as a cancelled one.
  const int before = platform_.colorRequests();
  EXPECT_FALSE(chooseColorAction(targets_, ColorChoice::LightSpecular));
  EXPECT_EQ(platform_.colorRequests(), before);
}

TEST_F(LoadActions, ChooserColourFormTruncatesEachComponent) {
  // Components are scaled by 255 and cut, not rounded: 0.999 gives 254.7 and so 0xFE, 0.5 gives
  // 127.5 and so 0x7F, 0.1 gives 25.5 and so 0x19. Out-of-range values are clamped first, so 2
  // becomes 0xFF and -1 becomes 0 instead of spilling into the neighbouring bytes.
  const struct {
    float rgb[3];
    uint32_t packed;
  } cases[] = {
      {{1, 1, 1}, 0xFFFFFF}, {{0, 0, 0}, 0}, {{0.999f, 0.5f, 0.1f}, 0xFE7F19}, {{2, -1, 0}, 0xFF0000},
  };
  for (const auto& c : cases) EXPECT_EQ(packChooserColor(c.rgb), c.packed) << std::hex << c.packed;
  float rgb[3];
  unpackChooserColor(0x0080FF, rgb);
  EXPECT_FLOAT_EQ(rgb[0], 0.0f);
  EXPECT_FLOAT_EQ(rgb[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(rgb[2], 1.0f);
}

// A drop that cannot be used changes nothing: the model in focus stays the same object with the
// same file, its animation stays, and the message names the reason.
TEST_F(LoadActions, RefusedDropsKeepTheScene) {
  addSlots(1);
  platform_.queueFileAnswer(mesh_);
  ASSERT_TRUE(loadModelAction(targets_).ok());
  const std::string anim = std::string(DRAVIK_FIXTURES_DIR) + "/two_cameras.md5anim";
  platform_.queueFileAnswer(anim);
  ASSERT_TRUE(loadAnimationAction(targets_).ok());
  const Model* before = scene_.modelSlots[0].model.get();
  // A plain address, compared after each drop to show that the animation object itself was left in
  // place.
  const auto* animationBefore = before->animation6.get();
  ASSERT_NE(animationBefore, nullptr);

  // A directory with a model's extension: going by the name alone would take it for a file that
  // can be opened.
  fs::create_directories(dir_ / "folder.obj");
  std::ofstream(dir_ / "notes.txt") << "x";
  std::ofstream(dir_ / "broken.obj") << "";
  std::ofstream(dir_ / "broken.md5anim") << "not an animation\n";
  std::ofstream(dir_ / "cut.md5mesh") << "MD5Version 10\nnumJoints 99999\njoints {\n\"a\" 7 ( 0 0\n";
  const std::string d = dir_.string();
  struct Case {
    std::vector<std::string> paths;
    std::string messageStart;
    Status status;
  };
  // The reasons are told apart before any reading where possible: the number of files, whether the
  // path exists, whether it is a folder, then its extension. Only the last three rows get as far
  // as a reader.
  const Case cases[] = {
      {{}, "Nothing that can be opened", Status::refused},
      {{mesh_, anim}, "2 files were dropped at once", Status::refused},
      {{""}, "Only files on this computer", Status::refused},
      {{d + "/missing.obj"}, "Cannot find", Status::notFound},
      {{d + "/folder.obj"}, d + "/folder.obj is a folder", Status::refused},
      {{d + "/notes.txt"}, "Dravik cannot open", Status::refused},
      {{d + "/broken.obj"}, "Cannot read", Status::refused},  // read, but holds no mesh
      {{d + "/cut.md5mesh"}, "Cannot read", Status::refused},  // cut before its meshes
      {{d + "/broken.md5anim"}, "Cannot read", Status::badFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.empty() ? "(none)" : c.paths[0]);
    const Result<DropKind> result = dropFilesAction(targets_, env_, c.paths);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.value, DropKind::nothing);
    EXPECT_EQ(result.message.rfind(c.messageStart, 0), 0u) << result.message;
    ASSERT_EQ(scene_.modelCount(), 1);
    EXPECT_EQ(scene_.modelSlots[0].model.get(), before);
    EXPECT_EQ(scene_.modelSlots[0].file, mesh_);
    EXPECT_EQ(before->jointCount(), 2);
    EXPECT_EQ(before->animation6.get(), animationBefore);
  }
  // No chooser was opened by any of them.
  EXPECT_EQ(platform_.fileRequests().size(), 2u);
}

TEST_F(LoadActions, DroppedModelReplacesTheFocusedSlotsModel) {
  addSlots(2);
  state_.focusModel = 1;
  scene_.modelSlots[1].animationFile = "old.md5anim";
  // Placed away from the origin so that the check on placement[12] can tell a kept place from a
  // fresh model's default.
  scene_.modelSlots[1].model->setPlacement(translation(5, 6, 7));
  // The capital letters check that the extension is matched without regard to case.
  const std::string upper = (dir_ / "BOX.OBJ").string();
  // Four vertices and two triangles, with no joints; that is why the MD5 mesh is dropped next,
  // before the animation.
  std::ofstream(upper) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n";

  Result<DropKind> result = dropFilesAction(targets_, env_, {upper});
  ASSERT_EQ(result.value, DropKind::model) << result.message;
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.path, upper);
  const ModelSlot& slot = scene_.modelSlots[1];
  EXPECT_EQ(slot.file, upper);
  EXPECT_FALSE(slot.animationFile);
  ASSERT_TRUE(slot.model);
  EXPECT_GT(slot.model->meshCount(), 0);
  EXPECT_EQ(slot.model->placement[12], 5.0f);  // the slot keeps its place
  EXPECT_EQ(scene_.modelSlots[0].file, "slot0");

  // Then an animation for it (the MD5 mesh, which has joints to bind to).
  result = dropFilesAction(targets_, env_, {mesh_});
  ASSERT_EQ(result.value, DropKind::model) << result.message;
  EXPECT_EQ(scene_.modelSlots[1].model->jointCount(), 2);
  result = dropFilesAction(
      targets_, env_, {std::string(DRAVIK_FIXTURES_DIR) + "/two_cameras.md5anim"});
  EXPECT_EQ(result.value, DropKind::animation) << result.message;
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(scene_.modelSlots[1].model->animation6);
  EXPECT_FALSE(scene_.modelSlots[0].model->animation6);
}

TEST_F(LoadActions, DropIntoAnEmptySceneOpensTheModelFramed) {
  // With the base path emptied in both places, the values checked at the end must have been set by
  // the drop, from the file's own folder.
  scene_.basePath.clear();
  env_.basePath.clear();
  // Starts above the bound of 100 checked at the end, so a camera that was never framed fails the
  // test.
  state_.cameraDistance = 150;
  // The triangle spans x from 1000 to 1010, so its middle is 1005, the pan expected below; a
  // camera left looking at the origin would miss it.
  std::ofstream(dir_ / "far.obj") << "v 1000 0 0\nv 1010 0 0\nv 1000 0 10\nf 1 2 3\n";
  const std::string file = (dir_ / "far.obj").string();

  // An animation needs a model first.
  EXPECT_EQ(dropFilesAction(targets_, env_, {std::string(DRAVIK_FIXTURES_DIR) + "/two_cameras.md5anim"})
                .status,
            Status::refused);

  // There is no slot to replace here, so the drop has to add one, focus it and bring a light
  // along.
  const Result<DropKind> result = dropFilesAction(targets_, env_, {file});
  ASSERT_EQ(result.value, DropKind::model) << result.message;
  ASSERT_EQ(scene_.modelCount(), 1);
  EXPECT_EQ(state_.focusModel, 0);
  EXPECT_EQ(scene_.modelSlots[0].file, file);
  EXPECT_EQ(scene_.lightCount(), 1);
  EXPECT_EQ(scene_.basePath, dir_.string() + "/");
  EXPECT_EQ(env_.basePath, scene_.basePath);
  // The orbit camera turned to the model, far off the origin.
  EXPECT_NEAR(state_.cameraPanX, 1005, 1e-3);
  EXPECT_LT(state_.cameraDistance, 100);
}

// A texture image that cannot be decoded is refused with a box; the mesh keeps what it had.
TEST_F(LoadActions, DamagedTextureImageKeepsTheMeshTextures) {
  addSlots(1);
  platform_.queueFileAnswer(mesh_);
  ASSERT_TRUE(loadModelAction(targets_).ok());
  const uint8_t pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  const std::string png = test::encodePng(2, 2, 3, pixels);
  const std::string jpeg = test::encodeJpeg(2, 2, 3, pixels);
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(jpeg.empty());
  std::ofstream(dir_ / "skin.png", std::ios::binary) << png;
  platform_.queueFileAnswer((dir_ / "skin.png").string());
  ASSERT_TRUE(loadTextureAction(targets_, 0, 0).ok());
  // This reference is used through the loop below, which is sound only while a refused image
  // leaves the model's meshes where they are.
  const Mesh& mesh = scene_.modelSlots[0].model->meshes[0];
  ASSERT_TRUE(mesh.hasDiffuse);
  // A copy of the pixels, not a reference, so the comparison would notice an image overwritten in
  // place.
  const std::vector<uint8_t> before = mesh.diffuseImage.pixels;

  const std::pair<const char*, std::string> damaged[] = {
      {"cut.png", png.substr(0, png.size() / 2)},
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 2)},
      {"empty.png", ""},
      {"text.tga", "not an image"},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    // Emptied for each file, so that the count of one below covers this refusal only.
    platform_.clearBoxes();
    platform_.queueFileAnswer((dir_ / name).string());
    const Result<> refused = loadTextureAction(targets_, 0, 0);
    EXPECT_EQ(refused.status, Status::refused);
    ASSERT_EQ(platform_.messageBoxes().size(), 1u);
    EXPECT_EQ(platform_.messageBoxes()[0].text, refused.message);
    EXPECT_EQ(platform_.messageBoxes()[0].text.rfind("Cannot read the image", 0), 0u);
    EXPECT_TRUE(mesh.hasDiffuse);
    EXPECT_EQ(mesh.diffuseImage.pixels, before);
    // The chooser opens there the next time.
    EXPECT_EQ(paths_.texture, (dir_ / name).string());
  }
}

}  // namespace
}  // namespace dravik
