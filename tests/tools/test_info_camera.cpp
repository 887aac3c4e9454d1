// dravik-info --camera FILE --time T1,T2,... [--joint NAME]: the camera animation sampled as
// successive frames of the viewer would sample it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "scratch_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// Holds the bare path; the tests put the shell quotes around it.
const std::string kTwoCameras = std::string(DRAVIK_FIXTURES_DIR) + "/two_cameras.md5anim";

// The unnamed namespace keeps this type apart from the InfoRun of test_info_anim.cpp, which sits
// in the same dravik::test. status is -1 unless the shell exited normally.
struct InfoRun {
  int status = -1;
  nlohmann::json doc;
};

class InfoCamera : public ::testing::Test {
 protected:
  // dir_ is filled from the new ScratchDir, so it is meaningful only between SetUp and TearDown,
  // and run must not be called outside them.
  void SetUp() override {
    scratch_.emplace();
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  InfoRun run(const std::string& arguments) {
    const std::string command =
        "cd '" + dir_.string() + "' && '" DRAVIK_INFO_EXE "' " + arguments + " 2>/dev/null";
    InfoRun result;
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      // Comes after the read loop has reached the end of the output, since pclose closes the pipe
      // before it waits.
      const int raw = ::pclose(pipe);
      result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    result.doc = nlohmann::json::parse(out, nullptr, false);
    return result;
  }

  std::optional<test::ScratchDir> scratch_;
  fs::path dir_;
};

TEST_F(InfoCamera, TimesBeforeTheCameraFileKeepTheirCommas) {
  const InfoRun before = run("--time 10.3,10.55 --camera '" + kTwoCameras + "'");
  const InfoRun after = run("--camera '" + kTwoCameras + "' --time 10.3,10.55");
  ASSERT_EQ(before.status, 0);
  // Guards the comparison below: two runs that both lost the second time would still be equal.
  ASSERT_EQ(before.doc["samples"].size(), 2u);
  EXPECT_EQ(before.doc, after.doc);
}

TEST_F(InfoCamera, SamplesEachTimeAsSuccessiveFrames) {
  const InfoRun r = run("--camera '" + kTwoCameras + "' --time 10.3,10.55,10.85");
  ASSERT_EQ(r.status, 0);
  ASSERT_FALSE(r.doc.is_discarded());
  // The order matters: cameraJoint is an index into this list, so cam_a is 0 and cam_b is 1.
  EXPECT_EQ(r.doc["joints"], nlohmann::json({"cam_a", "cam_b", "refcam"}));
  const nlohmann::json& samples = r.doc["samples"];
  ASSERT_EQ(samples.size(), 3u);

  struct Expected {
    double time;
    int index, joint;
    const char* name;
    double fov;
    double matrix[16];
  };
  // For cam_a both the fov and the x position are 100 times the fraction of the second: 10.55
  // gives 55. Elements 12 to 14 of the matrix are the position, so cam_b stands at (0, 50, 0), and
  // its first row (0, 1, 0) is the x axis after the turn.
  const Expected expected[] = {
      {10.3, 0, 0, "cam_a", 30, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 30, 0, 0, 1}},
      {10.55, 0, 0, "cam_a", 55, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 55, 0, 0, 1}},
      // The selector's key 1.9 picks string 1: cam_b, turned 90 degrees about z.
      {10.85, 1, 1, "cam_b", 60, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 50, 0, 1}},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& s = samples[i];
    // The time is reported as it was asked for, 10.3 and not 0.3.
    EXPECT_DOUBLE_EQ(s["time"].get<double>(), expected[i].time);
    EXPECT_EQ(s["cameraIndex"], expected[i].index);
    EXPECT_EQ(s["cameraJoint"], expected[i].joint);
    EXPECT_EQ(s["cameraJointName"], expected[i].name);
    EXPECT_NEAR(s["fov"].get<double>(), expected[i].fov, 1e-3);
    ASSERT_EQ(s["matrix"].size(), 16u);
    for (int k = 0; k < 16; ++k)
      EXPECT_NEAR(s["matrix"][k].get<double>(), expected[i].matrix[k], 1e-3) << k;
  }
}

TEST_F(InfoCamera, JointOptionOverridesTheSelection) {
  const InfoRun r = run("--camera '" + kTwoCameras + "' --time 0.3,0.85 --joint cam_a");
  ASSERT_EQ(r.status, 0);
  // The second sample is the telling one: at 0.85 the selector has moved to cam_b, so only the
  // option can bring cam_a back. The x position of 85 follows from cam_a's 100 units a second.
  const nlohmann::json& s = r.doc["samples"][1];
  EXPECT_EQ(s["cameraIndex"], 1) << "the selector still says cam_b";
  EXPECT_EQ(s["cameraJoint"], 0);
  EXPECT_EQ(s["cameraJointName"], "cam_a");
  EXPECT_NEAR(s["fov"].get<double>(), 85, 1e-3);
  EXPECT_NEAR(s["matrix"][12].get<double>(), 85, 1e-3);
}

TEST_F(InfoCamera, NoCameraAnimationAndUsageErrors) {
  // A version 10 header without frames: the file exists but holds no camera animation, and it must
  // end with the same status as a missing file.
  std::ofstream(dir_ / "v10.md5anim") << "MD5Version 10\ncommandline \"\"\nnumFrames 0\n";
  struct Case {
    std::string arguments;
    int status;
  };
  // Status 1 means that the arguments were fine but gave no camera animation, status 2 that the
  // arguments themselves were refused.
  const Case cases[] = {
      {"--camera v10.md5anim --time 1", 1},
      {"--camera missing.md5anim --time 1", 1},
      {"--camera '" + kTwoCameras + "'", 2},                          // no time
      {"--scene scene.txt --camera '" + kTwoCameras + "' --time 1", 2},
      {"--joint cam_a --time 1 --scene scene.txt", 2},                 // --joint needs --camera
      {"model.md5mesh --time 1,2", 2},                                 // one time for a model
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(c.arguments).status, c.status);
  }
}

}  // namespace
}  // namespace dravik::test
