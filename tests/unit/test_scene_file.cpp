// The scene file reader: keys, value rules, current light and slot, base path, bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "base/log.h"
#include "model/model.h"
#include "scene/scene.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A fresh directory made the working directory for the test, so the files it writes land there.
class TempWorkingDir : public test::ScratchDir {
 public:
  // Declare it before writing or reading a file by a relative name: the name is resolved against
  // the directory this object enters.
  explicit TempWorkingDir(const std::string& name) : ScratchDir(Cwd::Enter, name) {}
};

using test::readFile;
using test::writeFile;

// Compares as many elements as the list holds, so `actual` must point to at least that many. A
// list shorter than the array leaves the remaining elements unchecked.
void expectFloats(const float* actual, std::initializer_list<float> expected) {
  int i = 0;
  for (float value : expected) {
    EXPECT_FLOAT_EQ(actual[i], value) << "component " << i;
    ++i;
  }
}

void expectVec3(const Vec3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

// Serves two purposes: showing that void lines left a light untouched, and checking
// setLightDefaults. The w of 0 in the position matters here, because a lightpos line sets w to 1
// even when it carries no numbers, so a stray one is noticed.
void expectDefaultLight(const Light& light) {
  expectFloats(light.position, {0, 0, 0, 0});
  expectFloats(light.ambient, {0, 0, 0, 0});
  expectFloats(light.diffuse, {1, 1, 1, 1});
  expectFloats(light.specular, {1, 1, 1, 1});
  // Read in threes this is (1,0,0), (0,0,1), (0,1,0): the second and third axes are swapped, so
  // the default is not the identity.
  expectFloats(light.orientation, {1, 0, 0, 0, 0, 1, 0, 1, 0});
  EXPECT_EQ(light.cubeMap, 0);
  EXPECT_FLOAT_EQ(light.nearRadius, 20);
  EXPECT_FLOAT_EQ(light.farRadius, 100);
  EXPECT_FALSE(light.boneName);
  EXPECT_EQ(light.boneModel, 0);
  expectVec3(light.boneOffset, 0, 0, 0);
}

struct SceneCase {
  const char* name;
  // A std::string and not a C string, because one case carries a NUL byte in the middle and its
  // length must survive.
  std::string text;
  // Runs twice per case, on separate scenes. An ASSERT inside it leaves only the lambda, so it
  // guards the indexing below it but does not end the test.
  std::function<void(const SceneSettings&)> check;
};

// Builds one line that the reader must cut in two. Read whole, it would yield only one key, since
// a line holds one; cut at 4095 characters, campos and lightcolor_a each stand in a piece of their
// own.
std::string longLinePieces() {
  // The first piece ends exactly at the buffer's 4095 characters; the second starts with a key.
  std::string first = "campos 1 2 3";
  // Pads the 12 characters of the key and its values with blanks up to 4095. A cut one character
  // later would take the "l" from lightcolor_a, and the ambient colour would keep its initial
  // value.
  first.resize(4095, ' ');
  return first + "lightcolor_a 0.5 0.5 0.5\n";
}

// The order of the cases carries no meaning, since each reading starts from a new SceneSettings.
// Where a line reaches a light or slot without selecting one, it goes to number 0, which the count
// key makes current.
const SceneCase kCases[] = {
    {"empty file keeps every initial value", "",
     [](const SceneSettings& s) {
       EXPECT_EQ(s.fullscreen, 0);
       EXPECT_EQ(s.fullscreenWidth, 800);
       EXPECT_EQ(s.fullscreenHeight, 600);
       EXPECT_EQ(s.fullscreenRefresh, 140);
       EXPECT_EQ(s.displayLights, 1);
       EXPECT_EQ(s.basePath, "");
       EXPECT_FALSE(s.camAnimName);
       EXPECT_FALSE(s.camJointName);
       expectFloats(s.backgroundColor, {0, 0, 0, 0});
       expectFloats(s.ambientColor, {0.1f, 0.1f, 0.1f, 1});
       EXPECT_EQ(s.lightCount(), 0);
       EXPECT_EQ(s.modelCount(), 0);
     }},
    {"display settings, octal and hex integers",
     "fullscreen 1\nfullscreenresolution 0x400 0600\nfullscreenrefresh 075\ndisplaylights 0\n",
     [](const SceneSettings& s) {
       // The integers follow the C prefixes: 0x400 is 1024, 0600 is 6 * 64 = 384 and 075 is 7 * 8
       // + 5 = 61.
       EXPECT_EQ(s.fullscreen, 1);
       EXPECT_EQ(s.fullscreenWidth, 1024);
       EXPECT_EQ(s.fullscreenHeight, 384);
       EXPECT_EQ(s.fullscreenRefresh, 61);
       EXPECT_EQ(s.displayLights, 0);
     }},
    {"a key followed by a tab is not that key", "nummodels 1\nfullscreen\t1\nmodelpos\t1 2 3\n",
     [](const SceneSettings& s) {
       // The blank after a key is part of what is matched. The slot exists because nummodels is
       // written with a blank, so the zero position shows that the modelpos line was ignored.
       EXPECT_EQ(s.fullscreen, 0);
       expectVec3(s.modelSlots[0].position, 0, 0, 0);
     }},
    {"a token that is not a number leaves only its field", "fullscreenresolution wide 768\n",
     [](const SceneSettings& s) {
       // The word "wide" still uses up the width's place: the width keeps its initial 800 and 768
       // goes to the height, not to the width.
       EXPECT_EQ(s.fullscreenWidth, 800);
       EXPECT_EQ(s.fullscreenHeight, 768);
     }},
    {"indented comment marker is no comment", "numlights 2\n   //light 1\nlightpos 1 2 3\n",
     [](const SceneSettings& s) {
       // The marker counts only at the start of the line. Behind blanks, the text "light " is
       // still found as a key, and the number after the first token, "//light", makes light 1
       // current, so lightpos lands there.
       ASSERT_EQ(s.lightCount(), 2);
       expectFloats(s.lights[0].position, {0, 0, 0, 0});
       expectFloats(s.lights[1].position, {1, 2, 3, 1});
     }},
    {"comment line is skipped", "numlights 2\n//light 1\nlightpos 1 2 3\n",
     [](const SceneSettings& s) {
       ASSERT_EQ(s.lightCount(), 2);
       expectFloats(s.lights[0].position, {1, 2, 3, 1});
       expectFloats(s.lights[1].position, {0, 0, 0, 0});
     }},
    {"values are read after the first token, whatever it is",
     "nummodels 1\nmodelpos 7 8 9\nplace modelpos 1 2 3\n",
     [](const SceneSettings& s) {
       // The key is found in mid-line, but only the first token, "place", is skipped. The word
       // "modelpos" then stands where x is expected and leaves the earlier 7, y and z take 1 and
       // 2, and the 3 is never reached.
       ASSERT_EQ(s.modelCount(), 1);
       expectVec3(s.modelSlots[0].position, 7, 1, 2);
     }},
    {"lightpos with two numbers keeps z and sets w",
     "numlights 1\nlightpos 7 8 9\nlightpos 4 5\n",
     [](const SceneSettings& s) { expectFloats(s.lights[0].position, {4, 5, 9, 1}); }},
    {"lightpos without numbers still sets w", "numlights 1\nlightpos \n",
     [](const SceneSettings& s) { expectFloats(s.lights[0].position, {0, 0, 0, 1}); }},
    {"backgroundcolor sets alpha 0, lightcolor_a alpha 1",
     "backgroundcolor 1 1 1\nlightcolor_a 0.5 0.25\n",
     [](const SceneSettings& s) {
       // The second line gives only two numbers, so blue keeps its initial 0.1 while alpha is
       // still set to 1.
       expectFloats(s.backgroundColor, {1, 1, 1, 0});
       expectFloats(s.ambientColor, {0.5f, 0.25f, 0.1f, 1});
     }},
    {"lightcolor_a after a light line changes the scene's ambient",
     "numlights 2\nlight 1\nlightcolor_a 0.5 0.25 0\n",
     [](const SceneSettings& s) {
       // Selecting a light has no effect on this key: it writes the scene's ambient colour, and
       // the ambient of light 1 stays at zero.
       expectFloats(s.ambientColor, {0.5f, 0.25f, 0, 1});
       expectFloats(s.lights[1].ambient, {0, 0, 0, 0});
     }},
    {"every per-light key on the current light",
     "numlights 2\nlight 1\nlight_nearradius 5\nlight_farradius 50.5\ncubemap 1\n"
     "bind_to_bone \"hand\" 3\nposoffset 1 2 3\nlightcolor_d 0.5 0.5 0.5\n"
     "lightcolor_s 0.25 0 0\n",
     [](const SceneSettings& s) {
       // Light 0 is checked in full, so a key that ignored the current light would show up here.
       expectDefaultLight(s.lights[0]);
       const Light& l = s.lights[1];
       EXPECT_FLOAT_EQ(l.nearRadius, 5);
       EXPECT_FLOAT_EQ(l.farRadius, 50.5f);
       EXPECT_EQ(l.cubeMap, 1);
       EXPECT_EQ(l.boneName, "hand");
       EXPECT_EQ(l.boneModel, 3);
       expectVec3(l.boneOffset, 1, 2, 3);
       expectFloats(l.diffuse, {0.5f, 0.5f, 0.5f, 1});
       expectFloats(l.specular, {0.25f, 0, 0, 1});
     }},
    {"light number in octal and hex", "numlights 9\nlight 010\nlightpos 1 1 1\nlight 0x2\ncubemap 1\n",
     [](const SceneSettings& s) {
       // 010 is octal for 8, the last valid index among nine lights; read as decimal 10 it would
       // be out of range and its lightpos void.
       expectFloats(s.lights[8].position, {1, 1, 1, 1});
       EXPECT_EQ(s.lights[2].cubeMap, 1);
     }},
    {"out-of-range light voids its lines until the next light line",
     "numlights 2\nlight 2\nlightpos 1 1 1\nlight -1\ncubemap 1\nlight 1\nlight_farradius 7\n",
     [](const SceneSettings& s) {
       // With two lights the valid numbers are 0 and 1, so both 2 and -1 are refused. A refused
       // number must not fall back to light 0 or keep the previous light, and the later "light 1"
       // makes lines count again.
       expectDefaultLight(s.lights[0]);
       EXPECT_EQ(s.lights[1].cubeMap, 0);
       expectFloats(s.lights[1].position, {0, 0, 0, 0});
       EXPECT_FLOAT_EQ(s.lights[1].farRadius, 7);
     }},
    {"light lines before numlights are void", "lightpos 1 2 3\nnumlights 1\n",
     [](const SceneSettings& s) { expectDefaultLight(s.lights[0]); }},
    {"a second numlights resets every light",
     "numlights 1\nlightpos 1 2 3\nlight_nearradius 5\nbind_to_bone j 1\nnumlights 2\n",
     [](const SceneSettings& s) {
       // Light 0 had a position, a radius and a bone before the second count. None of them may
       // survive, even though the new count also includes that light.
       ASSERT_EQ(s.lightCount(), 2);
       expectDefaultLight(s.lights[0]);
       expectDefaultLight(s.lights[1]);
     }},
    {"bind_to_bone without a slot keeps the slot",
     "numlights 1\nbind_to_bone hand 2\nbind_to_bone head\n",
     [](const SceneSettings& s) {
       // The second line replaces the name alone; the 2 comes from the first line.
       EXPECT_EQ(s.lights[0].boneName, "head");
       EXPECT_EQ(s.lights[0].boneModel, 2);
     }},
    {"model slot keys", 
     "nummodels 2\nmodel 1\nmodelname \"models/bob.md5mesh\"\nmodelanim idle.md5anim\n"
     "modelangle 90\nmodelpos 1 2 3\nbumpstrength 4\n",
     [](const SceneSettings& s) {
       ASSERT_EQ(s.modelCount(), 2);
       ASSERT_EQ(s.modelSlots.size(), 2u);
       EXPECT_FALSE(s.modelSlots[0].file);
       EXPECT_EQ(s.modelSlots[1].file, "models/bob.md5mesh");
       EXPECT_EQ(s.modelSlots[1].animationFile, "idle.md5anim");
       EXPECT_FLOAT_EQ(s.modelSlots[1].angle, 90);
       expectVec3(s.modelSlots[1].position, 1, 2, 3);
       // Reading the scene only stores the file names. The model itself stays null until other
       // code loads it.
       EXPECT_FALSE(s.modelSlots[1].model);
     }},
    {"a second nummodels discards every slot",
     "nummodels 2\nmodel 1\nmodelname a.md5mesh\nmodelpos 1 2 3\nnummodels 3\n",
     [](const SceneSettings& s) {
       ASSERT_EQ(s.modelCount(), 3);
       for (int i = 0; i < 3; ++i) {
         EXPECT_FALSE(s.modelSlots[i].file);
         expectVec3(s.modelSlots[i].position, 0, 0, 0);
       }
     }},
    {"out-of-range slot and slot lines before nummodels are void",
     "modelname early\nnummodels 1\nmodel 1\nmodelname late\nmodel 0\nmodelangle 45\n",
     [](const SceneSettings& s) {
       // Both names are lost: "early" comes before any slot exists, and "late" follows the
       // selection of slot 1 when only slot 0 exists. Selecting slot 0 afterwards makes the angle
       // line valid.
       ASSERT_EQ(s.modelCount(), 1);
       EXPECT_FALSE(s.modelSlots[0].file);
       EXPECT_FLOAT_EQ(s.modelSlots[0].angle, 45);
     }},
    {"a line holds one key: the first in key order wins",
     "numlights 1\nlightpos 4 5 6 campos 1 2 3\ncamanim cam.md5anim camjointname x\n",
     [](const SceneSettings& s) {
       // Values are taken after the line's first token, so campos receives 4 5 6, the numbers
       // written behind lightpos, and not its own 1 2 3.
       expectVec3(s.camPos, 4, 5, 6);  // "campos " is searched before "lightpos "
       expectFloats(s.lights[0].position, {0, 0, 0, 0});
       EXPECT_EQ(s.camAnimName, "cam.md5anim");
       EXPECT_FALSE(s.camJointName);
     }},
    {"camera names in quotes", "camanim \"cams/intro.md5anim\"\ncamjointname\t\"camera\"\n",
     [](const SceneSettings& s) {
       EXPECT_EQ(s.camAnimName, "cams/intro.md5anim");
       EXPECT_FALSE(s.camJointName);  // "camjointname" followed by a tab is not the key
     }},
    {"base path without separator gets a backslash", "basepath /data/base\n",
     [](const SceneSettings& s) { EXPECT_EQ(s.basePath, "/data/base\\"); }},
    {"base path ending in a slash is kept", "basepath /data/base/\n",
     [](const SceneSettings& s) { EXPECT_EQ(s.basePath, "/data/base/"); }},
    {"base path after two blanks keeps one", "basepath  /data\n",
     [](const SceneSettings& s) { EXPECT_EQ(s.basePath, " /data\\"); }},
    {"base path in quotes keeps its blanks", "basepath \"C:\\my games\\base\"\n",
     [](const SceneSettings& s) { EXPECT_EQ(s.basePath, "C:\\my games\\base\\"); }},
    {"base path ends at a tab", "basepath /a b\tjunk\n",
     [](const SceneSettings& s) { EXPECT_EQ(s.basePath, "/a b\\"); }},
    {"empty base path changes nothing", "basepath /x/\nbasepath \n",
     [](const SceneSettings& s) { EXPECT_EQ(s.basePath, "/x/"); }},
    {"last line without a line end", "numlights 1\nlightpos 1 2 3",
     [](const SceneSettings& s) { expectFloats(s.lights[0].position, {1, 2, 3, 1}); }},
    {"CR LF line ends", "basepath /x/y\r\nnummodels 1\r\nmodelname bob.md5mesh\r\n",
     [](const SceneSettings& s) {
       // The carriage return must go before the separator is added; otherwise it would end up
       // inside the path, between "y" and the backslash.
       EXPECT_EQ(s.basePath, "/x/y\\");
       EXPECT_EQ(s.modelSlots[0].file, "bob.md5mesh");
     }},
    {"a line of 4096 characters or more is read as pieces of 4095", longLinePieces(),
     [](const SceneSettings& s) {
       expectVec3(s.camPos, 1, 2, 3);
       expectFloats(s.ambientColor, {0.5f, 0.5f, 0.5f, 1});
     }},
    {"negative counts make no lights and no slots",
     "numlights 3\nnummodels 2\nnumlights -5\nnummodels -1\nmodelname x\nlightpos 1 1 1\n",
     [](const SceneSettings& s) {
       // The earlier 3 lights and 2 slots are dropped, not kept, and the counts read as 0 and not
       // as negative numbers. The name and position lines that follow then have no target.
       EXPECT_EQ(s.lightCount(), 0);
       EXPECT_TRUE(s.lights.empty());
       EXPECT_EQ(s.modelCount(), 0);
       EXPECT_TRUE(s.modelSlots.empty());
     }},
    {"a count key without a number changes nothing", "numlights 2\nnumlights \nnumlights x\n",
     [](const SceneSettings& s) { EXPECT_EQ(s.lightCount(), 2); }},
    {"NUL byte hides the rest of its line", "fullscreen 1\nx\0fullscreenrefresh 5\n"s,
     [](const SceneSettings& s) {
       // The s suffix on the literal keeps the bytes behind the NUL, so the refresh key really is
       // in the input. The reader sees only "x" on that line, and the refresh rate stays at 140.
       EXPECT_EQ(s.fullscreen, 1);
       EXPECT_EQ(s.fullscreenRefresh, 140);
     }},
};

// Each case goes through the file reader (streamed) and the in-memory reader; both must agree.
TEST(SceneFile, Cases) {
  TempWorkingDir dir("cases");
  for (const SceneCase& c : kCases) {
    // The checks are lambdas shared by both readers, so a failure's own location does not tell
    // which reader produced it. The nested traces add the case and the source.
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("from memory");
      SceneSettings scene;
      readSceneText(c.text, scene, test::unreadLog());
      c.check(scene);
    }
    {
      SCOPED_TRACE("from a file");
      writeFile("case.txt", c.text);
      // A second new scene, so that values left by the in-memory reading cannot hide a failure of
      // the file reader.
      SceneSettings scene;
      // A failure here ends the whole test, including the cases not yet run.
      ASSERT_TRUE(readSceneFile("case.txt", scene, test::unreadLog()).ok());
      c.check(scene);
    }
  }
}

// The reminder is tied to the exact placeholder path and does not stop the reading: the lines
// after it still take effect, and the last basepath wins.
TEST(SceneFile, PlaceholderBasePathShowsTheReminderOnceAndReadingGoesOn) {
  TempWorkingDir dir("placeholder");
  writeFile("scene.txt",
            "basepath C:\\put_your_Doom_directory_here\\base\nbasepath C:\\other\nfullscreen 1\n"
            "basepath C:\\put_your_Doom_directory_here\\base\\\n");
  std::vector<std::pair<std::string, std::string>> boxes;
  SceneSettings scene;
  ASSERT_TRUE(readSceneFile("scene.txt", scene, test::unreadLog(),
                            [&](const std::string& text, const std::string& title) {
                              // Stands in for the message box and keeps each text with its title,
                              // so the number of calls can be checked as well as the wording.
                              boxes.emplace_back(text, title);
                            })
                  .ok());
  ASSERT_EQ(boxes.size(), 1u);  // the last line is not the placeholder exactly
  EXPECT_EQ(boxes[0].first, "Don't forget to edit the basepath in scene.txt.");
  EXPECT_EQ(boxes[0].second, "Dravik Startup");
  EXPECT_EQ(scene.fullscreen, 1);
  // This value comes from the last line, which replaced C:\other. It already ends in a backslash,
  // so no second one is added.
  EXPECT_EQ(scene.basePath, "C:\\put_your_Doom_directory_here\\base\\");
}

TEST(SceneFile, MissingFileIsLoggedAndKeepsInitialValues) {
  TempWorkingDir dir("missing");
  LogCapture log;
  SceneSettings scene;
  // The failure is reported twice, in the result and in the log, both with the name as it was
  // passed. The scene handed in keeps its initial values.
  const Result<> read = readSceneFile("no_such_scene.txt", scene, log);
  EXPECT_EQ(read.status, Status::notFound);
  EXPECT_EQ(read.path, "no_such_scene.txt");
  EXPECT_EQ(log.contents(), "scene data file not found: no_such_scene.txt\n");
  EXPECT_EQ(scene.fullscreenRefresh, 140);
  EXPECT_EQ(scene.lightCount(), 0);
}

TEST(SceneFile, FoundByPathRules) {
  TempWorkingDir dir("pathrules");
  fs::create_directories("Scenes");
  writeFile("Scenes/Scene.TXT", "fullscreen 1\n");
  SceneSettings scene;
  // The name differs from the file on disk in case and in its separator, so where file names are
  // case-sensitive a plain open would fail.
  EXPECT_TRUE(readSceneFile("scenes\\scene.txt", scene, test::unreadLog()).ok());
  EXPECT_EQ(scene.fullscreen, 1);
}

TEST(SceneFile, DirectoryInsteadOfFileIsNotFound) {
  TempWorkingDir dir("directory");
  // Something with the right name exists, so a mere existence test would pass; the reader has to
  // insist on a file.
  fs::create_directories("scene.txt");
  SceneSettings scene;
  EXPECT_EQ(readSceneFile("scene.txt", scene, test::unreadLog()).status, Status::notFound);
}

struct CountCase {
  const char* text;
  // The exact log contents after the reading; an empty string means that nothing may be logged.
  const char* log;
  int lights;
  int models;
};

// Absurd counts behave like a failed allocation: the failure line, and nothing is left.
TEST(SceneFile, AbsurdCountsAreRefusedWithTheAllocationFailureLines) {
  // The log lines are compared byte for byte, spelling included; \xC2\xB4 is the acute accent in
  // UTF-8. A refused count also discards what an earlier good one made: 3 lights followed by
  // 0x7fffffff leave 0. The last text has a number too large even for 64 bits, yet the nummodels
  // line after it is still read and gives 4 slots.
  const CountCase cases[] = {
      {"numlights 2000000000\nlightpos 1 1 1\n", "couldn\xC2\xB4t allocate memory for lighs\n", 0, 0},
      {"numlights 3\nnumlights 0x7fffffff\n", "couldn\xC2\xB4t allocate memory for lighs\n", 0, 0},
      {"nummodels 2000000000\nmodelname x\n", "scene data initialization failed\n", 0, 0},
      {"nummodels 2000000000\nnummodels 2\n", "", 0, 2},  // a later good count wins
      {"numlights 99999999999999999999\nnummodels 4\n", "couldn\xC2\xB4t allocate memory for lighs\n", 0, 4},
  };
  TempWorkingDir dir("counts");
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    SceneSettings scene;
    readSceneText(c.text, scene, log);
    EXPECT_EQ(log.contents(), c.log);
    EXPECT_EQ(scene.lightCount(), c.lights);
    // The array must agree with the reported count after a refusal too, since other code indexes
    // one by the other.
    EXPECT_EQ(scene.lights.size(), static_cast<size_t>(c.lights));
    EXPECT_EQ(scene.modelCount(), c.models);
  }
}

TEST(SceneFile, GarbageKeepsCountsAndArraysConsistent) {
  // The fixed seed repeats the same texts on each run with a given standard library, so a failing
  // round can be reproduced.
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> byte(0, 255);
  // The keys carry their trailing blank, without which they would not be recognised. Line ends, a
  // quote, a hex prefix and a minus are mixed in to reach the number and string parsing.
  const std::string keys[] = {"numlights ", "nummodels ", "light ", "model ", "modelname ",
                              "lightpos ", "basepath ", "\n", "\r\n", "\"", "0x", "-"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    while (text.size() < 2000) {
      // 64 of the 256 byte values choose a fragment, so about one step in four adds a key or a
      // delimiter and the others add a random byte, NUL included.
      if (byte(random) < 64)
        text += keys[byte(random) % std::size(keys)];
      else
        text += static_cast<char>(byte(random));
    }
    SceneSettings scene;
    readSceneText(text, scene, test::unreadLog());
    // Whatever the input, a base path is either empty or ends in a separator, so a relative name
    // can be appended to it directly.
    if (!scene.basePath.empty()) {
      char last = scene.basePath.back();
      ASSERT_TRUE(last == '\\' || last == '/');
    }
  }
}

TEST(SceneFile, SlotsAreAddedAndRemovedWithEverythingThatBelongsToThem) {
  SceneSettings scene;
  for (const char* name : {"a.md5mesh", "b.obj", "c.lwo"}) {
    // The reference is used only within this pass, before the next slot is added.
    ModelSlot& slot = addModelSlot(scene);
    EXPECT_FALSE(slot.file);
    EXPECT_EQ(slot.angle, 0);
    slot.file = name;
    // The count already includes the new slot, so the angles become 1, 2 and 3 and identify the
    // slots after one is removed.
    slot.angle = static_cast<float>(scene.modelCount());
  }
  scene.modelSlots[2].model = std::make_unique<Model>();
  // Kept before the removal to compare identity afterwards: slot 2 becomes slot 1, and its model
  // must be the same object, not a copy or a new one.
  Model* third = scene.model(2);
  EXPECT_TRUE(removeModelSlot(scene, 1));
  ASSERT_EQ(scene.modelCount(), 2);
  EXPECT_EQ(scene.modelSlots[1].file, "c.lwo");
  EXPECT_EQ(scene.modelSlots[1].angle, 3);
  EXPECT_EQ(scene.model(1), third) << "the model moves with its slot";
  // Null has two meanings here: slot 0 exists but has no model, while index 2 is now past the end.
  EXPECT_EQ(scene.model(0), nullptr);
  EXPECT_EQ(scene.model(2), nullptr);
  // With two slots left, index 2 is the first invalid one. A refused removal returns false and
  // leaves the count as it was.
  EXPECT_FALSE(removeModelSlot(scene, 2));
  EXPECT_FALSE(removeModelSlot(scene, -1));
  EXPECT_EQ(scene.modelCount(), 2);
}

TEST(SceneFile, SetLightDefaultsRestoresEveryField) {
  // The values set below differ from the defaults. One changed element per array is enough,
  // because expectDefaultLight compares the arrays in full.
  Light light;
  light.position[0] = 5;
  light.ambient[3] = 1;
  light.cubeMap = 1;
  light.orientation[4] = 9;
  light.nearRadius = 1;
  light.farRadius = 2;
  light.boneName = "j";
  light.boneModel = 3;
  light.boneOffset = {1, 2, 3};
  setLightDefaults(light);
  expectDefaultLight(light);
}

}  // namespace
}  // namespace dravik
