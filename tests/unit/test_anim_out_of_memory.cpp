// Running out of memory while an animation is read: the model keeps its meshes, has no
// animation, and the log says why.
//
// This file replaces the global operator new for the whole test program. It behaves as the
// library's own unless a test arms it, and then refuses every allocation above a size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "anim/animation_reader.h"
#include "base/log.h"
#include "model/animation_data.h"
#include "model/model.h"
#include "scratch_dir.h"

namespace {
std::atomic<size_t> gRefuseAbove{0};  // 0: every allocation is served
}

void* operator new(size_t size) {
  const size_t limit = gRefuseAbove.load(std::memory_order_relaxed);
  if (limit && size > limit) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Refuses allocations above `bytes` while it lives.
class RefuseLargeAllocations {
 public:
  explicit RefuseLargeAllocations(size_t bytes) { gRefuseAbove = bytes; }
  ~RefuseLargeAllocations() { gRefuseAbove = 0; }
};

constexpr size_t kRefuseAbove = 256 << 10;

const char* kMesh =
    "MD5Version 10\ncommandline \"\"\nnumJoints 1\nnumMeshes 1\n"
    "joints {\n\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n}\n"
    "mesh {\n\tshader \"skin\"\n\tnumverts 3\n"
    "\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 1 1\n\tvert 2 ( 0 1 ) 2 1\n"
    "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 3\n"
    "\tweight 0 0 1.0 ( 0 0 0 )\n\tweight 1 0 1.0 ( 1 0 0 )\n\tweight 2 0 1.0 ( 0 1 0 )\n}\n";

// A valid animation of the joint, about 600 KB long.
std::string largeAnimation() {
  constexpr int kFrames = 20000;
  std::string text = "MD5Version 10\ncommandline \"\"\nnumFrames " + std::to_string(kFrames) +
                     "\nnumJoints 1\nframeRate 24\nnumAnimatedComponents 6\n"
                     "hierarchy {\n\t\"origin\"\t-1 63 0\n}\n"
                     "baseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n}\n";
  for (int f = 0; f < kFrames; ++f)
    text += "frame " + std::to_string(f) + " {\n\t1 2 3 0 0 0\n}\n";
  return text;
}

class AnimationOutOfMemory : public ::testing::Test {
 protected:
  std::string log() { return logged_.contents(); }
  LogCapture logged_;
  test::ScratchDir scratch_{test::ScratchDir::Cwd::Enter};
  const fs::path dir_ = scratch_.path();
};

TEST_F(AnimationOutOfMemory, MeshStaysAnimationIsMissingAndLogged) {
  std::ofstream(dir_ / "m.md5mesh") << kMesh;
  const std::string animation = largeAnimation();
  ASSERT_GT(animation.size(), 2u * kRefuseAbove);
  std::ofstream(dir_ / "walk.md5anim") << animation;

  ModelEnvironment env(logged_);
  Model model(env);
  Result<> result;
  {
    // The mesh needs far less; the animation's text alone needs more.
    RefuseLargeAllocations refuse(kRefuseAbove);
    result = loadModel(model, (dir_ / "m.md5mesh").c_str(), (dir_ / "walk.md5anim").c_str());
  }
  EXPECT_TRUE(result.ok());
  ASSERT_EQ(model.meshCount(), 1);
  EXPECT_EQ(model.meshes[0].triangleCount(), 1);
  EXPECT_EQ(model.jointCount(), 1);
  EXPECT_TRUE(model.fileName.has_value());
  EXPECT_FALSE(model.animation10);
  EXPECT_FALSE(model.animation6);
  EXPECT_NE(log().find("couldn\xC2\xB4t read animation file " + (dir_ / "walk.md5anim").string() +
                       "\n"),
            std::string::npos)
      << log();

  // With memory to spare the same files load whole.
  Model again(env);
  loadModel(again, (dir_ / "m.md5mesh").c_str(), (dir_ / "walk.md5anim").c_str());
  ASSERT_TRUE(again.animation10);
  EXPECT_EQ(again.animation10->numFrames, 20000);
  EXPECT_EQ(again.meshCount(), 1);
}

// The reader itself says so, and hands back nothing.
TEST_F(AnimationOutOfMemory, ReaderSaysOutOfMemory) {
  const std::string animation = largeAnimation();
  Result<std::unique_ptr<Animation>> read;
  {
    RefuseLargeAllocations refuse(kRefuseAbove);
    read = parseAnimation10(animation);
  }
  EXPECT_EQ(read.status, Status::outOfMemory);
  EXPECT_FALSE(read.value);
  EXPECT_NE(read.message, "");
  EXPECT_TRUE(parseAnimation10(animation).ok()) << "with memory to spare it reads";
}

}  // namespace
}  // namespace dravik
