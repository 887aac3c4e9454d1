/*
 * Reads the rendered frame back from GL and stores pictures as numbered PNG files. Both readers go
 * through one template that fetches the rows and reverses them, and the writer takes RGB pixels in
 * that layout without calling GL itself. The writer gets a starting number from a listing of the
 * folder, then relies on exclusive creation of the file to settle whether the name is really free.
 */
#include "render/screenshot.h"

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/paths.h"
#include "model/image_file.h"

namespace dravik {

namespace {

// The largest number four digits hold; a fifth digit would give a name screenshotNumber rejects.
constexpr int kLastNumber = 9999;

// The number of a name of the form dravik-NNNN.png (exactly four digits), or -1.
int screenshotNumber(const std::string& name) {
  constexpr const char* kPrefix = "dravik-";
  constexpr const char* kSuffix = ".png";
  // With the length fixed at 7 + 4 + 4 = 15, the offsets used below are known to lie inside the
  // name.
  if (name.size() != std::strlen(kPrefix) + 4 + std::strlen(kSuffix)) return -1;
  if (name.compare(0, 7, kPrefix) != 0 || name.compare(11, 4, kSuffix) != 0) return -1;
  int number = 0;
  for (int i = 7; i < 11; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    // Builds the value digit by digit: dravik-0042.png runs through 0, 0, 4 and ends at 42.
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

std::string nameFor(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "dravik-%04d.png", number);
  return name;
}

std::string joined(const std::string& folder, const std::string& name) {
  return withTrailingSeparator(folder) + name;
}

}  // namespace

namespace {

// Reads the drawn area in `format` (`components` values of T a pixel) and turns the rows round:
// GL counts rows from the bottom, pictures from the top.
template <typename T>
std::vector<T> readRows(int width, int height, GLenum format, GLenum type, int components) {
  // Tested before the casts, where a negative size would turn into a huge one.
  if (width <= 0 || height <= 0) return {};
  std::vector<T> rows(static_cast<size_t>(width) * height * components);
  GLint readBuffer = 0, drawBuffer = 0, alignment = 4;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // The frame is not shown yet: read where it was drawn (the back buffer of a window).
  glReadBuffer(static_cast<GLenum>(drawBuffer));
  // With an alignment of 4, a row of 5 RGB pixels (15 bytes) would be padded to 16 and the read
  // would run past the tightly sized vector.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, format, type, rows.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glReadBuffer(static_cast<GLenum>(readBuffer));
  std::vector<T> flipped(rows.size());
  const size_t stride = static_cast<size_t>(width) * components;
  // For height 3, output rows 0, 1, 2 come from GL rows 2, 1, 0.
  for (int y = 0; y < height; ++y)
    std::copy_n(rows.data() + static_cast<size_t>(height - 1 - y) * stride, stride,
                flipped.data() + static_cast<size_t>(y) * stride);
  return flipped;
}

}  // namespace

std::vector<unsigned char> readFramePixels(int width, int height, int channels) {
  // Any channel count other than 4 is read as RGB.
  const bool rgba = channels == 4;
  return readRows<unsigned char>(width, height, rgba ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                                 rgba ? 4 : 3);
}

std::vector<float> readFrameDepth(int width, int height) {
  return readRows<float>(width, height, GL_DEPTH_COMPONENT, GL_FLOAT, 1);
}

std::string nextScreenshotName(const std::string& folder) {
  // Starting from 0 makes 0001 the first name, and the -1 of foreign names never wins. Gaps are
  // not filled: 0001 and 0005 lead to 0006.
  int highest = 0;
  // A folder that cannot be listed ends the loop instead of throwing; the name then follows from
  // the entries seen so far.
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end;
       !error && it != end; it.increment(error))
    highest = std::max(highest, screenshotNumber(it->path().filename().string()));
  return highest >= kLastNumber ? std::string() : nameFor(highest + 1);
}

Result<std::string> writeScreenshot(const std::string& folder, int width, int height,
                                    const std::vector<unsigned char>& pixels) {
  using Written = Result<std::string>;
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
    return Written::failed(Status::refused, {}, "no picture to save");
  std::string name = nextScreenshotName(folder);
  // Ends after 100 taken names or once the numbers run out, both reported by the failure at the
  // bottom.
  for (int attempt = 0; attempt < 100 && !name.empty(); ++attempt) {
    const std::string path = joined(folder, name);
    // "x": never replace a file that appeared since the folder was listed.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    // A name already taken is the one error worth another try; any other would meet the next
    // number too, so it is returned.
    if (!file && errno == EEXIST) {
      const int number = screenshotNumber(name);
      name = number < kLastNumber ? nameFor(number + 1) : std::string();
      continue;
    }
    if (!file)
      return Written::failed(Status::writeFailed, path,
                             "cannot create " + path + ": " + std::strerror(errno));
    const bool written = writePng(file, width, height, 3, pixels.data());
    // Buffered data may reach the disk only at the close, so its result counts as well. The close
    // is a statement of its own so that it also happens after a failed write.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
      // Removes the partial file, which would otherwise remain as a broken picture and use up a
      // number.
      std::remove(path.c_str());
      return Written::failed(Status::writeFailed, path, "cannot write " + path);
    }
    return Written::made(name, path);
  }
  const std::string where = folder.empty() ? "." : folder;
  return Written::failed(Status::writeFailed, where, "no free screenshot number left in " + where);
}

}  // namespace dravik
