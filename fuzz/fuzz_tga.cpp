// Fuzzes the TGA reader, and the normal-texture maths on whatever it accepts: the decoded image
// serves as height map, normal map and diffuse map at once, and the mip chain is halved down to
// one texel, so odd and mismatched sizes reach every index computation.
#include <cstddef>
#include <cstdint>

#include "model/normal_map.h"
#include "model/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravik::TgaImage image;
  if (!dravik::readTgaFromMemory(data, size, image)) return 0;
  if (size_t(image.width) * size_t(image.height) > 512 * 512) return 0;  // keep runs fast

  const dravik::TgaImage* height = dravik::usableHeightMap(image) ? &image : nullptr;
  const dravik::TgaImage* local = dravik::usableNormalMap(image) ? &image : nullptr;
  dravik::NormalTexture normals;
  if (!dravik::buildNormalTexture(height, local, &image, normals)) return 0;
  std::vector<uint8_t> level = normals.texels;
  int w = normals.width, h = normals.height;
  while (w > 1 || h > 1) {
    level = dravik::halveNormalMap(w, h, level.data());
    w = w / 2 > 0 ? w / 2 : 1;
    h = h / 2 > 0 ? h / 2 : 1;
    if (level.size() != size_t(w) * size_t(h) * 4) __builtin_trap();
  }
  return 0;
}
