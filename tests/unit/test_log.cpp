// The log: debuglog.txt emptied on open and appended to, flushed by text/number only, percent
// signs kept; the GL error line; captured text replayed in order from parallel work.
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

// Each test has a fresh folder and a log file in it, not yet opened.
class LogTest : public ::testing::Test {
 protected:
  // What another reader of the file sees now: only flushed text.
  std::string logContents() const { return scratch_.read("debuglog.txt"); }
  std::string file() const { return scratch_.file("debuglog.txt"); }

  test::ScratchDir scratch_;
  LogFile log_{scratch_.path().string()};
};

TEST_F(LogTest, OpenEmptiesAnOldLogAndLaterWritesAppend) {
  std::ofstream(file()) << "last run\n";
  ASSERT_TRUE(log_.open());
  EXPECT_EQ(logContents(), "");
  log_.text("GL_VENDOR: Mesa\n");
  log_.text("second\n");
  EXPECT_EQ(logContents(), "GL_VENDOR: Mesa\nsecond\n");
}

TEST_F(LogTest, SecondOpenLeavesOnlyTheSecondRunsText) {
  ASSERT_TRUE(log_.open());
  log_.text("first run\n");
  ASSERT_TRUE(log_.open());
  log_.text("second run\n");
  EXPECT_EQ(logContents(), "second run\n");
}

TEST_F(LogTest, NumberIsFollowedByOneBlankAndBothAreFlushed) {
  ASSERT_TRUE(log_.open());
  log_.number(4);
  EXPECT_EQ(logContents(), "4 ");  // visible at once, before any close
  log_.number(-17);
  log_.text("\n");
  EXPECT_EQ(logContents(), "4 -17 \n");
}

TEST_F(LogTest, TextIsNotAFormat) {
  ASSERT_TRUE(log_.open());
  log_.text("cannot open models/100%sure%n%d.md5mesh\n");
  EXPECT_EQ(logContents(), "cannot open models/100%sure%n%d.md5mesh\n");
}

TEST_F(LogTest, NullTextDoesNothing) {
  log_.text(static_cast<const char*>(nullptr));
  EXPECT_FALSE(log_.isOpen());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(LogTest, FirstWriteOpensAndEmptiesTheLog) {
  std::ofstream(file()) << "stale\n";
  log_.text("fresh\n");
  EXPECT_TRUE(log_.isOpen());
  EXPECT_EQ(logContents(), "fresh\n");

  log_.close();
  std::ofstream(file()) << "stale\n";
  log_.number(7);
  EXPECT_EQ(logContents(), "7 ");
}

TEST_F(LogTest, FormattedTextNeverOpensTheLog) {
  log_.format("mesh %i: verts: %i clones: %i\n", 0, 12, 3);
  EXPECT_FALSE(log_.isOpen());
  EXPECT_FALSE(fs::exists(file()));
  log_.text("after\n");
  EXPECT_EQ(logContents(), "after\n");
}

TEST_F(LogTest, FormattedTextWaitsForTheNextFlush) {
  ASSERT_TRUE(log_.open());
  log_.format("mesh %i: verts: %i clones: %i\n", 1, 120, 8);
  EXPECT_EQ(logContents(), "");
  log_.text("x\n");
  EXPECT_EQ(logContents(), "mesh 1: verts: 120 clones: 8\nx\n");
  log_.format("identical verts: %i, %i, %i\n", 4, 5, 6);
  log_.flush();
  EXPECT_EQ(logContents(), "mesh 1: verts: 120 clones: 8\nx\nidentical verts: 4, 5, 6\n");
}

// When debuglog.txt cannot be created every write tries again and drops its text; once it can
// be created, the next write opens it.
TEST_F(LogTest, UncreatableLogDropsTextAndIsRetried) {
  fs::create_directory(file());  // fails to open for writing even for root
  EXPECT_FALSE(log_.open());
  log_.text("lost\n");
  log_.number(1);
  log_.format("lost too\n");
  EXPECT_FALSE(log_.isOpen());
  fs::remove(file());
  log_.text("kept\n");
  EXPECT_EQ(logContents(), "kept\n");
}

// Two logs in two folders are two files: nothing of one reaches the other.
TEST_F(LogTest, TwoLogsKeepTheirOwnLines) {
  test::ScratchDir other;
  LogFile second(other.path().string());
  log_.text("first\n");
  second.text("second\n");
  EXPECT_EQ(logContents(), "first\n");
  EXPECT_EQ(other.read("debuglog.txt"), "second\n");
}

TEST(LogCaptureTest, HoldsTextInOrderAndReplaysItWithItsFlushes) {
  LogCapture capture;
  capture.text("a ");
  capture.format("%d%%", 5);
  capture.number(3);
  EXPECT_EQ(capture.contents(), "a 5%3 ");

  test::ScratchDir dir;
  LogFile file(dir.path().string());
  LogCapture onlyFormatted;
  onlyFormatted.format("waits\n");
  onlyFormatted.replayInto(file);
  EXPECT_FALSE(file.isOpen()) << "formatted text opened the file";
  capture.replayInto(file);
  EXPECT_EQ(dir.read("debuglog.txt"), "a 5%3 ");
  EXPECT_EQ(capture.contents(), "") << "a replayed capture keeps nothing";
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
    ASSERT_TRUE(log_.open());
    for (std::vector<unsigned> codes : c.frames) {
      log_.glErrors(nextCode, &codes);
      EXPECT_TRUE(codes.empty()) << "not every pending code was drained";
    }
    EXPECT_EQ(logContents(), c.expected);
  }
}

// Work spread over threads logs as one loop would: each item's lines together, items in order,
// every kind of write kept; a failing item is reported after the others have run.
TEST_F(LogTest, ParallelWorkLogsInItemOrder) {
  constexpr int kItems = 40;
  auto work = [](int i, Log& log) {
    log.text("item ");
    log.number(i);
    for (int k = 0; k < 200 * (i % 3); ++k) log.format("%s", "");  // uneven items
    log.format("done %d%%\n", i);
    if (i == 7) throw std::runtime_error("item 7 failed");
  };
  std::string expected;
  for (int i = 0; i < kItems; ++i) expected += "item " + std::to_string(i) + " done " + std::to_string(i) + "%\n";

  std::vector<int> ran(kItems, 0);
  EXPECT_THROW(forEachInParallel(kItems, log_,
                                 [&](int i, Log& log) {
                                   ++ran[i];
                                   work(i, log);
                                 }),
               std::runtime_error);
  log_.flush();
  EXPECT_EQ(logContents(), expected);
  EXPECT_EQ(ran, std::vector<int>(kItems, 1));
}

}  // namespace
}  // namespace dravik
