// Fuzzes the texture loader's image decoding (PNG, JPEG and TGA, told apart by signature), and
// the normal-texture maths on whatever it accepts, as the material loader would use it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "memory_file.h"
#include "base/log.h"
#include "model/image_file.h"
#include "model/normal_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static dravik::fuzz::MemoryFile file("texture");
  dravik::TgaImage image;
  dravik::LogCapture log;
  if (!dravik::readImageFile(file.hold(data, size), image, log).ok()) return 0;
  // A decoded image is whole: as many bytes as its size and depth say.
  const int bits = image.bitsPerPixel;
  if (image.width < 0 || image.height < 0 || bits < 8 || bits > 32 || bits % 8 != 0)
    std::abort();
  if (image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(bits / 8))
    std::abort();
  if (size_t(image.width) * size_t(image.height) > 512 * 512) return 0;  // keep runs fast

  const dravik::TgaImage* height = dravik::usableHeightMap(image) ? &image : nullptr;
  const dravik::TgaImage* local = dravik::usableNormalMap(image) ? &image : nullptr;
  dravik::NormalTexture normals;
  dravik::buildNormalTexture(height, local, &image, normals);
  return 0;
}
