// dravik-info --anim FILE [--time SECONDS]: the model is posed at the time, and the animation is
// described by its version's counts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "scratch_dir.h"
#include "test_paths.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// Result of one run. status stays -1 when the pipe could not be opened or the shell did not exit
// normally, so it can't be confused with an exit code; doc is a discarded value when the output
// was not JSON.
struct InfoRun {
  int status = -1;
  nlohmann::json doc;
};

class InfoAnim : public ::testing::Test {
 protected:
  // Runs dravik-info in the test's folder (it writes its log there).
  InfoRun run(const std::string& arguments) {
    // DRAVIK_INFO_EXE is a string literal joined to its neighbours at compile time. The && keeps
    // the tool from running in the wrong folder if cd fails. The shell splits arguments into
    // words, so callers must quote the paths they put in it.
    const std::string command =
        "cd '" + dir_.string() + "' && '" DRAVIK_INFO_EXE "' " + arguments + " 2>/dev/null";
    InfoRun result;
    std::string out;
    // The output is read to its end before pclose, which closes the pipe and then waits for the
    // shell; closing earlier would cut the JSON short.
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      const int raw = ::pclose(pipe);
      result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // The last argument turns parse exceptions off: empty or broken output gives a discarded value
    // instead of a throw.
    result.doc = nlohmann::json::parse(out, nullptr, false);
    return result;
  }

  static std::string bob(const std::string& extra) {
    return "'" + testdataFile("md5/bob/Bob.md5mesh") + "' --anim '" + testdataFile("md5/bob/Bob.md5anim") +
           "' " + extra;
  }

  ScratchDir scratch_;
  // Members are initialised in the order of their declaration, so dir_ must stay below scratch_.
  const fs::path dir_ = scratch_.path();
};

// Returns the first joint of that name, or null if there is none. The pointer leads into doc, so
// the InfoRun holding it must outlive the pointer.
const nlohmann::json* findJoint(const nlohmann::json& doc, const std::string& name) {
  for (const auto& joint : doc["joints"])
    if (joint["name"] == name) return &joint;
  return nullptr;
}

TEST_F(InfoAnim, Version10AnimationPosesTheModel) {
  REQUIRE_TESTDATA();
  const InfoRun atZero = run(bob("--time 0"));
  ASSERT_EQ(atZero.status, 0);
  ASSERT_FALSE(atZero.doc.is_discarded());
  // The 198 components are six for each of the 33 joints. The object is compared whole, so an
  // extra or missing key fails too.
  const nlohmann::json expected = {{"version", 10},
                                   {"numFrames", 140},
                                   {"frameRate", 24},
                                   {"numJoints", 33},
                                   {"numAnimatedComponents", 198}};
  EXPECT_EQ(atZero.doc["animation"], expected);

  // The root's first frame components are its posed position.
  const nlohmann::json* origin = findJoint(atZero.doc, "origin");
  ASSERT_TRUE(origin);
  EXPECT_NEAR((*origin)["position"][1].get<double>(), 0.016430, 1e-5);
  EXPECT_NEAR((*origin)["position"][2].get<double>(), -0.006044, 1e-5);

  // The posed vertices span the file's bounds of frame 0 across x and z.
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  // The expected bounds are those of the whole model, so the boxes of the meshes are merged first.
  // lo and hi start far outside so that the first mesh replaces them.
  for (const auto& mesh : atZero.doc["meshes"])
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], mesh["boundsMin"][k].get<double>());
      hi[k] = std::max(hi[k], mesh["boundsMax"][k].get<double>());
    }
  EXPECT_NEAR(lo[0], -16.340680, 0.05);
  EXPECT_NEAR(hi[0], 16.321431, 0.05);
  EXPECT_NEAR(lo[2], -0.285210, 0.05);
  EXPECT_NEAR(hi[2], 66.474757, 0.05);
}

TEST_F(InfoAnim, TimeChoosesThePoseAndLoops) {
  REQUIRE_TESTDATA();
  // At 24 frames a second, 1.25 s is frame 30 and 3 s is frame 72. One loop is 140 / 24 = 5.8333
  // s, so the second run asks for 7.083333 s and must land on frame 30 again. The 1e-3 tolerance
  // below leaves room for to_string keeping six decimals.
  const InfoRun a = run(bob("--time 1.25"));
  const InfoRun b = run(bob("--time " + std::to_string(1.25 + 140.0 / 24.0)));
  const InfoRun c = run(bob("--time 3"));
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  ASSERT_EQ(c.status, 0);
  const nlohmann::json* wristA = findJoint(a.doc, "wrist.L");
  const nlohmann::json* wristB = findJoint(b.doc, "wrist.L");
  const nlohmann::json* wristC = findJoint(c.doc, "wrist.L");
  ASSERT_TRUE(wristA && wristB && wristC);
  // Sums the wrist's distance between 1.25 s and 3 s over the axes. Without it a tool that ignored
  // --time would pass the loop check.
  double apart = 0;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR((*wristA)["position"][k].get<double>(), (*wristB)["position"][k].get<double>(), 1e-3);
    apart += std::abs((*wristA)["position"][k].get<double>() - (*wristC)["position"][k].get<double>());
  }
  EXPECT_GT(apart, 0.01);
}

// Options and the model may come in any order; --time takes one value for a model, so the
// path after it is the model, not a second time.
TEST_F(InfoAnim, OptionsAndModelInAnyOrder) {
  REQUIRE_TESTDATA();
  const std::string mesh = "'" + testdataFile("md5/bob/Bob.md5mesh") + "'";
  const std::string anim = "'" + testdataFile("md5/bob/Bob.md5anim") + "'";
  const InfoRun reference = run(mesh + " --anim " + anim + " --time 0.5");
  ASSERT_EQ(reference.status, 0);
  ASSERT_FALSE(reference.doc.is_discarded());
  const std::string orders[] = {
      "--time 0.5 " + mesh + " --anim " + anim,
      "--anim " + anim + " --time 0.5 " + mesh,
      "--time=0.5 --anim " + anim + " " + mesh,
      "--anim " + anim + " " + mesh + " --time 0.5",
  };
  // Whole documents are compared, so the order of the arguments may not change a single number of
  // the pose.
  for (const std::string& arguments : orders) {
    SCOPED_TRACE(arguments);
    const InfoRun r = run(arguments);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.doc, reference.doc);
  }
  // A model is posed at one time: two are still a usage error, in either form.
  EXPECT_EQ(run(mesh + " --time 0.5,1").status, 2);
  // The repeated option must not quietly let the last value win.
  EXPECT_EQ(run("--time 0.5 --time 1 " + mesh).status, 2);
}

TEST_F(InfoAnim, Version6AnimationIsDescribedByItsChannels) {
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before the tool reads it.
  std::ofstream(dir_ / "arm.md5mesh") <<
      "MD5Version 6\n"
      "numbones 2\n"
      "bone 0 {\n\tname \"root\"\n\tbindpos 0 0 0\n\tbindmat 1 0 0 0 1 0 0 0 1\n}\n"
      "bone 1 {\n\tname \"arm\"\n\tbindpos 10 0 0\n\tbindmat 1 0 0 0 1 0 0 0 1\n\tparent \"root\"\n}\n"
      "nummeshes 1\n"
      "mesh 0 {\n\tshader \"none\"\n\tnumverts 3\n\tvert 0 0 0 0 1\n\tvert 1 1 0 1 1\n"
      "\tvert 2 0 1 2 1\n\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 3\n\tweight 0 0 1 0 0 0\n"
      "\tweight 1 1 1 1 0 0\n\tweight 2 1 1 0 1 0\n}\n";
  // Channel 0 turns the root from 0 to 90 degrees within one second, so 0.5 s gives 45. Channel 1
  // has two equal keys, so x is 10 however they are blended. It starts at 0.25, yet the expected
  // startTime is 0, the earlier of the two starts.
  std::ofstream(dir_ / "arm.md5anim") <<
      "MD5Version 6\n"
      "commandline \"-range 0 1\"\n"
      "numchannels 2\n"
      "channel 0 {\n\tjoint \"root\"\n\tattribute \"yaw\"\n\tstarttime 0\n\tendtime 1\n"
      "\tframerate 1\n\trange 0 1\n\tkeys 2\n\t\t0 90\n}\n"
      "channel 1 {\n\tjoint \"arm\"\n\tattribute \"x\"\n\tstarttime 0.25\n\tendtime 1\n"
      "\tframerate 1\n\trange 0 1\n\tkeys 2\n\t\t10 10\n}\n";
  // Bare file names work because run changes to dir_ first.
  const InfoRun result = run("arm.md5mesh --anim arm.md5anim --time 0.5");
  ASSERT_EQ(result.status, 0);
  const nlohmann::json expected = {{"version", 6},     {"numChannels", 2}, {"startTime", 0},
                                   {"endTime", 1},     {"rangeStart", 0},  {"rangeEnd", 1}};
  EXPECT_EQ(result.doc["animation"], expected);
  const nlohmann::json* arm = findJoint(result.doc, "arm");
  ASSERT_TRUE(arm);
  const double half = std::sqrt(0.5) * 10;  // 10 units along the root's x turned by 45 degrees
  EXPECT_NEAR((*arm)["position"][0].get<double>(), half, 1e-4);
  EXPECT_NEAR((*arm)["position"][1].get<double>(), half, 1e-4);
}

TEST_F(InfoAnim, MissingAnimationLeavesTheBindPose) {
  REQUIRE_TESTDATA();
  const InfoRun result =
      run("'" + testdataFile("md5/bob/Bob.md5mesh") + "' --anim nowhere.md5anim --time 2");
  EXPECT_EQ(result.status, 0);  // the model itself was read
  ASSERT_FALSE(result.doc.is_discarded());
  EXPECT_TRUE(result.doc["animation"].is_null());
  std::ifstream log(dir_ / "debuglog.txt");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // C2 B4 is the acute accent in UTF-8. The newline in the searched text makes sure that the line
  // ends right after the file name.
  EXPECT_NE(text.find("couldn\xC2\xB4t find animation file nowhere.md5anim\n"), std::string::npos);
}

}  // namespace
}  // namespace dravik::test
