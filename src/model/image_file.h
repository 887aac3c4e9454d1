// Reading texture images whatever their file format: TGA, PNG or JPEG; writing pictures as PNG.
//
// Every decoder fills the same record as the TGA reader: pixels bottom row first, bytes red,
// green, blue (alpha last) or one grey byte, 8, 24 or 32 bits per pixel. The format is told by
// the file's first bytes, not its name. Damaged or truncated files are refused, never half-read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/model.h"

namespace dravik {

class Log;

class ArchiveSet;

// A text chunk of a PNG file: Latin-1 keyword and text.
struct PngText {
  std::string key;
  std::string text;
};

// Writes 8-bit RGB or RGBA pixels (channels 3 or 4), top row first, as PNG with the given text
// chunks: into an open file (flushed, left open), or into the file `path`. False when nothing or
// not all could be written.
bool writePng(std::FILE* file, int width, int height, int channels, const unsigned char* pixels,
              const std::vector<PngText>& texts = {});
bool writePng(const std::string& path, int width, int height, int channels,
              const unsigned char* pixels);

// PNG from a buffer holding a whole file. Grey stays 8 bits, colour gives 24 and anything with
// transparency 32; 16-bit samples are cut to 8.
bool readPngFromMemory(const uint8_t* data, size_t size, TgaImage& image, Log& log);

// JPEG from a buffer holding a whole file: grey gives 8 bits, colour 24. CMYK is refused.
// Both decoders put the library's complaint about a damaged file into `log`.
bool readJpegFromMemory(const uint8_t* data, size_t size, TgaImage& image, Log& log);

// A whole image file, found by the path rules of base/paths.h (a relative name under `folder`),
// decoded by its signature. notFound without a regular file of that name, outOfMemory when it
// could not be held, badFormat when it does not decode; the image is then empty.
Result<> readImageFile(const std::string& fileName, TgaImage& image, Log& log,
                       const std::string& folder = {});

// A whole image file held in memory, decoded by its signature; badFormat when it does not.
Result<> readImageBytes(const std::string& file, TgaImage& image, Log& log);

// The name under which a texture is read: `name` itself when it exists; when it ends in ".tga"
// (any case) and does not exist, the same name ending in ".png" and then ".jpg" (the first that
// reads), so data converted to other formats still loads. The value (and path) is the name that
// was read; when none was, the image is empty and the failure is the file's that exists but does
// not read, else notFound. A relative name is found under `folder`; the name returned stays as
// written.
Result<std::string> readTextureFile(const std::string& name, TgaImage& image, Log& log,
                                    const std::string& folder = {});

// As readTextureFile, with `name` an entry of the archives: the entry itself when one holds it,
// else for a ".tga" name the ".png" and then ".jpg" entries. `archive` receives the archive the
// image was read from. The value is the entry read; notFound when no archive holds one, badFormat
// when the one held does not decode.
Result<std::string> readArchivedTexture(const ArchiveSet& archives, const std::string& name,
                                        TgaImage& image, Log& log, std::string* archive = nullptr);

}  // namespace dravik
