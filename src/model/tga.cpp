#include "model/tga.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/paths.h"

namespace dravik {

namespace {

constexpr size_t kHeaderSize = 18;
constexpr uint8_t kTopLeftOrigin = 0x20;  // bit 5 of the image descriptor

struct TgaHeader {
  uint8_t idLength;
  uint8_t colorMapType;
  uint8_t imageType;
  uint16_t colorMapFirst;
  uint16_t colorMapLength;
  uint8_t colorMapEntryBits;
  int16_t width;
  int16_t height;
  uint8_t bitsPerPixel;
  uint8_t descriptor;
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

TgaHeader parseHeader(const uint8_t* p) {
  TgaHeader h;
  h.idLength = p[0];
  h.colorMapType = p[1];
  h.imageType = p[2];
  h.colorMapFirst = le16(p + 3);
  h.colorMapLength = le16(p + 5);
  h.colorMapEntryBits = p[7];
  h.width = static_cast<int16_t>(le16(p + 12));
  h.height = static_cast<int16_t>(le16(p + 14));
  h.bitsPerPixel = p[16];
  h.descriptor = p[17];
  return h;
}

bool supportedType(uint8_t type) { return type == 2 || type == 3 || type == 10 || type == 11; }

// Expands run-length packets into `out` (exactly out.size() bytes). A packet that runs past the
// image is cut at its end; data that ends before the image is filled is a damaged file.
bool decodeRunLength(const uint8_t* data, size_t size, size_t bytesPerPixel,
                     std::vector<uint8_t>& out) {
  size_t in = 0, filled = 0;
  const size_t total = out.size();
  while (filled < total) {
    if (in >= size) return false;
    const uint8_t packet = data[in++];
    const size_t count = (packet & 0x7F) + 1u;
    const size_t bytes = std::min(count * bytesPerPixel, total - filled);
    if (packet >= 128) {
      if (size - in < bytesPerPixel) return false;
      for (size_t b = 0; b < bytes; ++b) out[filled + b] = data[in + b % bytesPerPixel];
      in += bytesPerPixel;
    } else {
      // Literal pixels cut at the image end still occupy their full length in the file, but
      // nothing after them is read, so only the bytes used must be present.
      if (size - in < bytes) return false;
      std::memcpy(out.data() + filled, data + in, bytes);
      in += count * bytesPerPixel;
    }
    filled += bytes;
  }
  return true;
}

void swapRedBlue(std::vector<uint8_t>& pixels, size_t bytesPerPixel) {
  for (size_t i = 0; i + bytesPerPixel <= pixels.size(); i += bytesPerPixel)
    std::swap(pixels[i], pixels[i + 2]);
}

void flipRows(std::vector<uint8_t>& pixels, size_t rowBytes, size_t rows) {
  for (size_t i = 0; i < rows / 2; ++i)
    std::swap_ranges(pixels.begin() + i * rowBytes, pixels.begin() + (i + 1) * rowBytes,
                     pixels.begin() + (rows - 1 - i) * rowBytes);
}

}  // namespace

bool readTgaFromMemory(const uint8_t* data, size_t size, TgaImage& image) {
  image.release();
  if (!data || size < kHeaderSize) return false;
  const TgaHeader h = parseHeader(data);
  if (!supportedType(h.imageType)) return false;
  // An image without pixels, or with a pixel size no texture path can use, is refused.
  if (h.width <= 0 || h.height <= 0) return false;
  if (h.bitsPerPixel == 0 || h.bitsPerPixel % 8 != 0 || h.bitsPerPixel > 32) return false;

  // Image ID and colour map are skipped; colour-map entries of 15 or 16 bits take two bytes.
  const size_t skip = h.idLength + size_t{h.colorMapLength} * ((h.colorMapEntryBits + 7u) / 8u);
  if (size - kHeaderSize < skip) return false;
  const uint8_t* pixelData = data + kHeaderSize + skip;
  const size_t available = size - kHeaderSize - skip;

  const size_t p = h.bitsPerPixel / 8u;
  const size_t rowBytes = size_t(h.width) * p;
  const size_t total = rowBytes * size_t(h.height);
  const bool runLength = h.imageType >= 10;
  // Never allocate for more pixels than the file can describe: a run-length packet of 1 + p
  // bytes gives at most 128 pixels.
  const size_t mostBytes = runLength ? (available / (1 + p)) * 128 * p : available;
  if (total > mostBytes) return false;

  try {
    image.pixels.resize(total);
  } catch (const std::bad_alloc&) {
    image.release();
    return false;
  }
  if (runLength) {
    if (!decodeRunLength(pixelData, available, p, image.pixels)) {
      image.release();
      return false;
    }
  } else {
    std::memcpy(image.pixels.data(), pixelData, total);
  }
  if (p == 3 || p == 4) swapRedBlue(image.pixels, p);
  if (h.descriptor & kTopLeftOrigin) flipRows(image.pixels, rowBytes, size_t(h.height));

  image.imageType = h.imageType;
  image.width = h.width;
  image.height = h.height;
  image.bitsPerPixel = h.bitsPerPixel;
  return true;
}

Result<> readTga(const std::string& fileName, TgaImage& image, Log& log) {
  image.release();
  size_t size = 0;
  std::FILE* f = openRegularFile(fileName, log, &size);
  if (!f) return Result<>::failed(Status::notFound, fileName, "no regular file of that name");
  // The header decides before the rest is read, so a large file of another kind costs nothing.
  std::vector<uint8_t> file(kHeaderSize);
  bool ok = size >= kHeaderSize && std::fread(file.data(), 1, kHeaderSize, f) == kHeaderSize &&
            supportedType(parseHeader(file.data()).imageType);
  try {
    if (ok) {
      file.resize(size);
      file.resize(kHeaderSize + std::fread(file.data() + kHeaderSize, 1, size - kHeaderSize, f));
      ok = !std::ferror(f);
    }
  } catch (const std::bad_alloc&) {
    std::fclose(f);
    return Result<>::failed(Status::outOfMemory, fileName, "the image could not be read");
  }
  std::fclose(f);
  if (!ok || !readTgaFromMemory(file.data(), file.size(), image))
    return Result<>::failed(Status::badFormat, fileName, "not a complete TGA image of a kind read");
  return Result<>::made({}, fileName);
}

std::vector<uint8_t> encodeTga(int width, int height, int bitsPerPixel, const uint8_t* pixels) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || !pixels) return {};
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return {};
  const size_t p = size_t(bitsPerPixel) / 8;
  const size_t total = size_t(width) * size_t(height) * p;
  std::vector<uint8_t> file(kHeaderSize + total);
  file[2] = bitsPerPixel == 8 ? 3 : 2;
  file[12] = uint8_t(width & 0xFF);
  file[13] = uint8_t(width >> 8);
  file[14] = uint8_t(height & 0xFF);
  file[15] = uint8_t(height >> 8);
  file[16] = uint8_t(bitsPerPixel);
  file[17] = bitsPerPixel == 32 ? 8 : 0;  // alpha bits; bottom-left origin
  uint8_t* out = file.data() + kHeaderSize;
  std::memcpy(out, pixels, total);
  if (p >= 3)
    for (size_t i = 0; i < total; i += p) std::swap(out[i], out[i + 2]);
  return file;
}

bool writeTga(const std::string& fileName, int width, int height, int bitsPerPixel,
              const uint8_t* pixels) {
  const std::vector<uint8_t> file = encodeTga(width, height, bitsPerPixel, pixels);
  if (file.empty()) return false;
  std::FILE* f = std::fopen(normalizeSeparators(fileName).c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace dravik
