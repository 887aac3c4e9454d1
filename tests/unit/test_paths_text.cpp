#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> piecesOf(LineSource& source) {
  std::vector<std::string> pieces;
  std::string_view piece;
  while (source.next(piece)) pieces.emplace_back(piece);
  return pieces;
}

TEST(LineSource, DeliversPiecesAsA4096ByteLineBufferReadsThem) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      // A longer line arrives in pieces of 4095 characters; the newline ends its last piece.
      {std::string(5000, 'x') + "\nlast", {std::string(4095, 'x'), std::string(905, 'x'), "last"}},
      // A line of exactly 4095 characters leaves its newline for a piece of its own.
      {std::string(4095, 'y') + "\nz\n", {std::string(4095, 'y'), "", "z"}},
      // CR LF reads as LF; a lone CR stays; a NUL ends the text of its line.
      {"a b\r\nc\rd\r\n", {"a b", "c\rd"}},
      {std::string("x\0y\nz", 5), {"x", "z"}},
      {"\n\n", {"", ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    LineSource source(c.text);
    EXPECT_EQ(piecesOf(source), c.pieces);
    EXPECT_EQ(source.count(), c.pieces.size());
    source.rewind();
    EXPECT_EQ(piecesOf(source), c.pieces) << "after rewind";
  }
}

// Streaming a file through the window gives the pieces the whole text in memory gives, on random
// text full of CR, LF, NUL and long lines, and reads no more of the file than asked.
TEST(LineSource, StreamedFileGivesThePiecesOfTheTextInMemory) {
  const test::ScratchDir scratch;
  const fs::path file = scratch.path() / "lines.txt";
  std::mt19937 rng(3);
  const char alphabet[] = {'a', ' ', '\t', '\r', '\n', '\0', 'x', '"'};
  for (int round = 0; round < 24; ++round) {
    std::string text;
    const size_t size = rng() % (round < 18 ? 20000 : 300000);
    while (text.size() < size) {
      if (rng() % 50 == 0) text += std::string(4000 + rng() % 200, 'L');
      text += alphabet[rng() % sizeof alphabet];
    }
    std::ofstream(file, std::ios::binary) << text;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const size_t limit = round % 3 == 0 ? text.size() / 2 : text.size();
    // A small window makes every round refill it many times.
    LineSource streamed(f, limit, 9000 + rng() % 30000);
    LineSource inMemory(std::string_view(text).substr(0, limit));
    const auto expected = piecesOf(inMemory);
    EXPECT_EQ(piecesOf(streamed), expected) << round;
    EXPECT_LE(expected.size(), linePieceBound(text.substr(0, limit)));
    EXPECT_EQ(linePieceBound(f, limit), linePieceBound(text.substr(0, limit)));
    streamed.rewind();
    EXPECT_EQ(piecesOf(streamed), expected) << "after rewind " << round;

    // A range that begins where a piece begins reads on as the whole text does, and every
    // piece knows where in the file it starts.
    std::vector<size_t> offsets;
    std::string_view piece;
    for (inMemory.rewind(); inMemory.next(piece);) offsets.push_back(inMemory.pieceOffset());
    if (!offsets.empty()) {
      const size_t first = rng() % offsets.size();
      LineSource range(f, offsets[first], limit, 9000 + rng() % 30000);
      for (size_t k = first; k < offsets.size(); ++k) {
        ASSERT_TRUE(range.next(piece)) << round << " piece " << k;
        EXPECT_EQ(piece, expected[k]) << round << " piece " << k;
        EXPECT_EQ(range.pieceOffset(), offsets[k]) << round << " piece " << k;
      }
      EXPECT_FALSE(range.next(piece)) << round;
    }
    std::fclose(f);
  }
}

TEST(Tokens, SplitInPlaceAndReadNumbersAsFormattedInput) {
  LineBuffer line("  vert 3 ( 0.5 -1e-3 ) 0x1A 012 \"name with blanks\"");
  Tokens tokens(line.text, kBlankDelimiters);
  ASSERT_EQ(tokens.count, 8);
  EXPECT_STREQ(tokens[0], "vert");
  EXPECT_EQ(tokens.intAt(1), 3);
  EXPECT_EQ(tokens.floatAt(3), 0.5f);
  EXPECT_EQ(tokens.floatAt(4), -1e-3f);
  EXPECT_EQ(tokens.intAt(6), 26);
  EXPECT_EQ(tokens.intAt(7), 10);
  EXPECT_EQ(tokens.intAt(0), 0);  // no number
  EXPECT_EQ(tokens.floatAt(20), 0.0f);  // absent
  EXPECT_EQ(tokens[20], nullptr);

  LineBuffer named("joint \"upper arm\" 2");
  Tokenizer tokenizer(named.text);
  EXPECT_STREQ(tokenizer.next(kBlankDelimiters), "joint");
  EXPECT_STREQ(tokenizer.next(kQuotedNameDelimiters), "upper arm");
  EXPECT_STREQ(tokenizer.next(kBlankDelimiters), "2");
  EXPECT_EQ(tokenizer.next(kBlankDelimiters), nullptr);
}

// The fast conversion must give strtof's value and stop where strtof stops, for every form.
TEST(ScanFloat, AgreesWithTheCLibraryOnEveryForm) {
  const char* texts[] = {"1.5", "  -0.25 rest", "3e2)", "1e", "1e+", ".5", "5.", "+2.5",
                         "0x1p3", "inf", "-infinity", "nan", "nan(1)", "1e50", "1e-50",
                         "0.1000000000000000055511151231257827021181583404541015625",
                         "123456789012345678901234567890123456789012345678901234567890123456789",
                         "12abc", "(1", "-", "", "\t\n7"};
  for (const char* text : texts) {
    char* cEnd = nullptr;
    const float expected = std::strtof(text, &cEnd);
    float value = -42.0f;
    const char* end = scanFloat(text, value);
    if (cEnd == text) {
      EXPECT_EQ(end, nullptr) << text;
      EXPECT_EQ(value, -42.0f) << text;
      continue;
    }
    EXPECT_EQ(end, cEnd) << text;
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(value)) << text;
    else
      EXPECT_EQ(value, expected) << text;
  }
  float values[4] = {9, 9, 9, 9};
  EXPECT_EQ(scanFloats(" 1 2.5 x 4", values, 4), 2);
  EXPECT_EQ(values[1], 2.5f);
  EXPECT_EQ(values[2], 9.0f);  // not read: left alone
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
  const test::ScratchDir scratch;
  const fs::path dir = scratch.path();
  fs::create_directories(dir / "Models" / "Sub");
  std::ofstream(dir / "Models" / "Sub" / "Bob_D.tga") << "x";
  std::string written = dir.string() + "\\models\\SUB\\bob_d.TGA";
  EXPECT_EQ(resolvePath(written), (dir / "Models" / "Sub" / "Bob_D.tga").string());
  EXPECT_TRUE(fileExists(written));
  EXPECT_FALSE(fileExists(dir.string() + "/models/sub/missing.tga"));
  EXPECT_FALSE(fileExists(dir.string() + "/models"));  // a folder is not a file
}

}  // namespace
}  // namespace dravik
