// Every file the program reads is read under one rule: regular files only, never more than the
// file's size, and a log line for a name that exists but is no regular file. Devices and pipes
// would otherwise stream without end (or block on opening).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "anim/animation_reader.h"
#include "base/paths.h"
#include "model/model.h"
#include "model/tga.h"
#include "scene/scene.h"
#include "static_reader_fixture.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

class ReadingRuleTest : public test::StaticReaderTest {
 protected:
  // A name under the test's folder that links to /dev/zero.
  std::string zeroLink(const std::string& name) {
    const fs::path link = dir_ / name;
    fs::create_directories(link.parent_path());
    fs::create_symlink("/dev/zero", link);
    return link.string();
  }
  // A named pipe nobody writes to: opening it for reading would wait for ever.
  std::string pipe(const std::string& name) {
    const std::string p = path(name);
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
    return p;
  }
};

TEST_F(ReadingRuleTest, EveryReaderRefusesDevicesAndPipesWithALogLine) {
  struct Case {
    const char* name;
    bool pipe;
    std::function<bool(const std::string&)> read;  // true when something was read
  } cases[] = {
      {"scene.txt", false,
       [this](const std::string& p) {
         SceneSettings scene;
         return readSceneFile(p, scene, logged_).ok();
       }},
      {"pipe_scene.txt", true,
       [this](const std::string& p) {
         SceneSettings scene;
         return readSceneFile(p, scene, logged_).ok();
       }},
      {"model.obj", false, [this](const std::string& p) { return Model(env_).readFile(p.c_str()).ok(); }},
      {"model.ase", false, [this](const std::string& p) { return Model(env_).readFile(p.c_str()).ok(); }},
      {"model.lwo", true, [this](const std::string& p) { return Model(env_).readFile(p.c_str()).ok(); }},
      {"model.md5mesh", false,
       [this](const std::string& p) { return Model(env_).readFile(p.c_str()).ok(); }},
      {"walk.md5anim", false, [this](const std::string& p) { Model m(env_); return loadAnimation(m, p.c_str()).ok(); }},
      {"pipe.md5anim", true, [this](const std::string& p) { Model m(env_); return loadAnimation(m, p.c_str()).ok(); }},
      {"skin.tga", false,
       [this](const std::string& p) {
         TgaImage image;
         return readTga(p, image, logged_).ok();
       }},
      {"whole.bin", true,
       [this](const std::string& p) {
         std::string contents;
         return readWholeFile(p, contents, logged_);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.pipe ? pipe(c.name) : zeroLink(c.name);
    EXPECT_FALSE(c.read(file));
    EXPECT_NE(log().find("not a regular file, not read: " + path(c.name) + "\n"), std::string::npos)
        << log();
  }
}

TEST_F(ReadingRuleTest, MaterialLibraryOnADeviceIsNotOpened) {
  zeroLink("model.mtl");
  Model model(env_);
  model.readObj(write("model.obj", "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                   "usemtl skin\nf 1 2 3\n")
                    .c_str());
  ASSERT_EQ(model.meshCount(), 1);
  EXPECT_EQ(model.meshes[0].triangleCount(), 1);
  EXPECT_NE(log().find("couldn\xC2\xB4t open material library for this obj-file: "),
            std::string::npos);
}

TEST_F(ReadingRuleTest, ResultsSayWhatWasReadOrWhyNot) {
  Model missing(env_);
  const Result<> none = missing.readFile(path("absent.obj").c_str());
  EXPECT_EQ(none.status, Status::notFound);
  EXPECT_FALSE(none.message.empty());

  Model lwo(env_);
  const Result<> wrong = lwo.readFile(write("model.lwo", "not an LWO file").c_str());
  EXPECT_EQ(wrong.status, Status::badFormat);

  ModelEnvironment env;
  env.basePath = path("game/");
  const std::string found =
      write("game/m/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  Model model(env);
  const Result<> read = model.readFile("elsewhere/base/m/tri.obj");
  EXPECT_EQ(read.status, Status::ok);
  EXPECT_EQ(read.path, found);  // read under the base path
  EXPECT_EQ(model.meshCount(), 1);
}

}  // namespace
}  // namespace dravik
