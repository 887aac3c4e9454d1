#include "tools/tool_common.h"

#include <png.h>

#include <cstdio>

namespace dravik {

bool writePng(const std::string& path, int width, int height, int channels,
              const unsigned char* pixels) {
  if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) || !pixels) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  int ok = png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr);
  return ok != 0;
}

std::string withTrailingSeparator(const std::string& dir) {
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir;
  return dir + "/";
}

}  // namespace dravik
