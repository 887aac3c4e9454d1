// dravik-thumbnailer as a file manager runs it: a picture of each kind of model, framed and lit
// on a transparent background, with the thumbnail's text chunks; no picture (and OUTPUT left as
// it was) for a file it cannot read, a damaged one, or when its time runs out.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"
#include "test_paths.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

// What the last run wrote to standard error, for the failure messages.
std::string lastErrors;

// One run of the thumbnailer with these arguments (no shell in between); the exit status, or -1.
// Its time limit is lifted unless the test sets one: a slow machine or a sanitizer build is no
// fault.
int runOnce(const std::vector<std::string>& args) {
  const fs::path errors =
      fs::temp_directory_path() / ("dravik-thumbnailer-test-" + std::to_string(getpid()) + ".err");
  std::vector<char*> argv{const_cast<char*>(DRAVIK_THUMBNAILER_EXE)};
  static const std::string kTimeout = "--timeout", kNoLimit = "3600";
  if (!args.empty() && std::find(args.begin(), args.end(), kTimeout) == args.end()) {
    argv.push_back(const_cast<char*>(kTimeout.c_str()));
    argv.push_back(const_cast<char*>(kNoLimit.c_str()));
  }
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (!std::freopen(errors.c_str(), "w", stderr)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  const bool waited = child > 0 && waitpid(child, &status, 0) == child;
  lastErrors = readFile(errors);
  fs::remove(errors);
  if (!waited) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the thumbnailer. In a sanitizer build LeakSanitizer's own thread tracer now and then trips
// over the dynamic TLS of the GL libraries and ends the process with a fatal error of its own,
// not a report about the program: such a run is made again. A leak report is not.
int thumbnail(const std::vector<std::string>& args) {
  int status = runOnce(args);
  for (int again = 0; again < 2; ++again) {
    if (lastErrors.find("LeakSanitizer has encountered a fatal error") == std::string::npos) break;
    status = runOnce(args);
  }
  return status;
}

struct Picture {
  int width = 0, height = 0;
  int colorType = -1;
  std::vector<unsigned char> rgba;  // top row first
  std::map<std::string, std::string> texts;

  const unsigned char* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

bool readPicture(const fs::path& file, Picture& picture) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::fclose(in);
    return false;
  }
  png_init_io(png, in);
  png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16, nullptr);
  picture.width = int(png_get_image_width(png, info));
  picture.height = int(png_get_image_height(png, info));
  picture.colorType = png_get_color_type(png, info);
  png_textp texts = nullptr;
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i) picture.texts[texts[i].key] = texts[i].text;
  const bool rgba = picture.colorType == PNG_COLOR_TYPE_RGBA;
  if (rgba) {
    png_bytepp rows = png_get_rows(png, info);
    picture.rgba.resize(size_t(picture.width) * picture.height * 4);
    for (int y = 0; y < picture.height; ++y)
      std::copy_n(rows[y], size_t(picture.width) * 4, &picture.rgba[size_t(y) * picture.width * 4]);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(in);
  return rgba;
}

// Which pixels the model covers, and where.
struct Coverage {
  std::vector<bool> mask;
  int covered = 0;
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  bool onBorder = false;
  int brightest = 0;        // largest r + g + b of a covered pixel
  bool cleanAlpha = true;   // every alpha 0 or 255, and every transparent pixel black
};

Coverage coverageOf(const Picture& p) {
  Coverage c;
  c.mask.resize(size_t(p.width) * p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned char* px = p.at(x, y);
      if (px[3] != 0 && px[3] != 255) c.cleanAlpha = false;
      if (px[3] == 0) {
        if (px[0] || px[1] || px[2]) c.cleanAlpha = false;
        continue;
      }
      c.mask[size_t(y) * p.width + x] = true;
      ++c.covered;
      c.left = std::min(c.left, x);
      c.right = std::max(c.right, x);
      c.top = std::min(c.top, y);
      c.bottom = std::max(c.bottom, y);
      c.onBorder = c.onBorder || x == 0 || y == 0 || x == p.width - 1 || y == p.height - 1;
      c.brightest = std::max(c.brightest, px[0] + px[1] + px[2]);
    }
  return c;
}

// A tall box on one bone in the version-6 MD5 format; its faces run clockwise seen from outside,
// as MD5 faces do.
std::string boxMd5Version6() {
  std::string text =
      "MD5Version 6\ncommandline \"\"\nnumbones 1\n"
      "bone 0 {\n\tname \"root\"\n\tbindpos 0 0 0\n\tbindmat 1 0 0 0 1 0 0 0 1\n}\n"
      "nummeshes 1\nmesh 0 {\n\tshader \"models/box\"\n\tnumverts 8\n";
  for (int v = 0; v < 8; ++v)
    text += "\tvert " + std::to_string(v) + " " + std::to_string(v % 2) + " " +
            std::to_string(v / 4) + " " + std::to_string(v) + " 1\n";
  const int tris[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 5, 1}, {0, 4, 5},
                           {1, 6, 2}, {1, 5, 6}, {2, 7, 3}, {2, 6, 7}, {3, 4, 0}, {3, 7, 4}};
  text += "\tnumtris 12\n";
  for (int t = 0; t < 12; ++t)
    text += "\ttri " + std::to_string(t) + " " + std::to_string(tris[t][0]) + " " +
            std::to_string(tris[t][1]) + " " + std::to_string(tris[t][2]) + "\n";
  const int corners[8][3] = {{-10, -10, 0},  {10, -10, 0},  {10, 10, 0},  {-10, 10, 0},
                             {-10, -10, 40}, {10, -10, 40}, {10, 10, 40}, {-10, 10, 40}};
  text += "\tnumweights 8\n";
  for (int w = 0; w < 8; ++w)
    text += "\tweight " + std::to_string(w) + " 0 1 " + std::to_string(corners[w][0]) + " " +
            std::to_string(corners[w][1]) + " " + std::to_string(corners[w][2]) + "\n";
  return text + "}\n";
}

class Thumbnailer : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();

  // The files of the folder besides `keep`: nothing half-written may stay behind.
  std::vector<std::string> strayFiles(const std::vector<std::string>& keep) const {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) stray.push_back(name);
    }
    return stray;
  }
};

// Each kind of model the file manager may ask for: framed whole, filling a good share of the
// picture, lit, on a transparent background.
TEST_F(Thumbnailer, EveryKindOfModelIsFramedAndLit) {
  REQUIRE_TESTDATA();
  const std::string box6 = scratch_.write("box6.md5mesh", boxMd5Version6());
  // glTF files as the exporter writes them, binary and text.
  const std::string bobGlb = (dir_ / "bob.glb").string(), cubesGltf = (dir_ / "cubes.gltf").string();
  for (const auto& [from, to] : {std::pair{testdataFile("md5/bob/Bob.md5mesh"), bobGlb},
                                 std::pair{testdataFile("ase/ThreeCubesGreen.ASE"), cubesGltf}}) {
    const std::string command = std::string("'") + DRAVIK_CONVERT_EXE + "' '" + from +
                                "' --out '" + to + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::string models[] = {
      testdataFile("md5/bob/Bob.md5mesh"),     box6,
      testdataFile("md5/bob/Bob.md5anim"),     testdataFile("obj/cube_usemtl.obj"),
      testdataFile("obj/spider/spider.obj"),   testdataFile("ase/ThreeCubesGreen.ASE"),
      testdataFile("lwo/boxuv.lwo"),           testdataFile("lwo/uvtest.lwo"),
      bobGlb,                                  cubesGltf,
  };
  const int size = 128;
  for (const std::string& model : models) {
    SCOPED_TRACE(model);
    const fs::path out = dir_ / "thumb.png";
    fs::remove(out);
    ASSERT_EQ(thumbnail({"-s", std::to_string(size), model, out.string()}), 0) << lastErrors;
    Picture picture;
    ASSERT_TRUE(readPicture(out, picture)) << "no RGBA PNG";
    ASSERT_EQ(picture.width, size);
    ASSERT_EQ(picture.height, size);
    const Coverage c = coverageOf(picture);
    EXPECT_TRUE(c.cleanAlpha) << "alpha other than 0 and 255, or colour on the background";
    ASSERT_GT(c.covered, 0) << "empty picture";
    EXPECT_FALSE(c.onBorder) << "the model is cut at the picture's edge";
    // The larger side of the model fills most of the picture, and the model covers a share of
    // it that no stray speck would.
    const int extent = std::max(c.right - c.left + 1, c.bottom - c.top + 1);
    EXPECT_GE(extent, size * 7 / 10);
    EXPECT_GE(c.covered, size * size / 12);
    // Centred: the margins on either side differ by little.
    EXPECT_NEAR(c.left, size - 1 - c.right, size / 10);
    EXPECT_NEAR(c.top, size - 1 - c.bottom, size / 10);
    EXPECT_GT(c.brightest, 200) << "the model is not lit";
  }
}

// The sizes of the thumbnail folders: normal, large, x-large and xx-large.
TEST_F(Thumbnailer, MakesEachThumbnailSize) {
  REQUIRE_TESTDATA();
  for (int size : {128, 256, 512, 1024}) {
    SCOPED_TRACE(size);
    const fs::path out = dir_ / ("cube-" + std::to_string(size) + ".png");
    ASSERT_EQ(thumbnail({"-s", std::to_string(size), testdataFile("obj/cube_usemtl.obj"),
                         out.string()}),
              0)
        << lastErrors;
    Picture picture;
    ASSERT_TRUE(readPicture(out, picture));
    EXPECT_EQ(picture.width, size);
    EXPECT_EQ(picture.height, size);
    const Coverage c = coverageOf(picture);
    EXPECT_FALSE(c.onBorder);
    EXPECT_GE(std::max(c.right - c.left + 1, c.bottom - c.top + 1), size * 7 / 10);
  }
}

TEST_F(Thumbnailer, UriAndModificationTimeInTheTextChunks) {
  const std::string model = scratch_.write("box.md5mesh", boxMd5Version6());
  const std::string uri = "file://" + model;
  struct stat info {};
  ASSERT_EQ(stat(model.c_str(), &info), 0);

  const fs::path with = dir_ / "with.png", without = dir_ / "without.png";
  ASSERT_EQ(thumbnail({"-s", "128", "--uri", uri, model, with.string()}), 0) << lastErrors;
  ASSERT_EQ(thumbnail({"-s", "128", model, without.string()}), 0) << lastErrors;
  Picture a, b;
  ASSERT_TRUE(readPicture(with, a));
  ASSERT_TRUE(readPicture(without, b));
  EXPECT_EQ(a.texts["Thumb::URI"], uri);
  EXPECT_EQ(a.texts["Thumb::MTime"], std::to_string(static_cast<long long>(info.st_mtime)));
  EXPECT_EQ(b.texts.count("Thumb::URI"), 0u);
  EXPECT_EQ(b.texts.count("Thumb::MTime"), 0u);
}

// An MD5 mesh shows its bind pose even with an animation of its name beside it; the animation
// itself shows the mesh as the animation starts, which is another pose.
TEST_F(Thumbnailer, MeshInBindPoseWhateverAnimationLiesBeside) {
  REQUIRE_TESTDATA();
  const std::string alone = (dir_ / "Bob.md5mesh").string();
  fs::copy_file(testdataFile("md5/bob/Bob.md5mesh"), alone);
  auto maskOf = [&](const std::string& input, const std::string& name) {
    const fs::path out = dir_ / name;
    EXPECT_EQ(thumbnail({"-s", "128", input, out.string()}), 0) << lastErrors;
    Picture picture;
    EXPECT_TRUE(readPicture(out, picture));
    return coverageOf(picture).mask;
  };
  const auto besideAnimation = maskOf(testdataFile("md5/bob/Bob.md5mesh"), "beside.png");
  const auto withoutAnimation = maskOf(alone, "alone.png");
  const auto animated = maskOf(testdataFile("md5/bob/Bob.md5anim"), "animated.png");
  ASSERT_FALSE(besideAnimation.empty());
  EXPECT_EQ(besideAnimation, withoutAnimation);
  EXPECT_NE(besideAnimation, animated);
}

// No picture from what cannot be read: OUTPUT stays as it was and nothing is left beside it.
TEST_F(Thumbnailer, NoPictureOfWhatCannotBeRead) {
  scratch_.write("lone.md5anim", "MD5Version 10\nnumFrames 1\n");
  scratch_.write("noise.obj", "this is no model\n");
  std::vector<std::string> inputs = {(dir_ / "missing.obj").string(),
                                     (dir_ / "lone.md5anim").string(),
                                     (dir_ / "noise.obj").string(), dir_.string()};
  if (haveTestdata())
    for (const char* name : {"InvalidBoneIndex.md5mesh", "InvalidUVIndex.ase",
                             "OverflowingTriangleIndex.md5mesh", "empty.lwo", "malformed.obj"})
      inputs.push_back(testdataFile(std::string("malformed/") + name));
  const std::string before = "the picture that was there";
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const std::string out = scratch_.write("out.png", before);
    EXPECT_EQ(thumbnail({"-s", "128", input, out}), 1);
    EXPECT_EQ(readFile(out), before);
    fs::remove(out);
    EXPECT_EQ(thumbnail({"-s", "128", input, out}), 1);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(strayFiles({"lone.md5anim", "noise.obj"}), std::vector<std::string>{});
  }
}

// Past its time limit the run ends without a picture and without a half-written file.
TEST_F(Thumbnailer, TimeLimitEndsTheRunWithoutAPicture) {
  const std::string model = scratch_.write("box.md5mesh", boxMd5Version6());
  const fs::path out = dir_ / "late.png";
  EXPECT_EQ(thumbnail({"--timeout", "0.001", model, out.string()}), 1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(strayFiles({"box.md5mesh"}), std::vector<std::string>{});
}

TEST_F(Thumbnailer, UsageErrors) {
  const std::string model = scratch_.write("box.md5mesh", boxMd5Version6());
  const std::string out = (dir_ / "out.png").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {model}, {"-s", "0", model, out}, {"-s", "big", model, out},
        {"--timeout", "0", model, out}, {"--uri", "file:///a\nb", model, out}}) {
    EXPECT_EQ(thumbnail(args), 2) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace dravik::test
