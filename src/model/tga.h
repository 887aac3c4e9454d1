// TGA images: the reader used for every texture and a small writer for tests and demo content.
//
// The reader takes uncompressed and run-length encoded true-colour and grey images (types 2, 3,
// 10, 11) and returns them bottom row first with bytes red, green, blue (alpha last), whatever
// the file's origin and byte order. Damaged files are refused rather than half-read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"

namespace dravik {

class Log;

// Reads a TGA file found by the path rules of base/paths.h: ok when the file opens and holds a
// complete image of type 2, 3, 10 or 11, else notFound, badFormat or outOfMemory with `image`
// left empty.
Result<> readTga(const std::string& fileName, TgaImage& image, Log& log);

// The same from a buffer holding a whole file.
bool readTgaFromMemory(const uint8_t* data, size_t size, TgaImage& image);

// Encodes an uncompressed TGA: 24 or 32 bits (RGB or RGBA bytes) or 8 bits (grey), pixels bottom
// row first, width * height * bitsPerPixel / 8 of them. Empty for unsupported arguments.
std::vector<uint8_t> encodeTga(int width, int height, int bitsPerPixel, const uint8_t* pixels);

// encodeTga written to a file. False when the arguments are unsupported or the write fails.
bool writeTga(const std::string& fileName, int width, int height, int bitsPerPixel,
              const uint8_t* pixels);

}  // namespace dravik
