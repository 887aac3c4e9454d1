// dravik-render on the demo scene that dravik-demo writes.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "relative_scene.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct Png {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // top row first
  const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool readPng(const fs::path& path, Png& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

int run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Exit status and what the command wrote to standard error.
int runCapturingErrors(const std::string& command, std::string& errors) {
  errors.clear();
  FILE* pipe = popen((command + " 2>&1 >/dev/null").c_str(), "r");
  if (!pipe) return -1;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) errors.append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class DravikRenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = std::make_unique<dravik::test::ScratchDir>();
    scene = folder->path();
    ASSERT_EQ(run(std::string(DRAVIK_DEMO_EXE) + " " + quoted(scene)), 0);
  }
  static void TearDownTestSuite() { folder.reset(); }

  static int render(const std::string& args, const fs::path& out) {
    return run(std::string(DRAVIK_RENDER_EXE) + " --dir " + quoted(scene) + " " + args +
               " --out " + quoted(out));
  }

  static inline std::unique_ptr<dravik::test::ScratchDir> folder;  // one demo scene for the suite
  static inline fs::path scene;
};

// Background of the demo scene: (0.06, 0.07, 0.10).
bool isBackground(const unsigned char* p) {
  return std::abs(p[0] - 15) <= 12 && std::abs(p[1] - 18) <= 12 && std::abs(p[2] - 26) <= 12;
}

TEST_F(DravikRenderTest, DemoCharacterIsVisible) {
  fs::path out = scene / "frame.png";
  ASSERT_EQ(render("--size 320x240 --time 0.25 --frames 2", out), 0);
  Png png;
  ASSERT_TRUE(readPng(out, png));
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 240);

  // Above the horizon only the character can cover the background (the floor lies below the
  // camera's height, the text sits at the bottom, and the light markers are a few pixels).
  int covered = 0, teal = 0;
  for (int y = 0; y < png.height / 2; ++y)
    for (int x = 0; x < png.width; ++x) {
      const unsigned char* p = png.at(x, y);
      if (!isBackground(p)) ++covered;
      if (p[1] > p[0] + 25 && p[2] > p[0] + 25) ++teal;  // the character's body colour
    }
  EXPECT_GT(covered, 1000);
  EXPECT_GT(teal, 200);
  // The background is still there around it.
  EXPECT_TRUE(isBackground(png.at(10, 10)));
  EXPECT_TRUE(isBackground(png.at(310, 60)));
  // The floor fills the lower part.
  EXPECT_FALSE(isBackground(png.at(20, 180)));
}

TEST_F(DravikRenderTest, TimeMovesTheAnimation) {
  fs::path first = scene / "t0.png", second = scene / "t1.png";
  ASSERT_EQ(render("--size 160x120 --time 0", first), 0);
  ASSERT_EQ(render("--size 160x120 --time 0.25 --frames 3", second), 0);
  Png a, b;
  ASSERT_TRUE(readPng(first, a));
  ASSERT_TRUE(readPng(second, b));
  ASSERT_EQ(a.rgb.size(), b.rgb.size());
  int changed = 0;
  for (int y = 0; y < a.height / 2; ++y)  // above the horizon: the swinging limbs
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(a.at(x, y)[c] - b.at(x, y)[c]) > 20) {
          ++changed;
          break;
        }
  EXPECT_GT(changed, 20);
}

// Pixels that differ by more than a few levels, in the upper (character) and lower (floor)
// halves.
std::pair<int, int> changedPixels(const Png& a, const Png& b) {
  int upper = 0, lower = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(a.at(x, y)[c] - b.at(x, y)[c]) > 6) {
          ++(y < a.height / 2 ? upper : lower);
          break;
        }
  return {upper, lower};
}

// Each lighting and shadow path can be looked at from the command line.
TEST_F(DravikRenderTest, PathOptionsChangeThePicture) {
  fs::path reference = scene / "paths_default.png";
  ASSERT_EQ(render("--size 200x150", reference), 0);
  Png base;
  ASSERT_TRUE(readPng(reference, base));
  struct Case {
    const char* args;
    bool character, floor;  // where the picture must change
  } cases[] = {
      {"--shadows off", false, true},  // the character's shadow leaves the floor
      {"--shadows debug", false, true},
      {"--specular off", true, false},
      {"--max-texture-units 2", true, true},
      {"--disable-extension GL_ARB_texture_env_dot3", true, true},
      {"--disable-extension GL_EXT_stencil_two_side --disable-extension GL_ATI_separate_stencil",
       false, false},
  };
  for (const Case& c : cases) {
    fs::path out = scene / "paths_case.png";
    ASSERT_EQ(render(std::string("--size 200x150 ") + c.args, out), 0) << c.args;
    Png png;
    ASSERT_TRUE(readPng(out, png)) << c.args;
    auto [upper, lower] = changedPixels(base, png);
    if (c.character) EXPECT_GT(upper, 50) << c.args;
    if (c.floor) EXPECT_GT(lower, 50) << c.args;
    // Another way of counting the stencil gives the same shadows.
    if (!c.character && !c.floor) EXPECT_EQ(upper + lower, 0) << c.args;
  }
  fs::path out = scene / "paths_bad.png";
  EXPECT_NE(render("--shadows maybe", out), 0);
  EXPECT_NE(render("--specular 2", out), 0);
  EXPECT_NE(render("--max-texture-units -1", out), 0);
  EXPECT_NE(render("--light-path glsl", out), 0);
  EXPECT_FALSE(fs::exists(out));
}

int maxDifference(const Png& a, const Png& b) {
  int most = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a.at(x, y)[c] - b.at(x, y)[c]));
  return most;
}

// The shader path draws what the three-unit texture-environment path draws, within 2 levels per
// channel, on the demo scene (its three lights: a point light, one carried by the character and a
// cube-map light); the log names the path each run took.
TEST_F(DravikRenderTest, ShaderPathAgreesWithTheTextureEnvironment) {
  struct Case {
    const char* name;
    fs::path dir;
    const char* args;
  } cases[] = {
      {"demo", scene, ""},
      {"demo, shadows off", scene, "--shadows off"},
      {"demo, later in the animation", scene, "--time 1.3 --frames 2"},
      {"demo, highlights off", scene, "--specular off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Png byPath[3];
    const char* paths[3] = {"shader", "texenv", "vertex"};
    for (int p = 0; p < 3; ++p) {
      const fs::path out = c.dir / (std::string("light_path_") + paths[p] + ".png");
      ASSERT_EQ(run(std::string(DRAVIK_RENDER_EXE) + " --dir " + quoted(c.dir) + " " + c.args +
                    " --light-path " + paths[p] + " --out " + quoted(out)),
                0);
      ASSERT_TRUE(readPng(out, byPath[p]));
      const std::string log = dravik::test::readFile(c.dir / "debuglog.txt");
      EXPECT_NE(log.find(std::string("Light path: ") + paths[p] + "\n"), std::string::npos)
          << log;
    }
    const int most = maxDifference(byPath[0], byPath[1]);
    std::printf("[ shader vs texenv ] %-40s max difference %d\n", c.name, most);
    EXPECT_LE(most, 2);
    // The option does switch the path: per-vertex lighting looks different.
    EXPECT_GT(maxDifference(byPath[0], byPath[2]), 30);
  }

  // Without the shader extensions the best path left is the texture environment's.
  const fs::path shader = scene / "light_path_shader.png", narrowed = scene / "narrowed.png";
  ASSERT_EQ(render("", shader), 0);
  ASSERT_EQ(render("--disable-extension GL_ARB_shader_objects", narrowed), 0);
  EXPECT_NE(dravik::test::readFile(scene / "debuglog.txt").find("Light path: texenv\n"),
            std::string::npos);
  ASSERT_EQ(render("--light-path texenv", shader), 0);
  Png a, b;
  ASSERT_TRUE(readPng(shader, a));
  ASSERT_TRUE(readPng(narrowed, b));
  EXPECT_EQ(maxDifference(a, b), 0);
}

// The path and the options may come in any order, repeatable options included.
TEST_F(DravikRenderTest, PathAndOptionsInAnyOrder) {
  const std::string path = quoted(scene / "scene.txt");
  const std::string exe = DRAVIK_RENDER_EXE;
  const fs::path reference = scene / "order_reference.png";
  ASSERT_EQ(run(exe + " " + path + " --size 64x48 --out " + quoted(reference)), 0);
  Png base;
  ASSERT_TRUE(readPng(reference, base));
  const fs::path out = scene / "order_case.png";
  const std::string orders[] = {
      "--size 64x48 " + path + " --out " + quoted(out),
      "--out " + quoted(out) + " --size 64x48 " + path,
      "--disable-extension GL_EXT_stencil_two_side " + path + " --size 64x48 --out " + quoted(out),
      "--size=64x48 --out=" + quoted(out) + " " + path + " --time 0",
  };
  for (const std::string& arguments : orders) {
    SCOPED_TRACE(arguments);
    fs::remove(out);
    ASSERT_EQ(run(exe + " " + arguments), 0);
    Png png;
    ASSERT_TRUE(readPng(out, png));
    ASSERT_EQ(png.width, 64);
    ASSERT_EQ(png.height, 48);
    EXPECT_EQ(png.rgb, base.rgb);
  }
}

// A model opened by its path from elsewhere finds its textures: the base is the folder holding
// the models/ folder its material names, not the working folder.
TEST_F(DravikRenderTest, ModelByPathFindsItsTexturesFromAnyFolder) {
  const fs::path out = scene / "by_path.png";
  std::string errors;
  const std::string model = quoted(scene / "models/demo/dravling.md5mesh");
  for (const fs::path& from : {fs::path("/"), scene / "models/demo"}) {
    SCOPED_TRACE(from.string());
    fs::remove(out);
    ASSERT_EQ(runCapturingErrors("cd " + quoted(from) + " && " + DRAVIK_RENDER_EXE + " " + model +
                                     " --size 80x80 --out " + quoted(out),
                                 errors),
              0)
        << errors;
    EXPECT_EQ(errors.find("not found"), std::string::npos) << errors;
    Png png;
    ASSERT_TRUE(readPng(out, png));
    // The skin's colours, not the white of a mesh without textures: the middle of the body.
    const unsigned char* body = png.at(40, 36);
    EXPECT_FALSE(body[0] > 200 && body[1] > 200 && body[2] > 200)
        << int(body[0]) << " " << int(body[1]) << " " << int(body[2]);
    EXPECT_FALSE(isBackground(body));
  }
}

// Pure red, green or blue: the frame check's agreeing faces, the joints' axes.
int pureColourPixels(const Png& png, int channel) {
  int count = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      const unsigned char* p = png.at(x, y);
      bool pure = p[channel] > 200;
      for (int c = 0; c < 3; ++c)
        if (c != channel) pure = pure && p[c] < 40;
      if (pure) ++count;
    }
  return count;
}

// The debug views can be looked at from the command line.
TEST_F(DravikRenderTest, DebugViewOptionsChangeThePicture) {
  fs::path reference = scene / "views_default.png";
  ASSERT_EQ(render("--size 200x150", reference), 0);
  Png base;
  ASSERT_TRUE(readPng(reference, base));
  struct Case {
    const char* args;
    int minUpper, minLower;  // changed pixels at least, character and floor
    int green;               // at least this many pure green pixels (-1: none at all)
  } cases[] = {
      // No lit image, only the analyzer's colours.
      {"--mesh-mode analyzer", 500, 500, -1},
      {"--mesh-mode wireframe", 50, 50, -1},
      {"--mesh-mode normal", 0, 0, -1},
      // Every joint's axes, over everything.
      {"--skeleton", 20, 0, 1},
  };
  for (const Case& c : cases) {
    fs::path out = scene / "views_case.png";
    ASSERT_EQ(render(std::string("--size 200x150 ") + c.args, out), 0) << c.args;
    Png png;
    ASSERT_TRUE(readPng(out, png)) << c.args;
    auto [upper, lower] = changedPixels(base, png);
    EXPECT_GE(upper, c.minUpper) << c.args;
    EXPECT_GE(lower, c.minLower) << c.args;
    if (c.minUpper == 0 && c.minLower == 0) {
      EXPECT_EQ(upper + lower, 0) << c.args;
    }
    if (c.green < 0) {
      EXPECT_EQ(pureColourPixels(png, 1), 0) << c.args;
    } else {
      EXPECT_GE(pureColourPixels(png, 1), c.green) << c.args;
    }
  }
  fs::path out = scene / "views_bad.png";
  EXPECT_NE(render("--mesh-mode solid", out), 0);
  EXPECT_FALSE(fs::exists(out));
}

// The demo scene names no camera animation: the markers have nothing to show, and the skeleton
// switch they turn on highlights no joint.
TEST_F(DravikRenderTest, CameraMarkersWithoutCameraAnimationLeaveThePicture) {
  fs::path reference = scene / "markers_default.png", out = scene / "markers.png";
  ASSERT_EQ(render("--size 160x120", reference), 0);
  ASSERT_EQ(render("--size 160x120 --camera-markers", out), 0);
  Png a, b;
  ASSERT_TRUE(readPng(reference, a));
  ASSERT_TRUE(readPng(out, b));
  auto [upper, lower] = changedPixels(a, b);
  EXPECT_EQ(upper + lower, 0);
}

TEST_F(DravikRenderTest, BadArgumentsAndMissingFoldersFail) {
  fs::path out = scene / "bad.png";
  EXPECT_NE(render("--size 0x10", out), 0);
  EXPECT_NE(render("--size wide", out), 0);
  EXPECT_NE(run(std::string(DRAVIK_RENDER_EXE) + " --dir /nonexistent/dravik --out " + quoted(out)),
            0);
  EXPECT_FALSE(fs::exists(out));
}

// What cannot be opened ends with status 1 and says why, before anything is drawn.
TEST_F(DravikRenderTest, PathsThatCannotBeOpenedSayWhyWithStatusOne) {
  dravik::test::ScratchDir bad;
  fs::create_directories(bad.path() / "empty");
  bad.write("notes.doc", "x");
  bad.write("garbage.md5mesh", "not a mesh\n");
  bad.write("empty.glb", "");
  const fs::path out = bad.path() / "out.png";
  const fs::path root = bad.path();
  const std::pair<std::string, std::string> cases[] = {
      {quoted(root / "missing.obj"), "Cannot find"},
      {quoted(root / "empty"), "No scene.txt in the folder"},
      {"--dir " + quoted(root / "empty"), "No scene.txt in the folder"},
      {quoted(root / "notes.doc"), "unknown file type"},
      // Files that exist but cannot be drawn: the reader's reason, and no empty picture.
      {quoted(root / "garbage.md5mesh"),
       "Cannot read " + (root / "garbage.md5mesh").string() + ": it holds no mesh to show."},
      {quoted(root / "empty.glb"), "Cannot read " + (root / "empty.glb").string() + ": "},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    std::string errors;
    EXPECT_EQ(runCapturingErrors(std::string(DRAVIK_RENDER_EXE) + " " + args + " --out " +
                                     quoted(out),
                                 errors),
              1);
    EXPECT_NE(errors.find(message), std::string::npos) << errors;
    EXPECT_EQ(errors.find(".."), std::string::npos) << "a sentence ends twice: " << errors;
    EXPECT_FALSE(fs::exists(out));
  }
}

// The picture is the last frame's: with the same time for the last frame, one frame and
// several frames give the same picture.
TEST_F(DravikRenderTest, SavesTheLastFrame) {
  fs::path one = scene / "last1.png", three = scene / "last3.png", early = scene / "early.png";
  ASSERT_EQ(render("--size 160x120 --time 0.25 --frames 1", one), 0);
  ASSERT_EQ(render("--size 160x120 --time 0.75 --frames 3", three), 0);
  ASSERT_EQ(render("--size 160x120 --time 0 --frames 1", early), 0);
  Png a, b, c;
  ASSERT_TRUE(readPng(one, a));
  ASSERT_TRUE(readPng(three, b));
  ASSERT_TRUE(readPng(early, c));
  // Frames 1 to 3 of the second run are at 0.25, 0.5 and 0.75 s; its first frame is the
  // first run's picture, and it must not be the one saved.
  EXPECT_NE(a.rgb, c.rgb) << "the animation does not move between 0 and 0.25 s";
  fs::path last = scene / "last.png";
  ASSERT_EQ(render("--size 160x120 --time 0.75 --frames 1", last), 0);
  Png d;
  ASSERT_TRUE(readPng(last, d));
  EXPECT_EQ(b.rgb, d.rgb);
  EXPECT_NE(b.rgb, a.rgb);
}

TEST_F(DravikRenderTest, FrameCountOutsideItsRangeIsStatusTwo) {
  for (const char* frames : {"0", "-3", "100001"}) {
    SCOPED_TRACE(frames);
    fs::path out = scene / "frames.png";
    std::string errors;
    int status = runCapturingErrors(std::string(DRAVIK_RENDER_EXE) + " --dir " + quoted(scene) +
                                        " --frames " + frames + " --out " + quoted(out),
                                    errors);
    EXPECT_EQ(status, 2);
    EXPECT_NE(errors.find("--frames"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(out));
  }
  std::string errors;
  EXPECT_EQ(runCapturingErrors(std::string(DRAVIK_RENDER_EXE) + " --frames many", errors), 2);
  EXPECT_EQ(runCapturingErrors(std::string(DRAVIK_RENDER_EXE) + " --help", errors), 0);
}

// An output that cannot be written is found before anything is rendered: the viewer's start-up
// (which writes the debug log in the scene folder) never runs.
TEST_F(DravikRenderTest, UnwritableOutputFailsBeforeRendering) {
  fs::path log = scene / "debuglog.txt";
  fs::path folder = scene / "an_existing_folder";
  fs::create_directories(folder);
  fs::path existing = scene / "kept.png";
  {
    std::FILE* f = std::fopen(existing.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("old", f);
    std::fclose(f);
  }
  const fs::path cases[] = {scene / "no" / "such" / "folder" / "out.png", folder,
                            existing / "under_a_file.png"};
  for (const fs::path& out : cases) {
    SCOPED_TRACE(out.string());
    fs::remove(log);
    std::string errors;
    int status = runCapturingErrors(std::string(DRAVIK_RENDER_EXE) + " --dir " + quoted(scene) +
                                        " --out " + quoted(out),
                                    errors);
    EXPECT_EQ(status, 2);
    EXPECT_NE(errors.find("cannot write"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(log)) << "the render started";
  }
  EXPECT_FALSE(fs::exists(scene / "no"));
  // A writable existing file is replaced by the picture; the check itself leaves it alone.
  fs::remove(log);
  ASSERT_EQ(render("--size 32x24", existing), 0);
  Png png;
  ASSERT_TRUE(readPng(existing, png));
  EXPECT_EQ(png.width, 32);
  EXPECT_TRUE(fs::exists(log));
}

TEST_F(DravikRenderTest, NoGlContextIsReportedWithStatusOne) {
  fs::path out = scene / "nogl.png";
  int status = run("__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json " +
                   std::string(DRAVIK_RENDER_EXE) + " --dir " + quoted(scene) + " --out " +
                   quoted(out));
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace

namespace {

// dravik-demo takes its folder as its one argument; what looks like an option is never made into
// a folder of that name.
TEST(DravikDemo, OptionsAreNotTakenForTheFolder) {
  dravik::test::ScratchDir dir;
  const std::string inDir = "cd " + quoted(dir.path()) + " && " + DRAVIK_DEMO_EXE;
  EXPECT_EQ(run(inDir + " --help"), 0);
  EXPECT_EQ(run(inDir + " -h"), 0);
  EXPECT_EQ(run(inDir + " --halp"), 2);
  EXPECT_EQ(run(inDir), 2);
  EXPECT_EQ(run(inDir + " a b"), 2);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace

namespace {

// What the viewer says, in the log or a box (echoed to standard error), when a file the scene
// names is missing.
constexpr const char* kComplaints[] = {"couldn't find", "couldn\xC2\xB4t find", "cannot open",
                                       "not found"};

struct SceneRender {
  int status = -1;
  std::string errors;  // standard error: boxes and messages
  std::string log;     // the scene folder's debuglog.txt
};

// dravik-render started in `work` with `args`, writing shot.png there.
SceneRender renderFrom(const fs::path& work, const dravik::test::ScratchDir& scene,
                       const std::string& args) {
  SceneRender run;
  run.status = runCapturingErrors("cd " + quoted(work) + " && " + DRAVIK_RENDER_EXE + " " + args +
                                      " --size 64x48 --frames 2 --out shot.png",
                                  run.errors);
  run.log = scene.log();
  return run;
}

// A scene whose names are relative to its folder, drawn from another working folder, named by
// --dir or by its scene file: everything it names is found there, the log goes there, and the
// picture goes where --out says from the folder the program started in.
TEST(DravikRenderSceneFolder, RelativeNamesAreFoundInTheSceneFolder) {
  struct Case {
    const char* name;
    std::function<std::string(const fs::path&)> args;
  };
  const Case cases[] = {
      {"--dir", [](const fs::path& scene) { return "--dir " + quoted(scene); }},
      {"scene file", [](const fs::path& scene) { return quoted(scene / "scene.txt"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dravik::test::ScratchDir scene, work;
    dravik::test::writeRelativeScene(scene.path());
    const SceneRender run = renderFrom(work.path(), scene, c.args(scene.path()));
    ASSERT_EQ(run.status, 0) << run.errors;
    for (const char* complaint : kComplaints) {
      EXPECT_EQ(run.errors.find(complaint), std::string::npos) << run.errors;
      EXPECT_EQ(run.log.find(complaint), std::string::npos) << run.log;
    }
    // Names are logged as the scene writes them.
    EXPECT_NE(run.log.find("opening file: models/walker.md5mesh"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("base folder data:"), std::string::npos) << run.log;
    // The working folder gets the picture and nothing else.
    std::vector<std::string> inWork;
    for (const auto& entry : fs::directory_iterator(work.path()))
      inWork.push_back(entry.path().filename().string());
    EXPECT_EQ(inWork, std::vector<std::string>{"shot.png"});
    Png png;
    EXPECT_TRUE(readPng(work.path() / "shot.png", png));
  }
}

// The same scene with its files taken away: every one of them is missed, so the test above
// would see it.
TEST(DravikRenderSceneFolder, MissingFilesOfTheSceneAreReported) {
  dravik::test::ScratchDir scene, work;
  dravik::test::writeRelativeScene(scene.path());
  for (const char* file : {dravik::test::RelativeScene::kDiffuse,
                           dravik::test::RelativeScene::kAnimationOnDisk,
                           dravik::test::RelativeScene::kCameraAnimation, "data/normal_up.tga"})
    ASSERT_TRUE(fs::remove(scene.path() / file)) << file;
  const SceneRender run = renderFrom(work.path(), scene, "--dir " + quoted(scene.path()));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find("couldn't find cubemap texture"), std::string::npos) << run.errors;
  for (const std::string line : {"couldn't find texture models/walker_skin",
                                 "couldn\xC2\xB4t find animation file base/anims/walk.md5anim",
                                 "couldn\xC2\xB4t find animation file cams/fly.md5anim"})
    EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
}

}  // namespace
