#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/paths.h"
#include "base/text.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

TEST(LineReader, SplitsLongLinesIntoPiecesOf4095AndReportsEofLikeAStream) {
  std::string longLine(5000, 'x');
  std::string data = longLine + "\nlast";
  LineReader reader(data);
  char line[kLineBufferSize];
  ASSERT_TRUE(reader.readLine(line));
  EXPECT_EQ(std::strlen(line), 4095u);
  ASSERT_TRUE(reader.readLine(line));
  EXPECT_EQ(std::string(line), std::string(905, 'x') + "\n");
  EXPECT_FALSE(reader.eof());
  ASSERT_TRUE(reader.readLine(line));
  EXPECT_STREQ(line, "last");
  EXPECT_TRUE(reader.eof());
  EXPECT_FALSE(reader.readLine(line));
}

TEST(LineReader, ReadsCrLfAsLf) {
  LineReader reader("a b\r\nc\r\n");
  char line[kLineBufferSize];
  ASSERT_TRUE(reader.readLine(line));
  EXPECT_STREQ(line, "a b\n");
  ASSERT_TRUE(reader.readLine(line));
  EXPECT_STREQ(line, "c\n");
  EXPECT_FALSE(reader.eof());
  EXPECT_FALSE(reader.readLine(line));
  EXPECT_TRUE(reader.eof());
}

TEST(ParseInt, ReadsOctalAndHexLikeFormattedInput) {
  struct Case { const char* text; bool ok; int value; } cases[] = {
      {"12", true, 12}, {"012", true, 10}, {"0x1F", true, 31}, {"-7", true, -7},
      {"abc", false, 0}, {"99999999999", true, 2147483647},
  };
  for (const auto& c : cases) {
    int value = 0;
    EXPECT_EQ(parseInt(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(Paths, BackslashesAndCaseInsensitiveLookup) {
  fs::path dir = fs::temp_directory_path() / "dravik_paths_test";
  fs::remove_all(dir);
  fs::create_directories(dir / "Models" / "Sub");
  std::ofstream(dir / "Models" / "Sub" / "Bob_D.tga") << "x";
  std::string written = dir.string() + "\\models\\SUB\\bob_d.TGA";
  EXPECT_EQ(resolvePath(written), (dir / "Models" / "Sub" / "Bob_D.tga").string());
  EXPECT_TRUE(fileExists(written));
  EXPECT_FALSE(fileExists(dir.string() + "/models/sub/missing.tga"));
  EXPECT_FALSE(fileExists(dir.string() + "/models"));  // a folder is not a file
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dravik
