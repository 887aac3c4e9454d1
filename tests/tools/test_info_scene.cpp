// dravik-info --scene: the JSON it prints, its log, its box line and its exit statuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the dravik-info executable as a child process on small scene files and checks its exit
// status, standard output, standard error and debuglog.txt. A test writes its scene into the work
// folder, calls run, and then parses the JSON out of the returned text. The child's working
// directory is the work folder, while its captured output lands one level up, so the captures
// cannot mix with the files the program reads or writes. Status 0 is expected even for a scene
// whose lights cannot be allocated; a missing scene gives 1 and wrong arguments give 2.
struct RunResult {
  int status = -1;  // exit status, -1 when the process did not exit normally
  std::string out;
  std::string err;
};

using dravik::test::readFile;

class InfoSceneTest : public ::testing::Test {
 protected:
  // The folder must exist before run is called, because the child exits with 126 when its chdir
  // fails.
  void SetUp() override { fs::create_directories(work()); }

  fs::path work() const { return dir_ / "work"; }

  void writeScene(const std::string& name, const std::string& text) {
    scratch_.write("work/" + name, text);
  }

  // Runs dravik-info with the working directory `work`; its output goes to files beside it.
  RunResult run(const std::vector<std::string>& args) {
    fs::path outPath = dir_ / "stdout.txt", errPath = dir_ / "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
      // Both files are opened before chdir, so their paths resolve against the parent's working
      // directory. O_TRUNC clears what an earlier run in the same test left, as in UsageErrors.
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // 126 marks a failed setup and 127 a failed exec. _exit skips the exit handlers and the
      // stdio buffers that the child inherited from the test process.
      if (out < 0 || err < 0 || ::chdir(work().c_str()) != 0) ::_exit(126);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // The argument list starts with the program itself and must end with a null pointer. The
      // pointers stay valid because args outlives the exec call.
      std::vector<char*> argv{const_cast<char*>(DRAVIK_INFO_EXE)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(DRAVIK_INFO_EXE, argv.data());
      ::_exit(127);
    }
    RunResult result;
    int status = 0;
    // A failed fork gives pid -1 and skips the wait. A child killed by a signal also leaves status
    // at -1, so a crash cannot pass for an expected exit status.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      result.status = WEXITSTATUS(status);
    // The files are read after waitpid, when the child has finished writing.
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
  }

  dravik::test::ScratchDir scratch_;
  // Members are initialised in declaration order, so this must stay below scratch_.
  const fs::path dir_ = scratch_.path();
};

void expectArray(const json& value, std::vector<double> expected) {
  // A failed ASSERT returns from this helper but not from the calling test. The size check keeps
  // the loop below within the array.
  ASSERT_TRUE(value.is_array()) << value;
  ASSERT_EQ(value.size(), expected.size()) << value;
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_FLOAT_EQ(value[i].get<float>(), static_cast<float>(expected[i])) << "index " << i;
}

TEST_F(InfoSceneTest, PrintsEverySettingOfAFullScene) {
  writeScene("scene.txt",
             "// demo\n"
             "fullscreen 1\nfullscreenresolution 1024 768\nfullscreenrefresh 0x3c\n"
             "displaylights 0\nbasepath /games/base\ncamanim cams/intro.md5anim\n"
             "camjointname camera\ncampos 1 2 3\nbackgroundcolor 0.2 0.3 0.4\n"
             "lightcolor_a 0.05 0.05 0.05\nnumlights 2\nlight 1\nlightpos 10 20 30\n"
             "lightcolor_d 1 0.5 0.25\nlightcolor_s 0.1 0.2 0.3\ncubemap 1\n"
             "light_nearradius 15\nlight_farradius 250\nbind_to_bone hand 1\nposoffset 0 0 5\n"
             "nummodels 2\nmodel 0\nmodelname models/bob.md5mesh\nmodelanim idle.md5anim\n"
             "modelpos 4 5 6\nmodelangle 90");
  RunResult r = run({"--scene", "scene.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  json j = json::parse(r.out);

  EXPECT_EQ(j["fullscreen"], 1);
  EXPECT_EQ(j["fullscreenWidth"], 1024);
  EXPECT_EQ(j["fullscreenHeight"], 768);
  // 0x3c is 3 * 16 + 12 = 60, so the setting has to be read as hexadecimal.
  EXPECT_EQ(j["fullscreenRefresh"], 60);
  EXPECT_EQ(j["displayLights"], 0);
  // The scene gives the path without a final separator; the expected value has one backslash
  // appended.
  EXPECT_EQ(j["basePath"], "/games/base\\");
  EXPECT_EQ(j["camAnimName"], "cams/intro.md5anim");
  EXPECT_EQ(j["camJointName"], "camera");
  expectArray(j["camPos"], {1, 2, 3});
  // The scene gives three numbers per colour. The fourth comes out as 0 here but as 1 for the
  // ambient colour.
  expectArray(j["backgroundColor"], {0.2, 0.3, 0.4, 0});
  expectArray(j["ambientColor"], {0.05, 0.05, 0.05, 1});
  EXPECT_EQ(j["ambientColor"][0].dump(), "0.05");  // floats print in their shortest form

  ASSERT_EQ(j["lights"].size(), 2u);
  // The scene selects light 1 and never light 0, so these values are the defaults of an untouched
  // light.
  const json& first = j["lights"][0];
  expectArray(first["position"], {0, 0, 0, 0});
  expectArray(first["diffuse"], {1, 1, 1, 1});
  expectArray(first["orientation"], {1, 0, 0, 0, 0, 1, 0, 1, 0});
  EXPECT_TRUE(first["boneName"].is_null());
  EXPECT_EQ(first["nearRadius"], 20);
  EXPECT_EQ(first["farRadius"], 100);
  const json& second = j["lights"][1];
  expectArray(second["position"], {10, 20, 30, 1});
  // The scene sets no ambient colour for light 1, so it stays zero, unlike the diffuse and
  // specular colours below.
  expectArray(second["ambient"], {0, 0, 0, 0});
  expectArray(second["diffuse"], {1, 0.5, 0.25, 1});
  expectArray(second["specular"], {0.1, 0.2, 0.3, 1});
  EXPECT_EQ(second["cubeMap"], 1);
  EXPECT_EQ(second["nearRadius"], 15);
  EXPECT_EQ(second["farRadius"], 250);
  EXPECT_EQ(second["boneName"], "hand");
  EXPECT_EQ(second["boneModel"], 1);
  expectArray(second["boneOffset"], {0, 0, 5});

  ASSERT_EQ(j["models"].size(), 2u);
  EXPECT_EQ(j["models"][0]["file"], "models/bob.md5mesh");
  EXPECT_EQ(j["models"][0]["anim"], "idle.md5anim");
  expectArray(j["models"][0]["position"], {4, 5, 6});
  EXPECT_EQ(j["models"][0]["angle"], 90);
  EXPECT_TRUE(j["models"][1]["file"].is_null());
  EXPECT_TRUE(j["models"][1]["anim"].is_null());
  expectArray(j["models"][1]["position"], {0, 0, 0});

  // The log is emptied and written in the working directory; a good scene logs nothing.
  EXPECT_TRUE(fs::exists(work() / "debuglog.txt"));
  EXPECT_EQ(readFile(work() / "debuglog.txt"), "");
}

TEST_F(InfoSceneTest, KeysComeInTheDocumentedOrder) {
  writeScene("scene.txt", "numlights 1\nnummodels 1\n");
  RunResult r = run({"--scene", "scene.txt"});
  ASSERT_EQ(r.status, 0);
  json j = json::parse(r.out);
  std::vector<std::string> keys;
  for (auto& item : j.items()) keys.push_back(item.key());
  // nlohmann::json sorts its keys, so the order is checked on the text.
  size_t last = 0;
  for (const char* key : {"\"fullscreen\"", "\"fullscreenWidth\"", "\"fullscreenHeight\"",
                          "\"fullscreenRefresh\"", "\"displayLights\"", "\"basePath\"",
                          "\"camAnimName\"", "\"camJointName\"", "\"camPos\"",
                          "\"backgroundColor\"", "\"ambientColor\"", "\"lights\"", "\"models\""}) {
    // The quotes belong to the search text, so the key fullscreen cannot match inside
    // fullscreenWidth.
    size_t at = r.out.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at + 1, last) << key << " out of order";
    last = at + 1;
  }
  // The search above shows that the thirteen names are present; this count shows that there is no
  // other top-level key.
  EXPECT_EQ(keys.size(), 13u);
  EXPECT_TRUE(j["camAnimName"].is_null());
  EXPECT_TRUE(j["camJointName"].is_null());
}

TEST_F(InfoSceneTest, PlaceholderBasePathBoxBecomesAStderrLine) {
  writeScene("scene.txt", "basepath C:\\put_your_Doom_directory_here\\base\nfullscreen 1\n");
  RunResult r = run({"--scene", "scene.txt"});
  ASSERT_EQ(r.status, 0);
  // The notice goes to standard error and leaves the status at 0, and the fullscreen line after
  // the base path is still read.
  EXPECT_EQ(r.err, "Don't forget to edit the basepath in scene.txt.\n");
  json j = json::parse(r.out);
  EXPECT_EQ(j["basePath"], "C:\\put_your_Doom_directory_here\\base\\");
  EXPECT_EQ(j["fullscreen"], 1);
}

TEST_F(InfoSceneTest, MissingSceneExitsWithOneAndLogsIt) {
  // The old text shows that the log is replaced and not appended to. The temporary stream closes
  // at the end of this statement, before the child starts.
  std::ofstream(work() / "debuglog.txt") << "previous run\n";
  RunResult r = run({"--scene", "absent.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  EXPECT_EQ(readFile(work() / "debuglog.txt"), "scene data file not found: absent.txt\n");
}

TEST_F(InfoSceneTest, FailureLinesGoToTheLog) {
  // Both counts fit in a signed 32-bit int, whose maximum is 2147483647. The run still ends with 0
  // and prints two empty arrays.
  writeScene("scene.txt", "numlights 2000000000\nnummodels 2000000000\nmodelname x\n");
  RunResult r = run({"--scene", "scene.txt"});
  ASSERT_EQ(r.status, 0);
  json j = json::parse(r.out);
  EXPECT_TRUE(j["lights"].empty());
  EXPECT_TRUE(j["models"].empty());
  EXPECT_EQ(readFile(work() / "debuglog.txt"),
            "couldn\xC2\xB4t allocate memory for lighs\nscene data initialization failed\n");
}

TEST_F(InfoSceneTest, NamesThatAreNotUtf8StillGiveValidJson) {
  // 0xE9 opens a three-byte UTF-8 sequence but a dot follows it, and 0xFF and 0xFE never occur in
  // UTF-8. Parsing would throw if such bytes reached the output; the expected name has U+FFFD in
  // their place.
  writeScene("scene.txt", "nummodels 1\nmodelname caf\xE9.md5mesh\ncamanim \xFF\xFE\n");
  RunResult r = run({"--scene", "scene.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  json j = json::parse(r.out);
  EXPECT_EQ(j["models"][0]["file"], "caf\xEF\xBF\xBD.md5mesh");
}

TEST_F(InfoSceneTest, UsageErrors) {
  writeScene("scene.txt", "");
  EXPECT_EQ(run({}).status, 2);
  // The scene file exists, so status 2 here comes from combining a model with --scene, not from a
  // missing file.
  EXPECT_EQ(run({"model.md5mesh", "--scene", "scene.txt"}).status, 2);
  EXPECT_EQ(run({"--scene"}).status, 2);
}

}  // namespace
