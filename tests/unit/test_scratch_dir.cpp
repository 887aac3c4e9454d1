// The per-test scratch folder the other tests stand on: entered and left, bytes kept, log inside,
// nothing left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/log.h"
#include "scratch_dir.h"

namespace dravik::test {
namespace {

namespace fs = std::filesystem;

TEST(ScratchDir, EnteredFolderHoldsFilesAndLogThenIsGoneWithTheWorkingFolderBack) {
  const fs::path before = fs::current_path();
  const std::string bytes("a\0b\r\n", 5);
  fs::path where;
  {
    ScratchDir entered(ScratchDir::Cwd::Enter);
    ScratchDir other;  // a second folder in the same test is a different, empty one
    where = entered.path();
    EXPECT_NE(entered.path(), other.path());
    EXPECT_EQ(fs::current_path(), entered.path());
    EXPECT_TRUE(fs::is_empty(entered.path()));
    EXPECT_TRUE(fs::is_empty(other.path()));

    EXPECT_EQ(entered.write("sub/x.bin", bytes), (entered.path() / "sub" / "x.bin").string());
    EXPECT_EQ(entered.read("sub/x.bin"), bytes);
    EXPECT_EQ(entered.read("missing"), "");

    LogFile log;  // a log file of the working folder, as a tool run there writes it
    log.text("in the folder\n");
    EXPECT_EQ(entered.log(), "in the folder\n");
    EXPECT_FALSE(fs::exists(other.path() / "debuglog.txt"));
  }
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(where));
}

}  // namespace
}  // namespace dravik::test
