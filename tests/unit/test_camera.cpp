// The animated camera: loading the cameras of a version-6 animation, sampling the selector and
// field-of-view channels on their own clock, the camera matrix, and animations that are broken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "anim/camera.h"
#include "base/log.h"
#include "model/animation_data.h"
#include "model/model.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

const std::string kTwoCameras = std::string(DRAVIK_FIXTURES_DIR) + "/two_cameras.md5anim";

// Shared setup for the camera tests. SetUp builds the scratch folder before a test body runs, so
// write() can be called from any test, and TearDown destroys it afterwards.
class CameraAnimation : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace(test::ScratchDir::Cwd::Enter);  // the debug log goes here
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }
  // Returns the path as a string for the loaders. The stream is a temporary that closes at the end
  // of its statement, so the text is on disk before the path is handed back.
  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << text;
    return path.string();
  }

  // Empty until SetUp, because the folder object is built with an argument and must end with the
  // test. dir_ is a plain copy of its path.
  std::optional<test::ScratchDir> scratch_;
  fs::path dir_;
};

// One channel of a version-6 file over one second at 10 keys per second, range 0..keys-1.
std::string channel(int number, const std::string& joint, const std::string& attribute,
                    const std::vector<std::string>& keys,
                    const std::vector<std::string>& strings = {}, const char* times = nullptr) {
  // Builds the text of one channel block. `keys` must not be empty: the range is written from
  // keys.size() - 1, which is unsigned and would wrap to a huge number. Four keys give "range 0 3"
  // and "keys 4".
  std::string text = "channel " + std::to_string(number) + " {\n\tjoint \"" + joint +
                     "\"\n\tattribute \"" + attribute + "\"\n";
  // A caller's `times` replaces both time lines, so it has to carry its own starttime and endtime
  // with tabs and line ends.
  text += times ? times : "\tstarttime 0\n\tendtime 1\n";
  text += "\tframerate 10\n\trange 0 " + std::to_string(keys.size() - 1) + "\n\tkeys " +
          std::to_string(keys.size()) + "\n";
  for (size_t i = 0; i < keys.size(); ++i) {
    text += (i % 8 == 0 ? "\t\t" : " ") + keys[i];
    if (i % 8 == 7 || i + 1 == keys.size()) text += "\n";  // eight keys a line
  }
  if (!strings.empty()) {
    text += "\tstrings " + std::to_string(strings.size()) + "\n\t\t";
    for (const std::string& s : strings) text += "\"" + s + "\" ";
    text += "\n";
  }
  return text + "}\n";
}

// The channel count comes from the vector, so it always agrees with the blocks that follow. The
// number inside a block is whatever the caller gave to channel().
std::string animation6(const std::vector<std::string>& channels) {
  std::string text = "MD5Version 6\ncommandline \"\"\nnumchannels " +
                     std::to_string(channels.size()) + "\n";
  for (const std::string& c : channels) text += c;
  return text;
}

bool finite(const CameraPose& pose) {
  for (float v : pose.matrix.m)
    if (!std::isfinite(v)) return false;
  return std::isfinite(pose.fov);
}

TEST_F(CameraAnimation, OneJointPerCameraAndNoneForBounds) {
  Model camera;
  ASSERT_TRUE(loadCameraAnimation(camera, kTwoCameras.c_str()).ok());
  ASSERT_EQ(camera.jointCount(), 3);
  EXPECT_EQ(camera.joints[0].name, "cam_a");
  EXPECT_EQ(camera.joints[1].name, "cam_b");
  EXPECT_EQ(camera.joints[2].name, "refcam") << "the selector gets a joint that nothing drives";
  CameraPlayback playback;
  // Sampling is what fills jointFov, with one entry per joint including the selector's, so it has
  // to come before the size check.
  sampleCamera(camera, playback, 0.0);
  ASSERT_EQ(playback.jointFov.size(), 3u);
  EXPECT_FLOAT_EQ(playback.jointFov[2], 0.0f) << "a camera without a fov channel";
  for (const Joint& joint : camera.joints) EXPECT_FALSE(joint.parentName);

  // Position and angle channels drive their camera; fov and the selector stay unbound.
  const std::vector<AnimChannel>& channels = camera.animation6->channels;
  EXPECT_EQ(channels[0].boundJoint, 0);
  EXPECT_EQ(channels[0].target, AnimTarget::posX);
  EXPECT_EQ(channels[3].target, AnimTarget::yaw);
  EXPECT_EQ(channels[1].target, AnimTarget::none);
  EXPECT_EQ(channels[5].target, AnimTarget::none);
  EXPECT_EQ(channels[6].boundJoint, -1) << "the bounds channel drives no camera";
}

// Sampled as successive frames: the selection and the field of view run on a clock that starts
// at the first sampling (10.3 s), the poses on the animation clock itself.
TEST_F(CameraAnimation, SelectorCutsAndFovRampsOnTheirOwnClock) {
  struct Row {
    double time;
    int cameraIndex, cameraJoint;
    // Checked in every row, even when cam_b is selected: at local 0.55 cam_a's entry is 30 + 55 =
    // 85 while the view uses cam_b's 60.
    float fovA;           // cam_a's fov ramp: 30 + 100 x local time
    float fov;            // of the selected camera
    float position[3];    // of the selected camera
    float xAxis[3];       // where it looks
  };
  const Row rows[] = {
      // local 0: key 0 selects cam_a; cam_a stands at x = 100 x (10.3 mod 1).
      {10.3, 0, 0, 30, 30, {30, 0, 0}, {1, 0, 0}},
      // local 0.25: between fov keys 50 and 60.
      {10.55, 0, 0, 55, 55, {55, 0, 0}, {1, 0, 0}},
      // local 0.55: key 1.9 selects string 1, cam_b, turned 90 degrees about z.
      {10.85, 1, 1, 85, 60, {0, 50, 0}, {0, 1, 0}},
      // local 1.05 wraps to 0.05.
      {11.35, 0, 0, 35, 35, {35, 0, 0}, {1, 0, 0}},
      // Backwards past the clock's start: local 0.75.
      {10.05, 1, 1, 105, 60, {0, 50, 0}, {0, 1, 0}},
  };
  Model camera;
  ASSERT_TRUE(loadCameraAnimation(camera, kTwoCameras.c_str()).ok());
  CameraPlayback playback;
  // The rows share one playback and their order matters: the first sets the clock's start at 10.3
  // and the later ones are measured from it. The last row is at 10.05 - 10.3 = -0.25, which wraps
  // to 0.75 and gives cam_a a field of view of 30 + 75 = 105.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.time);
    sampleCamera(camera, playback, row.time);
    EXPECT_EQ(playback.cameraIndex, row.cameraIndex);
    EXPECT_EQ(playback.cameraJoint, row.cameraJoint);
    EXPECT_NEAR(playback.jointFov[0], row.fovA, 1e-3);
    const std::optional<CameraPose> pose = cameraMatrix(camera, playback, -1);
    ASSERT_TRUE(pose);
    EXPECT_NEAR(pose->fov, row.fov, 1e-3);
    for (int k = 0; k < 3; ++k) {
      // The matrix keeps its x axis in elements 0 to 2, its z axis in 8 to 10 and its translation
      // in 12 to 14.
      EXPECT_NEAR(pose->matrix.m[12 + k], row.position[k], 1e-3) << k;
      EXPECT_NEAR(pose->matrix.m[k], row.xAxis[k], 1e-5) << k;
    }
    EXPECT_NEAR(pose->matrix.m[10], 1, 1e-5) << "z stays up";
  }
  // Neither the wrap past one second nor the step back to 10.05 may restart the clock.
  EXPECT_DOUBLE_EQ(playback.startTime, 10.3);
}

TEST_F(CameraAnimation, ClockStartsAtAFirstSamplingAtTimeZero) {
  Model camera;
  ASSERT_TRUE(loadCameraAnimation(camera, kTwoCameras.c_str()).ok());
  CameraPlayback playback;
  sampleCamera(camera, playback, 0.0);
  // A start time of 0 must count as started. If it were taken for "not yet set", this call would
  // start the clock again at 0.25 and the ramp would give 30 instead of 30 + 25 = 55.
  sampleCamera(camera, playback, 0.25);
  EXPECT_NEAR(playback.jointFov[0], 55, 1e-3) << "the clock kept its start at 0";
}

TEST_F(CameraAnimation, SceneCameraJointOverridesTheSelection) {
  Model camera;
  ASSERT_TRUE(loadCameraAnimation(camera, kTwoCameras.c_str()).ok());
  camera.setPlacement(translation(1, 2, 3));  // the scene's camera position
  CameraPlayback playback;
  // Starts the clock at 0.3, so that 0.85 is local 0.55 for the selector and the field of view,
  // while the poses still use 0.85.
  sampleCamera(camera, playback, 0.3);
  sampleCamera(camera, playback, 0.85);  // local 0.55: the selector chose cam_b
  ASSERT_EQ(playback.cameraJoint, 1);

  struct Case {
    int joint;
    float x, y, fov;
  };
  // Joint 0 overrides the selected cam_b: x is 100 x 0.85 plus the placement's 1, and the field of
  // view is cam_a's 85. Joint -1 asks for no override, and 3 is one past the last of the three
  // joints; both fall back to cam_b at (0, 50) plus (1, 2).
  const Case cases[] = {{0, 85 + 1, 2, 85}, {1, 1, 50 + 2, 60}, {-1, 1, 52, 60}, {3, 1, 52, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joint);
    const std::optional<CameraPose> pose = cameraMatrix(camera, playback, c.joint);
    ASSERT_TRUE(pose);
    EXPECT_NEAR(pose->matrix.m[12], c.x, 1e-3);
    EXPECT_NEAR(pose->matrix.m[13], c.y, 1e-3);
    EXPECT_NEAR(pose->matrix.m[14], 3, 1e-3);
    EXPECT_NEAR(pose->fov, c.fov, 1e-3);
  }
}

TEST_F(CameraAnimation, NoAnimatedCameraWithoutAVersion6File) {
  const std::string version10 = write("v10.md5anim",
                                      "MD5Version 10\ncommandline \"\"\nnumFrames 1\nnumJoints 1\n"
                                      "frameRate 24\nnumAnimatedComponents 0\n");
  struct Case {
    std::string path;
    Status status;
  };
  // The two failures must stay distinguishable: a file that opens but has another version is
  // badFormat, a path with no file is notFound. Either way the result carries the path and a
  // message, and the model gets no joints.
  const Case cases[] = {{version10, Status::badFormat},
                        {(dir_ / "missing.md5anim").string(), Status::notFound}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Model camera;
    const Result<> loaded = loadCameraAnimation(camera, c.path.c_str());
    EXPECT_EQ(loaded.status, c.status);
    EXPECT_EQ(loaded.path, c.path);
    EXPECT_FALSE(loaded.message.empty());
    EXPECT_EQ(camera.jointCount(), 0);
    CameraPlayback playback;
    // Sampling a model whose load failed has to be harmless and leave the clock unstarted, so
    // callers need not check first.
    sampleCamera(camera, playback, 1.0);
    EXPECT_FALSE(playback.started);
    EXPECT_FALSE(cameraMatrix(camera, playback, -1)) << "nothing is written: the frame keeps its camera";
  }
}

// Broken camera animations: nothing crashes, every sampled view is finite, and the camera used
// is the documented one.
TEST_F(CameraAnimation, BrokenAnimationsGiveAFiniteView) {
  const std::vector<std::string> twoStrings = {"a", "b"};
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> joints;  // cameraJoint after sampling each local frame 0, 1, 2, 3
  };
  // Two kinds of bad selection end differently. A key outside the strings keeps the joint in use,
  // here b from the first key, while a key whose string matches no camera falls back to joint 0.
  // The key 1e30 does not fit an int, so it must be range-checked before any conversion. Equal
  // start and end times give a length of zero, which must not reach the view as a division by
  // zero.
  const Case cases[] = {
      {"no selector: the first camera",
       animation6({channel(0, "a", "x", {"1", "2", "3", "4"}), channel(1, "b", "x", {"5"})}),
       {0, 0, 0, 0}},
      {"selector keys negative, too large, huge: the camera in use stays",
       animation6({channel(0, "a", "x", {"1"}), channel(1, "b", "y", {"2"}),
                   channel(2, "refcam", "", {"1", "-1", "5", "1e30"}, twoStrings)}),
       {1, 1, 1, 1}},
      {"selector naming no camera: the first camera",
       animation6({channel(0, "a", "x", {"1"}), channel(1, "b", "y", {"2"}),
                   channel(2, "refcam", "", {"1", "1", "1", "1"}, {"a", "nobody"})}),
       {0, 0, 0, 0}},
      {"selector without strings",
       animation6({channel(0, "a", "x", {"1"}), channel(1, "refcam", "", {"1", "0", "1", "0"})}),
       {0, 0, 0, 0}},
      {"fov channel naming no camera",
       animation6({channel(0, "a", "x", {"1"}), channel(1, "bounds", "fov", {"10", "20"})}),
       {0, 0, 0, 0}},
      {"no length: end time = start time",
       animation6({channel(0, "a", "x", {"1", "2"}, {}, "\tstarttime 0.5\n\tendtime 0.5\n"),
                   channel(1, "a", "fov", {"40", "50"}, {}, "\tstarttime 0.5\n\tendtime 0.5\n"),
                   channel(2, "refcam", "", {"0", "0"}, {"a"},
                           "\tstarttime 0.5\n\tendtime 0.5\n")}),
       {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model camera;
    ASSERT_TRUE(loadCameraAnimation(camera, write("cam.md5anim", c.text).c_str()).ok());
    CameraPlayback playback;
    sampleCamera(camera, playback, 7.0);  // starts the clock
    for (size_t frame = 0; frame < c.joints.size(); ++frame) {
      // Keys lie 0.1 s apart, so the extra 0.05 samples halfway between two of them and rounding
      // cannot tip a frame into its neighbour.
      sampleCamera(camera, playback, 7.05 + 0.1 * static_cast<double>(frame));
      EXPECT_EQ(playback.cameraJoint, c.joints[frame]) << "frame " << frame;
      const std::optional<CameraPose> pose = cameraMatrix(camera, playback, -1);
      ASSERT_TRUE(pose);
      EXPECT_TRUE(finite(*pose));
    }
    // Times far outside the animation, on both sides of the clock's start, where wrapping has
    // almost no precision left. Just a finite view is required here, not a particular camera.
    for (double time : {-1e300, -3.0, 1e300}) {
      sampleCamera(camera, playback, time);
      const std::optional<CameraPose> pose = cameraMatrix(camera, playback, -1);
      ASSERT_TRUE(pose);
      EXPECT_TRUE(finite(*pose)) << time;
    }
  }
}

TEST_F(CameraAnimation, SelectorKeysOutsideTheStringsKeepTheCutBefore) {
  Model camera;
  ASSERT_TRUE(loadCameraAnimation(
      camera, write("cam.md5anim",
                    animation6({channel(0, "a", "x", {"1"}), channel(1, "b", "y", {"2"}),
                                channel(2, "refcam", "", {"1", "-1", "5", "0.5"}, {"a", "b"})}))
                  .c_str())
                  .ok());
  CameraPlayback playback;
  sampleCamera(camera, playback, 0.0);  // starts the clock
  // cameraIndex reports the selector's key cut to a whole number even when it is out of range,
  // while cameraJoint moves on valid indexes alone. Keys -1 and 5 therefore leave joint 1 in
  // place, and 0.5 becomes index 0 and switches to joint 0. Selector keys are not blended: halfway
  // between 1 and -1 the index is still 1.
  const int indexes[] = {1, -1, 5, 0};
  const int joints[] = {1, 1, 1, 0};
  for (int frame = 0; frame < 4; ++frame) {
    sampleCamera(camera, playback, 0.05 + 0.1 * frame);
    EXPECT_EQ(playback.cameraIndex, indexes[frame]) << frame;
    EXPECT_EQ(playback.cameraJoint, joints[frame]) << frame;
  }
}

}  // namespace
}  // namespace dravik
