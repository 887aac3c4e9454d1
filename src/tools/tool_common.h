// Helpers shared by the command-line tools.
#pragma once

#include <string>

namespace dravik {

// Writes an RGB(A) image, top row first, as a PNG file. Returns false on failure.
bool writePng(const std::string& path, int width, int height, int channels,
              const unsigned char* pixels);

// A folder name as a base path: empty stays empty, anything else ends in a separator.
std::string withTrailingSeparator(const std::string& dir);

}  // namespace dravik
