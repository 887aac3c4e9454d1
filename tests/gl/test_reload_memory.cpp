// Loading the same things again and again: every model file, animation and texture 50 times, in
// one Model and in fresh ones, and a scene whose model slots and lights are removed and added
// back. Each round must read what the first one read, and the heap in use after the first round
// must not grow (textures go through a real GL context, so names and storage the driver keeps
// count too). The sanitizer build runs the same rounds under LeakSanitizer.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "anim/animation_reader.h"
#include "anim/pose.h"
#include "app/load_actions.h"
#include "app/viewer.h"
#include "gl/gl_test_context.h"
#include "gl/memory_use.h"
#include "gl/test_scenes.h"
#include "image_encode.h"
#include "model/model.h"
#include "render/gl_caps.h"
#include "render/gl_resources.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 50;
constexpr int kSettlingRounds = 5;
// The heap is compared by its low points: the least in use over a window of rounds just after
// settling and over the last rounds of the run. The GL driver's own caches swing by tens of
// kilobytes from one round to the next and come back; what is leaked never comes back.
constexpr int kWindowRounds = 5;
// What the low point may legitimately shift by between the two windows (stdio buffers, a hash
// table that grew once, the driver's caches). A leaked mesh, image or texture of the files
// below is larger than this many times over across the rounds between the windows.
constexpr int64_t kSlackBytes = 256 * 1024;

// What a load produced, to compare rounds by.
struct Footprint {
  bool ok = false;
  int meshes = 0, joints = 0, vertices = 0, triangles = 0, textures = 0;
  bool animated = false;
  bool operator==(const Footprint&) const = default;
};

// The textures are counted as the renderer's table makes them from the model's images.
Footprint footprintOf(GlResources& resources, const Model& model, const Result<>& result) {
  Footprint f;
  const std::vector<MeshTextures>& textures = resources.meshTextures(model);
  for (const MeshTextures& t : textures)
    for (unsigned texture : {t.diffuse, t.normal, t.specular})
      if (texture != 0 && glIsTexture(texture)) ++f.textures;
  f.ok = result.ok();
  f.meshes = model.meshCount();
  f.joints = model.jointCount();
  for (const Mesh& mesh : model.meshes) {
    f.vertices += mesh.renderVertexCount;
    f.triangles += mesh.triangleCount();
  }
  f.animated = model.animation10 != nullptr || model.animation6 != nullptr;
  return f;
}

std::string lowerExtension(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Every model file of the shared test data (the damaged ones too) and of the project's seeds.
std::vector<std::string> modelFiles() {
  std::vector<std::string> files;
  for (const fs::path& root : {fs::path(DRAVIK_TESTDATA_DIR), fs::path(DRAVIK_SOURCE_DIR) / "fuzz/seeds"}) {
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = lowerExtension(entry.path());
      if (entry.is_regular_file() &&
          (ext == ".md5mesh" || ext == ".obj" || ext == ".ase" || ext == ".lwo"))
        files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class ReloadMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ctx.ok()) << ctx.error();
  }
  void TearDown() override {
    if (ctx.ok()) resources.release(GlCaps{});
  }

  // Runs `round` again and again; each round's footprint must equal the first's, and the heap's
  // low point must not keep rising. The first few rounds let the GL driver settle (it compiles and
  // caches its state variants during the first frames). The heap is read with the GL's queued work
  // finished, since a software GL holds whole frames in flight.
  //
  // A leak raises the low point at its rate in every stretch of rounds, while the driver's pools
  // and the allocator's per-thread caches may step up once, when the machine is busy, and stay.
  // So a stretch whose low point rose by more than the slack is followed by a second one, and only
  // a rise that repeats there fails.
  void expectSteady(const std::string& what, const std::function<Footprint()>& round) {
    SCOPED_TRACE(what);
    const Footprint first = round();
    for (int i = 1; i < kSettlingRounds; ++i)
      if (!sameAsFirst(first, round(), i)) return;
    const std::optional<int64_t> rise = lowPointRise(first, round, kSettlingRounds);
    if (!rise || *rise <= kSlackBytes) return;
    const std::optional<int64_t> again = lowPointRise(first, round, kRounds);
    if (!again) return;
    EXPECT_LE(*again, kSlackBytes)
        << "the heap's low point rose by " << *rise << " bytes over "
        << kRounds - kSettlingRounds - kWindowRounds << " rounds and by " << *again
        << " bytes over the next " << kRounds - kSettlingRounds - kWindowRounds;
  }

  static bool sameAsFirst(const Footprint& first, const Footprint& again, int index) {
    if (again == first) return true;
    ADD_FAILURE() << "round " << index + 1 << " read something else than the first";
    return false;
  }

  // Runs kRounds - kSettlingRounds rounds, numbered on from `from`, and returns how far the heap's
  // least use over their last window lies above its least use over their first window; nothing
  // if a round read something else than the first.
  std::optional<int64_t> lowPointRise(const Footprint& first, const std::function<Footprint()>& round,
                                      int from) {
    const int count = kRounds - kSettlingRounds;
    int64_t early = INT64_MAX, late = INT64_MAX;
    for (int n = 0; n < count; ++n) {
      if (!sameAsFirst(first, round(), from + n)) return std::nullopt;
      glFinish();
      const int64_t inUse = test::heapInUse();
      if (n < kWindowRounds) early = std::min(early, inUse);
      if (n >= count - kWindowRounds) late = std::min(late, inUse);
    }
    return late - early;
  }

  test::GlTestContext ctx{16, 16};
  GlResources resources;  // the textures of the models loaded here, as the renderer keeps them
  ModelEnvironment environment;
  test::ScratchDir scratch{test::ScratchDir::Cwd::Enter};
};

TEST_F(ReloadMemory, EveryModelFileInOneModelAndInFreshOnes) {
  const std::vector<std::string> files = modelFiles();
  ASSERT_GE(files.size(), 10u) << "test data missing";
  bool someTextured = false;
  for (const std::string& file : files) {
    Model model(environment);
    expectSteady(file + " in one model", [&] {
      const Result<> result = model.readFile(file.c_str());
      const Footprint f = footprintOf(resources, model, result);
      someTextured |= f.textures > 0;
      model.unload();
      resources.releaseModel(&model);
      EXPECT_EQ(model.meshCount(), 0);
      return f;
    });
    expectSteady(file + " in fresh models", [&] {
      Model fresh(environment);
      const Footprint f = footprintOf(resources, fresh, fresh.readFile(file.c_str()));
      resources.releaseModel(&fresh);
      return f;
    });
  }
  EXPECT_TRUE(someTextured) << "no file brought its textures: the texture side went unchecked";
}

TEST_F(ReloadMemory, AnimationsOnOneModelAndWithFreshModels) {
  const std::string bob = std::string(DRAVIK_TESTDATA_DIR) + "/md5/bob/Bob";
  const std::string seeds = std::string(DRAVIK_SOURCE_DIR) + "/fuzz/seeds/";
  struct Case {
    std::string mesh, animation;
  } cases[] = {
      {bob + ".md5mesh", bob + ".md5anim"},
      {seeds + "fuzz_md5mesh/v10_triangle.md5mesh", seeds + "fuzz_md5anim10/small.md5anim"},
      {seeds + "fuzz_md5mesh/v6_bones.md5mesh", seeds + "fuzz_md5anim6/small.md5anim"},
      {seeds + "fuzz_md5mesh/v6_bones.md5mesh", std::string(DRAVIK_FIXTURES_DIR) + "/two_cameras.md5anim"},
  };
  for (const Case& c : cases) {
    Model model(environment);
    ModelPose pose;
    ASSERT_TRUE(model.readFile(c.mesh.c_str()).ok()) << c.mesh;
    expectSteady(c.animation + " on one model", [&] {
      const Result<> result = loadAnimation(model, c.animation.c_str());
      animateModel(model, pose, 0.5);
      updateModel(model, pose);
      const Footprint f = footprintOf(resources, model, result);
      model.unloadAnimation();
      EXPECT_EQ(model.animation10, nullptr);
      EXPECT_EQ(model.animation6, nullptr);
      return f;
    });
    expectSteady(c.animation + " with fresh models", [&] {
      Model fresh(environment);
      const Result<> result = loadModel(fresh, c.mesh.c_str(), c.animation.c_str());
      animateModel(fresh, pose, 0.25);
      const Footprint f = footprintOf(resources, fresh, result);
      resources.releaseModel(&fresh);
      return f;
    });
  }
}

TEST_F(ReloadMemory, TexturesReplacedOnAMesh) {
  // TGA textures of the test data, and PNG and JPEG ones written here: a material named
  // wall.tga finds wall_d.png and wall_local.jpg.
  std::vector<uint8_t> rgb(32 * 32 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> flat(32 * 32 * 3);
  for (size_t i = 0; i < flat.size(); i += 3) flat[i] = 128, flat[i + 1] = 128, flat[i + 2] = 255;
  scratch.write("wall_d.png", test::encodePng(32, 32, 3, rgb.data()));
  scratch.write("wall_local.jpg", test::encodeJpeg(32, 32, 3, flat.data()));

  Model model(environment);
  ASSERT_TRUE(
      model.readFile((std::string(DRAVIK_TESTDATA_DIR) + "/md5/bob/Bob.md5mesh").c_str())
          .ok());
  ASSERT_GE(model.meshCount(), 2);
  const std::string bobFolder = std::string(DRAVIK_TESTDATA_DIR) + "/md5/bob/";
  const std::string materials[] = {bobFolder + model.meshMaterialName(1), scratch.file("wall.tga")};
  for (const std::string& material : materials) {
    expectSteady(material, [&] {
      model.loadMaterialTextures(material.c_str(), 1);
      return footprintOf(resources, model, Result<>::made({}, material));
    });
    EXPECT_TRUE(model.meshes[1].hasDiffuse) << material;
    EXPECT_TRUE(glIsTexture(resources.meshTextures(model)[1].diffuse)) << material;
  }
  EXPECT_TRUE(model.meshes[1].hasLocalNormals);
  EXPECT_TRUE(glIsTexture(resources.meshTextures(model)[1].normal));
}

// A running viewer: one slot removed and a model loaded into a new one, a light removed and added
// back, a frame drawn after each. The drawn frames matter: the software GL holds a deleted
// texture's storage while queued frames may still sample it, so without the wait after an
// unload the heap grew by the spider's textures every round (and fell back only in batches).
TEST_F(ReloadMemory, SceneSlotsAndLightsRemovedAndAddedBack) {
  const std::string data = DRAVIK_TESTDATA_DIR;
  scratch.write("scene.txt",
                test::bobAndSpiderScene(scratch.path().string(),
                                        "lightpos 100 0 80\nlightcolor_d 1 0.8 0.6\n",
                                        "lightpos -50 20 40\n"));
  HeadlessPlatform platform;
  platform.setRealSleep(false);
  platform.setRenderSize(64, 48);
  Viewer viewer(platform);
  ASSERT_TRUE(viewer.startup());
  ASSERT_EQ(viewer.scene().modelCount(), 2);
  ASSERT_EQ(viewer.scene().lightCount(), 2);
  ASSERT_NE(viewer.scene().model(1), nullptr);
  const int spiderMeshes = viewer.scene().model(1)->meshCount();
  ASSERT_GT(spiderMeshes, 0);
  RememberedPaths paths;
  LoadTargets targets{viewer.state(), viewer.scene(), viewer.platform(), paths};

  expectSteady("slots and lights", [&] {
    viewer.state().focusModel = 1;
    EXPECT_TRUE(removeModelSlotAction(targets));
    EXPECT_EQ(addModelSlotAction(targets, viewer.environment()), 1);
    platform.queueFileAnswer(data + "/obj/spider/spider.obj");
    const bool loaded = loadModelAction(targets).ok();
    viewer.state().selectedLight = 0;
    EXPECT_TRUE(removeLightAction(targets));
    EXPECT_EQ(addLightAction(targets), 1);
    viewer.scene().lights[1].position[0] = 30;
    EXPECT_TRUE(viewer.runFrame());
    EXPECT_EQ(viewer.scene().modelCount(), 2);
    EXPECT_EQ(viewer.scene().lightCount(), 2);
    const Model& model = *viewer.scene().model(1);
    return footprintOf(viewer.renderer().resources, model,
                       loaded ? Result<>::made() : Result<>{});
  });
  EXPECT_EQ(viewer.scene().model(1)->meshCount(), spiderMeshes);
  viewer.shutdown();
}

}  // namespace
}  // namespace dravik
