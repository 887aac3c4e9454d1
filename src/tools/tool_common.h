// Helpers shared by the command-line tools.
#pragma once

#include <string>

namespace dravik {

// Writes an RGB(A) image, top row first, as a PNG file. Returns false on failure.
bool writePng(const std::string& path, int width, int height, int channels,
              const unsigned char* pixels);

// A folder name as a base path: empty stays empty, anything else ends in a separator.
std::string withTrailingSeparator(const std::string& dir);

// Whether a file can be written at `path` now, without changing anything there: an existing
// file is opened for writing and left as it is, a new one is created and removed again. On
// failure `error` says why.
bool checkWritable(const std::string& path, std::string& error);

}  // namespace dravik
