// The debug log: emptied on open, appended to, flushed by logText/logInt only, percent signs kept,
// and the GL error line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/parallel.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh working folder with the log closed.
class LogTest : public ::testing::Test {
 protected:
  // What another reader of the file sees now: only flushed text.
  std::string logContents() const { return scratch_.read("debuglog.txt"); }

  test::ScratchDir scratch_{test::ScratchDir::Cwd::Enter};
};

TEST_F(LogTest, OpenEmptiesAnOldLogAndLaterWritesAppend) {
  std::ofstream("debuglog.txt") << "last run\n";
  ASSERT_TRUE(openLog());
  EXPECT_EQ(logContents(), "");
  logText("GL_VENDOR: Mesa\n");
  logText("second\n");
  EXPECT_EQ(logContents(), "GL_VENDOR: Mesa\nsecond\n");
}

TEST_F(LogTest, SecondOpenLeavesOnlyTheSecondRunsText) {
  ASSERT_TRUE(openLog());
  logText("first run\n");
  ASSERT_TRUE(openLog());
  logText("second run\n");
  EXPECT_EQ(logContents(), "second run\n");
}

TEST_F(LogTest, IntIsFollowedByOneBlankAndBothAreFlushed) {
  ASSERT_TRUE(openLog());
  logInt(4);
  EXPECT_EQ(logContents(), "4 ");  // visible at once, before any close
  logInt(-17);
  logText("\n");
  EXPECT_EQ(logContents(), "4 -17 \n");
}

TEST_F(LogTest, TextIsNotAFormat) {
  ASSERT_TRUE(openLog());
  logText("cannot open models/100%sure%n%d.md5mesh\n");
  EXPECT_EQ(logContents(), "cannot open models/100%sure%n%d.md5mesh\n");
}

TEST_F(LogTest, NullTextDoesNothing) {
  logText(nullptr);
  EXPECT_FALSE(logIsOpen());
  EXPECT_FALSE(fs::exists("debuglog.txt"));
}

TEST_F(LogTest, FirstWriteOpensAndEmptiesTheLog) {
  std::ofstream("debuglog.txt") << "stale\n";
  logText("fresh\n");
  EXPECT_TRUE(logIsOpen());
  EXPECT_EQ(logContents(), "fresh\n");

  closeLog();
  std::ofstream("debuglog.txt") << "stale\n";
  logInt(7);
  EXPECT_EQ(logContents(), "7 ");
}

TEST_F(LogTest, FormattedTextNeverOpensTheLog) {
  logFormatted("mesh %i: verts: %i clones: %i\n", 0, 12, 3);
  EXPECT_FALSE(logIsOpen());
  EXPECT_FALSE(fs::exists("debuglog.txt"));
  logText("after\n");
  EXPECT_EQ(logContents(), "after\n");
}

TEST_F(LogTest, FormattedTextWaitsForTheNextFlush) {
  ASSERT_TRUE(openLog());
  logFormatted("mesh %i: verts: %i clones: %i\n", 1, 120, 8);
  EXPECT_EQ(logContents(), "");
  logText("x\n");
  EXPECT_EQ(logContents(), "mesh 1: verts: 120 clones: 8\nx\n");
  logFormatted("identical verts: %i, %i, %i\n", 4, 5, 6);
  flushLog();
  EXPECT_EQ(logContents(), "mesh 1: verts: 120 clones: 8\nx\nidentical verts: 4, 5, 6\n");
}

// When debuglog.txt cannot be created every write tries again and drops its text; once it can
// be created, the next write opens it.
TEST_F(LogTest, UncreatableLogDropsTextAndIsRetried) {
  fs::create_directory("debuglog.txt");  // fails to open for writing even for root
  EXPECT_FALSE(openLog());
  logText("lost\n");
  logInt(1);
  logFormatted("lost too\n");
  EXPECT_FALSE(logIsOpen());
  fs::remove("debuglog.txt");
  logText("kept\n");
  EXPECT_EQ(logContents(), "kept\n");
}

struct GlErrorCase {
  const char* name;
  std::vector<std::vector<unsigned>> frames;  // codes each frame leaves, without the final 0
  const char* expected;
};

// Hands out one frame's codes, then GL_NO_ERROR, as glGetError does.
unsigned nextCode(void* context) {
  auto* codes = static_cast<std::vector<unsigned>*>(context);
  if (codes->empty()) return 0;
  unsigned code = codes->front();
  codes->erase(codes->begin());
  return code;
}

TEST_F(LogTest, GlErrorLines) {
  const GlErrorCase cases[] = {
      {"no error writes nothing", {{}}, ""},
      {"two errors on one line", {{0x0500, 0x0502}}, "\nGL_INVALID_ENUM GL_INVALID_OPERATION "},
      {"every other code is unhandled",
       {{0x0501, 0x0503, 0x0504, 0x0505, 0x0506}},
       "\nGL_INVALID_VALUE unhandlederror unhandlederror unhandlederror unhandlederror "},
      {"each frame with errors starts a line",
       {{0x0500}, {}, {0x0501}},
       "\nGL_INVALID_ENUM \nGL_INVALID_VALUE "},
  };
  for (const GlErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(openLog());
    for (std::vector<unsigned> codes : c.frames) {
      logGlErrors(nextCode, &codes);
      EXPECT_TRUE(codes.empty()) << "not every pending code was drained";
    }
    EXPECT_EQ(logContents(), c.expected);
  }
}

// Work spread over threads logs as one loop would: each item's lines together, items in order,
// every kind of write kept; a failing item is reported after the others have run.
TEST_F(LogTest, ParallelWorkLogsInItemOrder) {
  constexpr int kItems = 40;
  auto work = [](int i) {
    logText("item ");
    logInt(i);
    for (int k = 0; k < 200 * (i % 3); ++k) logFormatted("%s", "");  // uneven items
    logFormatted("done %d%%\n", i);
    if (i == 7) throw std::runtime_error("item 7 failed");
  };
  std::string expected;
  for (int i = 0; i < kItems; ++i) expected += "item " + std::to_string(i) + " done " + std::to_string(i) + "%\n";

  std::vector<int> ran(kItems, 0);
  EXPECT_THROW(forEachInParallel(kItems, [&](int i) { ++ran[i]; work(i); }), std::runtime_error);
  flushLog();
  EXPECT_EQ(logContents(), expected);
  EXPECT_EQ(ran, std::vector<int>(kItems, 1));
}

}  // namespace
}  // namespace dravik
