// Long runs of the main loop on the headless platform: once the first frames are drawn, the heap
// and the process's resident size stay where they are, frame after frame, in every mesh view, in
// stereo with glow, and on a context that draws into a framebuffer object. A software GL lets
// frames queue up behind its rasterizer threads and keeps what each queued frame held until it
// reuses it: a frame end that does not wait for the frame shows here as growth of megabytes a
// frame, and a view that hands the GL a glBegin/glEnd pair per triangle as resident size that
// keeps creeping up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "app/viewer.h"
#include "gl/memory_use.h"
#include "gl/test_scenes.h"
#include "platform/headless_platform.h"
#include "scratch_dir.h"
#include "scene/viewer_state.h"

namespace dravik {
namespace {

// The driver compiles and caches its state variants during the first frames.
constexpr int kSettlingFrames = 50;
constexpr int kMeasuredFrames = 150;
// Memory is compared by its low points over a window of frames just after settling and over the
// last frames: a frame in flight holds more than a finished one, and what piles up never comes
// back down.
constexpr int kWindowFrames = 25;
// What the low points may legitimately differ by. Queued frames of this scene at this size pile
// up hundreds of megabytes over the measured frames.
constexpr int64_t kHeapSlackBytes = 2 * 1024 * 1024;
constexpr int64_t kResidentSlackBytes = 6 * 1024 * 1024;

constexpr int kWidth = 160, kHeight = 120;

struct RunCase {
  const char* name;
  int meshMode;
  int stereoMode;
  bool glow;
  bool framebufferObject;
};

const RunCase kCases[] = {
    {"normal", MeshNormal, StereoOff, false, false},
    {"wireframe", MeshWireframeOverlay, StereoOff, false, false},
    {"analyzer", MeshAnalyzer, StereoOff, false, false},
    {"stereo_glow", MeshNormal, StereoParallel, true, false},
    {"framebuffer_object", MeshNormal, StereoOff, false, true},
};

struct LowPoints {
  int64_t heap = INT64_MAX;
  int64_t resident = INT64_MAX;
  void take() {
    heap = std::min(heap, test::heapInUse());
    if (const std::optional<int64_t> r = test::residentBytes()) resident = std::min(resident, *r);
  }
};

class LongRunMemory : public ::testing::TestWithParam<RunCase> {
 protected:
  test::ScratchDir scratch{test::ScratchDir::Cwd::Enter};
};

TEST_P(LongRunMemory, HeapAndResidentSizeSettle) {
  const RunCase& c = GetParam();
  // An animated, textured model and a static one, lit by two lights with shadows, one of them
  // carried by a joint: every pass of the frame runs.
  scratch.write("scene.txt",
                test::bobAndSpiderScene(scratch.path().string(),
                                        "lightpos 100 -60 80\nlightcolor_d 1 0.8 0.6\n"
                                        "lightcolor_s 1 1 1\n",
                                        "lightpos -50 20 40\nlightcolor_d 0.5 0.7 1\n"));
  HeadlessPlatform platform;
  platform.setRealSleep(false);
  platform.setRenderSize(kWidth, kHeight);
  platform.setForceFramebufferObject(c.framebufferObject);
  platform.setCounterFrequency(1000);
  platform.setCounter(0);
  platform.setCounterAutoAdvance(40);  // 25 frames a second of animation
  Viewer viewer(platform);
  ASSERT_TRUE(viewer.startup());
  ASSERT_TRUE(platform.hasGlContext());
  ASSERT_EQ(platform.usesFramebufferObject(), c.framebufferObject);
  ASSERT_EQ(viewer.scene().modelCount(), 2);
  ASSERT_NE(viewer.scene().model(0), nullptr);
  ASSERT_NE(viewer.scene().model(1), nullptr);
  ViewerState& state = viewer.state();
  state.meshRenderMode = c.meshMode;
  state.stereoMode = c.stereoMode;
  state.glowOn = c.glow ? 1 : 0;

  const int swapsBefore = platform.swapCount();
  for (int f = 0; f < kSettlingFrames; ++f) ASSERT_TRUE(viewer.runFrame());
  LowPoints early, late;
  for (int f = 0; f < kMeasuredFrames; ++f) {
    ASSERT_TRUE(viewer.runFrame());
    if (f < kWindowFrames) early.take();
    if (f >= kMeasuredFrames - kWindowFrames) late.take();
  }
  EXPECT_EQ(platform.swapCount() - swapsBefore, kSettlingFrames + kMeasuredFrames);
  EXPECT_LE(late.heap - early.heap, kHeapSlackBytes)
      << "the heap's low point went from " << early.heap << " to " << late.heap << " bytes over "
      << kMeasuredFrames - kWindowFrames << " frames";
  if (!test::kSanitizedHeap) {
    ASSERT_NE(early.resident, INT64_MAX) << "no resident size in /proc/self/status";
    EXPECT_LE(late.resident - early.resident, kResidentSlackBytes)
        << "the resident size's low point went from " << early.resident << " to "
        << late.resident << " bytes over " << kMeasuredFrames - kWindowFrames << " frames";
  }
  viewer.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Views, LongRunMemory, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dravik
