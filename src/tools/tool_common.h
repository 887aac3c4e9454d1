// Helpers shared by the command-line tools.
#pragma once

#include <string>

namespace dravik {

// Writes an RGB(A) image, top row first, as a PNG file. Returns false on failure.
bool writePng(const std::string& path, int width, int height, int channels,
              const unsigned char* pixels);

}  // namespace dravik
