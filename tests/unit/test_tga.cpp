// The TGA reader: the four image types, byte order and origin, run-length packets, damaged files,
// and the real run-length and alpha images of the shared test data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/tga.h"
#include "scratch_dir.h"
#include "test_paths.h"

namespace dravik {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds TGA files byte by byte in memory and checks what the reader makes of them, then repeats
// the exercise with files on disk. tgaFile lays out a Header and the bytes behind it as one file,
// and read hands that to readTgaFromMemory. The Header defaults describe a 1 x 1 uncompressed
// 24-bit image, so a test sets just the fields it is about. Expected pixels are bottom row first,
// with colour as red, green, blue. The TgaFiles tests go through a scratch folder, while the
// TgaRealFiles tests read the shared test data.
struct Header {
  uint8_t idLength = 0, colorMapType = 0, imageType = 2;
  uint16_t colorMapFirst = 0, colorMapLength = 0;
  uint8_t colorMapEntryBits = 0;
  int16_t width = 1, height = 1;
  uint8_t bitsPerPixel = 24, descriptor = 0;
};

// Writes each field on its own, low byte first, so neither struct padding nor the host's byte
// order can leak into the file. The header comes to 18 bytes: 3 + 2 x 2 + 1 + 4 x 2 + 2.
Bytes tgaFile(const Header& h, const Bytes& after) {
  auto u16 = [](uint16_t v) { return Bytes{uint8_t(v & 0xFF), uint8_t(v >> 8)}; };
  Bytes f{h.idLength, h.colorMapType, h.imageType};
  for (uint16_t v : {h.colorMapFirst, h.colorMapLength}) {
    Bytes b = u16(v);
    f.insert(f.end(), b.begin(), b.end());
  }
  f.push_back(h.colorMapEntryBits);
  // The two zeros are the x and y origin. Casting a signed size to uint16_t keeps its bits, so a
  // width of -2 is stored as FE FF and reaches the reader as a negative number.
  for (uint16_t v : {uint16_t(0), uint16_t(0), uint16_t(h.width), uint16_t(h.height)}) {
    Bytes b = u16(v);
    f.insert(f.end(), b.begin(), b.end());
  }
  f.push_back(h.bitsPerPixel);
  f.push_back(h.descriptor);
  f.insert(f.end(), after.begin(), after.end());
  return f;
}

bool read(const Bytes& file, TgaImage& image) {
  return readTgaFromMemory(file.data(), file.size(), image);
}

TEST(Tga, TrueColourIsBottomUpRgbWithBlueAndRedExchanged) {
  // 2 x 2, bottom-left origin: the file's first row is the bottom row already.
  Header h;
  h.width = 2;
  h.height = 2;
  // Rows have no padding: 2 x 2 x 3 is these 12 bytes. The first pixel is stored blue 1, green 2,
  // red 3 and comes out as 3, 2, 1.
  Bytes file = tgaFile(h, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  TgaImage image;
  ASSERT_TRUE(read(file, image));
  EXPECT_EQ(image.imageType, 2);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.bitsPerPixel, 24);
  EXPECT_EQ(image.pixels, (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

TEST(Tga, TopLeftOriginPuts32BitLastFileRowFirstAndSwapsEveryPixel) {
  Header h;
  h.width = 2;
  h.height = 3;
  h.bitsPerPixel = 32;
  h.descriptor = 0x28;  // top-left origin, 8 alpha bits
  Bytes rows;
  // The blue byte, 10 * r + x, names the pixel's row and column, so a pixel put in the wrong place
  // shows up. Row 2 gives 20 and 21.
  for (uint8_t r = 0; r < 3; ++r)
    for (uint8_t x = 0; x < 2; ++x) rows.insert(rows.end(), {uint8_t(10 * r + x), 100, 200, 50});
  TgaImage image;
  ASSERT_TRUE(read(tgaFile(h, rows), image));
  // File rows 0, 1, 2 come out as 2, 1, 0; blue and red exchanged, alpha kept.
  EXPECT_EQ(image.pixels, (Bytes{200, 100, 20, 50, 200, 100, 21, 50,  //
                                 200, 100, 10, 50, 200, 100, 11, 50,  //
                                 200, 100, 0, 50, 200, 100, 1, 50}));
}

TEST(Tga, GreyImageSkipsImageIdAndColourMap) {
  Header h;
  h.imageType = 3;
  h.bitsPerPixel = 8;
  h.width = 3;
  h.idLength = 2;
  h.colorMapType = 1;
  h.colorMapLength = 2;
  h.colorMapEntryBits = 15;  // two bytes per entry
  // Two ID bytes, then 2 map entries of 2 bytes each, then the pixels. The 15 bits must round up
  // to two bytes: with 15 / 8 = 1 byte per entry the image would start at the last two 0xCC bytes.
  Bytes after{0xEE, 0xEE, 0xCC, 0xCC, 0xCC, 0xCC, 7, 8, 9};
  TgaImage image;
  ASSERT_TRUE(read(tgaFile(h, after), image));
  EXPECT_EQ(image.pixels, (Bytes{7, 8, 9}));  // one byte per grey pixel, not swapped
}

TEST(Tga, RunLengthPacketsRepeatAndCopyAcrossRows) {
  Header h;
  h.imageType = 10;
  h.width = 3;
  h.height = 2;
  // 0x83: one pixel repeated four times (crossing into the second row), then 0x01: two literals.
  Bytes data{0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
  TgaImage image;
  ASSERT_TRUE(read(tgaFile(h, data), image));
  // A packet's low seven bits hold its pixel count less one, so 0x83 gives 4 pixels and 0x01 gives
  // 2, together the 6 of a 3 x 2 image. Blue and red are exchanged in repeated and literal pixels
  // alike.
  EXPECT_EQ(image.pixels, (Bytes{3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7}));
}

TEST(Tga, RunLengthGreyWithTopLeftOrigin) {
  Header h;
  h.imageType = 11;
  h.bitsPerPixel = 8;
  h.width = 2;
  h.height = 2;
  h.descriptor = 0x20;
  TgaImage image;
  // Each 0x81 repeats its byte twice, filling one row. The 9s are decoded first, but as the top
  // row they end up last.
  ASSERT_TRUE(read(tgaFile(h, {0x81, 9, 0x81, 4}), image));
  EXPECT_EQ(image.pixels, (Bytes{4, 4, 9, 9}));
}

// Decoding stops when the image is full, whatever the packet still promises. 0xFF means 128
// repeats and 2 are kept; 0x02 asks for 3 literals, yet the 2 bytes present are enough; 0x85 means
// 6 repeats, of which 1 fits after the literal.
TEST(Tga, PacketRunningPastTheImageIsCutAtItsEnd) {
  struct Case {
    const char* what;
    Bytes data;
    Bytes pixels;
  } cases[] = {
      {"repeat of 128 into a 2-pixel image", {0xFF, 7}, {7, 7}},
      {"literal of 3 with only 2 needed and present", {0x02, 5, 6}, {5, 6}},
      {"second packet overshoots", {0x00, 1, 0x85, 2}, {1, 2}},
  };
  for (const Case& c : cases) {
    Header h;
    h.imageType = 11;
    h.bitsPerPixel = 8;
    h.width = 2;
    TgaImage image;
    ASSERT_TRUE(read(tgaFile(h, c.data), image)) << c.what;
    EXPECT_EQ(image.pixels, c.pixels) << c.what;
  }
}

TEST(Tga, DamagedOrUnsupportedFilesAreRefusedAndLeaveNoImage) {
  // Applies one change to a 2 x 2, 24-bit header that would otherwise be accepted with fourPixels,
  // so a refusal can be put down to that change.
  auto header = [](auto change) {
    Header h;
    h.width = 2;
    h.height = 2;
    change(h);
    return h;
  };
  Bytes fourPixels(12, 1);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty file", {}},
      {"short header", Bytes(17, 0)},
      {"colour-mapped type 1", tgaFile(header([](Header& h) { h.imageType = 1; }), fourPixels)},
      {"run-length colour-mapped type 9",
       tgaFile(header([](Header& h) { h.imageType = 9; }), fourPixels)},
      {"no image (type 0)", tgaFile(header([](Header& h) { h.imageType = 0; }), fourPixels)},
      {"zero width", tgaFile(header([](Header& h) { h.width = 0; }), fourPixels)},
      {"negative width", tgaFile(header([](Header& h) { h.width = -2; }), fourPixels)},
      {"negative height", tgaFile(header([](Header& h) { h.height = -32768; }), fourPixels)},
      {"zero bits per pixel", tgaFile(header([](Header& h) { h.bitsPerPixel = 0; }), fourPixels)},
      {"12 bits per pixel", tgaFile(header([](Header& h) { h.bitsPerPixel = 12; }), fourPixels)},
      {"64 bits per pixel", tgaFile(header([](Header& h) { h.bitsPerPixel = 64; }), fourPixels)},
      {"pixels cut short", tgaFile(header([](Header&) {}), Bytes(11, 1))},
      {"image ID longer than the file",
       tgaFile(header([](Header& h) { h.idLength = 200; }), fourPixels)},
      {"colour map longer than the file",
       tgaFile(header([](Header& h) {
                 // The map would take 1000 x 3 bytes, far past the 12 that follow. colorMapType
                 // stays 0, so the map length has to count even when the type says there is no
                 // map.
                 h.colorMapLength = 1000;
                 h.colorMapEntryBits = 24;
               }),
               fourPixels)},
      {"run-length data ends inside a repeat packet",
       tgaFile(header([](Header& h) { h.imageType = 10; }), {0x81, 1, 2, 3, 0x81, 4, 5})},
      {"run-length data ends inside a literal packet",
       tgaFile(header([](Header& h) { h.imageType = 10; }), {0x03, 1, 2, 3, 4, 5, 6, 7})},
      {"run-length data ends before the image is filled",
       tgaFile(header([](Header& h) { h.imageType = 10; }), {0x81, 1, 2, 3})},
      {"huge run-length image from a few bytes",
       tgaFile(header([](Header& h) {
                 // The full image would need 32767 x 32767 x 4 = 4294705156 bytes, more than a
                 // signed 32-bit int holds, while the two packets supply 256 pixels.
                 h.imageType = 10;
                 h.width = 32767;
                 h.height = 32767;
                 h.bitsPerPixel = 32;
               }),
               {0xFF, 1, 2, 3, 4, 0xFF, 1, 2, 3, 4})},
      {"huge uncompressed image from a few bytes",
       tgaFile(header([](Header& h) {
                 // At 24 bits this asks for 3221028867 bytes and the file has 12.
                 h.width = 32767;
                 h.height = 32767;
               }),
               fourPixels)},
  };
  for (const Case& c : cases) {
    TgaImage image;
    image.width = 5;  // leftovers of an earlier image must not survive a failed read
    image.pixels.assign(3, 9);
    EXPECT_FALSE(read(c.file, image)) << c.what;
    EXPECT_TRUE(image.empty()) << c.what;
    EXPECT_EQ(image.width, 0) << c.what;
    EXPECT_EQ(image.height, 0) << c.what;
  }
}

// The test framework builds a new fixture for each test, so no test sees another's files. scratch_
// must stay declared before dir_, because members are initialised in that order and dir_ is taken
// from it.
class TgaFiles : public ::testing::Test {
 protected:
  test::ScratchDir scratch_;
  const std::filesystem::path dir_ = scratch_.path();
};

TEST_F(TgaFiles, WrittenImagesReadBackUnchanged) {
  struct Case {
    int width, height, bits;
  } cases[] = {{3, 2, 24}, {5, 3, 32}, {7, 1, 8}, {1, 4, 24}};
  for (const Case& c : cases) {
    const size_t bytes = size_t(c.width) * c.height * c.bits / 8;
    Bytes pixels(bytes);
    // The values wrap at 256, but as 37 is odd none repeats within 256 bytes. The largest case has
    // 60, so any swapped or moved byte is noticed.
    for (size_t i = 0; i < bytes; ++i) pixels[i] = uint8_t(i * 37 + 11);
    const std::string file = (dir_ / "image.tga").string();
    // Every round reuses the name, so the writer must replace the old file, also when the new
    // image is smaller (60 bytes, then 7).
    ASSERT_TRUE(writeTga(file, c.width, c.height, c.bits, pixels.data()));
    TgaImage image;
    ASSERT_TRUE(readTga(file, image, test::unreadLog()).ok()) << c.width << "x" << c.height << "x" << c.bits;
    EXPECT_EQ(image.imageType, c.bits == 8 ? 3 : 2);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.bitsPerPixel, c.bits);
    EXPECT_EQ(image.pixels, pixels);
  }
}

TEST_F(TgaFiles, WriterRefusesWhatItCannotEncode) {
  Bytes pixels(64, 0);
  EXPECT_TRUE(encodeTga(2, 2, 16, pixels.data()).empty());
  EXPECT_TRUE(encodeTga(0, 2, 24, pixels.data()).empty());
  EXPECT_TRUE(encodeTga(2, -1, 24, pixels.data()).empty());
  // 40000 is past 32767, the largest signed 16-bit width. The buffer has only 64 bytes, so the
  // refusal must come before the pixels are read.
  EXPECT_TRUE(encodeTga(40000, 1, 8, pixels.data()).empty());
  EXPECT_FALSE(writeTga((dir_ / "no" / "such" / "dir.tga").string(), 2, 2, 24, pixels.data()));
}

TEST_F(TgaFiles, FileNamesFollowThePathRules) {
  std::filesystem::create_directories(dir_ / "Models");
  const Bytes grey{42};
  ASSERT_TRUE(writeTga((dir_ / "Models" / "Skin_D.TGA").string(), 1, 1, 8, grey.data()));
  TgaImage image;
  // Backslashes and lower case must still find Models/Skin_D.TGA, even where the file system tells
  // case apart.
  EXPECT_TRUE(readTga(dir_.string() + "\\models\\skin_d.tga", image, test::unreadLog()).ok());
  EXPECT_EQ(image.pixels, grey);
  EXPECT_EQ(readTga(dir_.string() + "/models/missing.tga", image, test::unreadLog()).status,
            Status::notFound);
  EXPECT_EQ(readTga(dir_.string() + "/Models", image, test::unreadLog()).status,
            Status::notFound);  // a directory
  // A file that is there but holds no TGA image of a kind read.
  const std::string text = (dir_ / "Models" / "notes.tga").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // readTga opens it.
  std::ofstream(text) << "not an image, though named like one\n";
  const Result<> refused = readTga(text, image, test::unreadLog());
  EXPECT_EQ(refused.status, Status::badFormat);
  EXPECT_EQ(refused.path, text);
  EXPECT_TRUE(image.empty());
}

TEST(TgaRealFiles, RunLengthAndAlphaImagesLoadWithTheirSizes) {
  REQUIRE_TESTDATA();
  struct Case {
    const char* file;
    int type, width, height, bits;
  } cases[] = {
      {"md5/bob/guard1_face_d.tga", 10, 400, 200, 24},
      {"md5/bob/round_grill_d.tga", 10, 200, 200, 32},
      {"md5/bob/iron_grill_d.tga", 2, 256, 256, 32},
      {"md5/bob/guard1_body_d.tga", 2, 400, 400, 24},
      {"md5/bob/guard1_body_h.tga", 3, 256, 256, 8},
  };
  for (const Case& c : cases) {
    TgaImage image;
    ASSERT_TRUE(readTga(test::testdataFile(c.file), image, test::unreadLog()).ok()) << c.file;
    EXPECT_EQ(image.imageType, c.type) << c.file;
    EXPECT_EQ(image.width, c.width) << c.file;
    EXPECT_EQ(image.height, c.height) << c.file;
    EXPECT_EQ(image.bitsPerPixel, c.bits) << c.file;
    EXPECT_EQ(image.pixels.size(), size_t(c.width) * c.height * c.bits / 8) << c.file;
  }
}

TEST(TgaRealFiles, AlphaImagesCarryRealTransparency) {
  REQUIRE_TESTDATA();
  for (const char* file : {"md5/bob/round_grill_d.tga", "md5/bob/iron_grill_d.tga"}) {
    TgaImage image;
    ASSERT_TRUE(readTga(test::testdataFile(file), image, test::unreadLog()).ok()) << file;
    size_t opaque = 0, clear = 0;
    // Alpha is the fourth byte of each pixel, hence the start at 3. Requiring both 255 and 0 would
    // catch a reader that fills alpha with one constant.
    for (size_t i = 3; i < image.pixels.size(); i += 4) {
      opaque += image.pixels[i] == 255;
      clear += image.pixels[i] == 0;
    }
    EXPECT_GT(opaque, 0u) << file;
    EXPECT_GT(clear, 0u) << file;
  }
}

}  // namespace
}  // namespace dravik
