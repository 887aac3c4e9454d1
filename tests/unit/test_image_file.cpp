// Texture images in PNG and JPEG: the same pixels as the TGA they were written from (PNG exactly,
// JPEG within its loss), the ".tga" name falling back to ".png" then ".jpg", and damaged files
// refused without a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "image_encode.h"
#include "model/image_file.h"
#include "model/material_textures.h"
#include "model/tga.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

using test::encodeJpeg;
using test::encodePng;
using test::writeFile;

// A picture that tells rows, columns and channels apart, bottom row first.
std::vector<uint8_t> picture(int width, int height, int channels) {
  std::vector<uint8_t> pixels(size_t(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        pixels[(size_t(y) * width + x) * channels + c] = uint8_t(x * 11 + y * 37 + c * 71);
  return pixels;
}

// Smooth enough for JPEG to keep within a few levels, steep enough across the rows that a
// picture turned upside down is far off.
std::vector<uint8_t> smoothPicture(int width, int height, int channels) {
  std::vector<uint8_t> pixels(size_t(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        pixels[(size_t(y) * width + x) * channels + c] =
            uint8_t(20 + y * 200 / (height - 1) + (c == 1 ? x : 0));
  return pixels;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(ImageFile, PngGivesTheSamePixelsAsItsTga) {
  test::ScratchDir dir;
  for (int channels : {1, 3, 4}) {
    SCOPED_TRACE(channels);
    const int w = 7, h = 5;  // odd sizes: rows are not padded
    const std::vector<uint8_t> pixels = picture(w, h, channels);
    const std::string tgaFile = dir.file("p.tga"), pngFile = dir.file("p.png");
    ASSERT_TRUE(writeTga(tgaFile, w, h, channels * 8, pixels.data()));
    writeFile(pngFile, encodePng(w, h, channels, pixels.data()));

    TgaImage fromTga, fromPng;
    ASSERT_TRUE(readTga(tgaFile, fromTga, test::unreadLog()).ok());
    ASSERT_TRUE(readImageFile(pngFile, fromPng, test::unreadLog()).ok());
    EXPECT_EQ(fromPng.width, fromTga.width);
    EXPECT_EQ(fromPng.height, fromTga.height);
    EXPECT_EQ(fromPng.bitsPerPixel, fromTga.bitsPerPixel);
    EXPECT_EQ(fromPng.imageType, fromTga.imageType);
    EXPECT_EQ(fromPng.pixels, fromTga.pixels);
  }
}

// The one PNG writer of screenshots, rendered pictures, thumbnails and exported textures: rows
// top first (the readers hand them back bottom first), its text chunks kept, and a failed write
// said so, with nothing left under the name.
TEST(ImageFile, WrittenPngReadsBackWithItsTextChunks) {
  test::ScratchDir dir;
  for (int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    const int w = 7, h = 5;
    const std::vector<uint8_t> topFirst = picture(w, h, channels);
    const std::string file = dir.file("w.png");
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(writePng(out, w, h, channels, topFirst.data(),
                         {{"Thumb::URI", "file:///m.md5mesh"}, {"Software", "dravik"}}));
    ASSERT_EQ(std::fclose(out), 0);

    TgaImage back;
    ASSERT_TRUE(readImageFile(file, back, test::unreadLog()).ok());
    ASSERT_EQ(back.width, w);
    ASSERT_EQ(back.height, h);
    ASSERT_EQ(back.bitsPerPixel, channels * 8);
    const size_t row = size_t(w) * channels;
    for (int y = 0; y < h; ++y)
      EXPECT_TRUE(std::equal(back.pixels.begin() + y * row, back.pixels.begin() + (y + 1) * row,
                             topFirst.begin() + (h - 1 - y) * row))
          << "row " << y;
    std::string bytesOnDisk;
    ASSERT_TRUE(readWholeFile(file, bytesOnDisk, test::unreadLog()));
    EXPECT_NE(bytesOnDisk.find(std::string("tEXtThumb::URI") + '\0' + "file:///m.md5mesh"),
              std::string::npos);
    EXPECT_NE(bytesOnDisk.find(std::string("tEXtSoftware") + '\0' + "dravik"), std::string::npos);
  }

  const std::vector<uint8_t> pixels = picture(4, 4, 3);
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full) {
    EXPECT_FALSE(writePng(full, 4, 4, 3, pixels.data()));
    std::fclose(full);
  }
  const std::string nowhere = dir.file("no-such-folder/p.png");
  EXPECT_FALSE(writePng(nowhere, 4, 4, 3, pixels.data()));
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  EXPECT_FALSE(writePng(dir.file("two.png"), 4, 4, 2, pixels.data())) << "two channels";
  EXPECT_FALSE(std::filesystem::exists(dir.file("two.png")));
}

TEST(ImageFile, JpegGivesTheTgaPixelsWithinItsLoss) {
  test::ScratchDir dir;
  for (int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    const int w = 24, h = 16;
    const std::vector<uint8_t> pixels = smoothPicture(w, h, channels);
    const std::string tgaFile = dir.file("j.tga"), jpgFile = dir.file("j.jpg");
    ASSERT_TRUE(writeTga(tgaFile, w, h, channels * 8, pixels.data()));
    writeFile(jpgFile, encodeJpeg(w, h, channels, pixels.data()));

    TgaImage fromTga, fromJpeg;
    ASSERT_TRUE(readTga(tgaFile, fromTga, test::unreadLog()).ok());
    ASSERT_TRUE(readImageFile(jpgFile, fromJpeg, test::unreadLog()).ok());
    EXPECT_EQ(fromJpeg.width, w);
    EXPECT_EQ(fromJpeg.height, h);
    EXPECT_EQ(fromJpeg.bitsPerPixel, fromTga.bitsPerPixel);
    ASSERT_EQ(fromJpeg.pixels.size(), fromTga.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < fromTga.pixels.size(); ++i)
      worst = std::max(worst, std::abs(int(fromJpeg.pixels[i]) - int(fromTga.pixels[i])));
    EXPECT_LE(worst, 8);
  }
}

TEST(ImageFile, DamagedPngAndJpegAreRefused) {
  const std::vector<uint8_t> pixels = smoothPicture(32, 32, 3);
  const std::string png = encodePng(32, 32, 3, pixels.data());
  const std::string jpeg = encodeJpeg(32, 32, 3, pixels.data());
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(jpeg.empty());

  // A PNG header claiming 30000 x 30000 pixels in a file of a few bytes.
  std::string huge = png.substr(0, 33);
  const uint8_t side[4] = {0, 0, 0x75, 0x30};
  huge.replace(16, 4, reinterpret_cast<const char*>(side), 4);
  huge.replace(20, 4, reinterpret_cast<const char*>(side), 4);

  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"png cut in half", png.substr(0, png.size() / 2)},
      {"png signature only", png.substr(0, 8)},
      {"png with garbage after its signature", png.substr(0, 8) + std::string(200, '\x5a')},
      {"png claiming a huge size", huge},
      {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2)},
      {"jpeg start marker only", jpeg.substr(0, 3)},
      {"jpeg with garbage after its start", jpeg.substr(0, 3) + std::string(300, '\x11')},
      {"empty file", ""},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TgaImage image;
    const std::string file = writeFile(dir.file("bad.img"), c.file);
    const Result<> read = readImageFile(file, image, test::unreadLog());
    EXPECT_EQ(read.status, Status::badFormat);
    EXPECT_EQ(read.path, file);
    EXPECT_TRUE(image.empty());
    if (c.file.size() >= 8) {
      EXPECT_FALSE(readPngFromMemory(bytes(c.file), c.file.size(), image, test::unreadLog()));
      EXPECT_FALSE(readJpegFromMemory(bytes(c.file), c.file.size(), image, test::unreadLog()));
      EXPECT_TRUE(image.empty());
    }
  }
}

// Which file a ".tga" name reads, for the files present in the folder.
TEST(ImageFile, TgaNameFallsBackToPngThenJpeg) {
  const std::vector<uint8_t> pixels = smoothPicture(8, 8, 3);
  const std::string tga(reinterpret_cast<const char*>(encodeTga(8, 8, 24, pixels.data()).data()),
                        18 + pixels.size());
  const std::string png = encodePng(8, 8, 3, pixels.data());
  const std::string jpeg = encodeJpeg(8, 8, 3, pixels.data());
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string asked, read;
    Status status = Status::ok;
  };
  const Case cases[] = {
      {{{"skin_d.tga", tga}, {"skin_d.png", png}}, "skin_d.tga", "skin_d.tga"},
      {{{"skin_d.png", png}, {"skin_d.jpg", jpeg}}, "skin_d.tga", "skin_d.png"},
      {{{"skin_d.jpg", jpeg}}, "skin_d.tga", "skin_d.jpg"},
      {{{"skin_d.jpg", jpeg}}, "skin_d.TGA", "skin_d.jpg"},
      // A damaged PNG does not hide a good JPEG.
      {{{"skin_d.png", png.substr(0, 20)}, {"skin_d.jpg", jpeg}}, "skin_d.tga", "skin_d.jpg"},
      // A TGA that is present but damaged is not replaced: the name exists.
      {{{"skin_d.tga", tga.substr(0, 10)}, {"skin_d.png", png}},
       "skin_d.tga",
       "",
       Status::badFormat},
      // Only ".tga" names fall back.
      {{{"skin_d.png", png}}, "skin_d.bmp", "", Status::notFound},
      {{{"other.png", png}}, "skin_d.tga", "", Status::notFound},
      // A damaged stand-in is what is said of a missing TGA.
      {{{"skin_d.png", png.substr(0, 20)}}, "skin_d.tga", "", Status::badFormat},
      // A PNG named as a TGA is still read by its content.
      {{{"skin_d.tga", png}}, "skin_d.tga", "skin_d.tga"},
  };
  for (const Case& c : cases) {
    test::ScratchDir dir;
    std::string listed;
    for (const auto& [name, contents] : c.files) {
      writeFile(dir.file(name), contents);
      listed += name + " ";
    }
    SCOPED_TRACE(listed + "asked " + c.asked);
    TgaImage image;
    const Result<std::string> read = readTextureFile(dir.file(c.asked), image, test::unreadLog());
    EXPECT_EQ(read.status, c.status) << read.message;
    EXPECT_EQ(read.value, c.read.empty() ? "" : dir.file(c.read));
    EXPECT_EQ(image.empty(), c.read.empty());
  }
}

TEST(ImageFile, MaterialRolesFindPngAndJpegFiles) {
  test::ScratchDir dir;
  const std::vector<uint8_t> rgb = picture(4, 4, 3), grey = picture(4, 4, 1);
  writeFile(dir.file("skin_d.png"), encodePng(4, 4, 3, rgb.data()));
  writeFile(dir.file("skin_s.jpg"), encodeJpeg(4, 4, 3, rgb.data()));
  writeFile(dir.file("skin_local.png"), encodePng(4, 4, 3, rgb.data()));
  writeFile(dir.file("skin_h.jpg"), encodeJpeg(4, 4, 1, grey.data()));
  const MaterialImages images = readMaterialImages(dir.file("skin"), test::unreadLog());
  EXPECT_EQ(images.diffuseFile, dir.file("skin_d.png"));
  EXPECT_EQ(images.diffuse.pixels, rgb);
  EXPECT_EQ(images.specularFile, dir.file("skin_s.jpg"));
  EXPECT_EQ(images.localNormalsFile, dir.file("skin_local.png"));
  EXPECT_EQ(images.heightFile, dir.file("skin_h.jpg"));
  EXPECT_EQ(images.height.bitsPerPixel, 8);
}

}  // namespace
}  // namespace dravik
