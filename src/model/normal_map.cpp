/*
 * Builds RGBA texels whose RGB is a packed normal, either from the slopes of a height map,
 * optionally tilted by a normal map, or straight from a normal map alone. The build step checks
 * the maps and allocates the output before one of two fill loops runs, because those loops index
 * pixels without bounds checks. Alpha comes from the first source that has it, the diffuse map
 * being asked first. The halving step works on finished texels, unpacking, summing and repacking
 * them through the same byte encoding.
 */
#include "model/normal_map.h"

#include <cmath>
#include <new>

namespace dravik {

namespace {

// How strongly height differences tilt the normal.
constexpr float kHeightScale = 7.0f;

struct Normal {
  float x, y, z;
};

size_t bytesPerPixel(const TgaImage& image) { return image.bitsPerPixel / 8u; }

// The pixel array holds exactly what the size and depth say.
bool consistent(const TgaImage& image) {
  // The positive sizes are tested before the casts to size_t, and the product is formed in size_t
  // so large maps do not overflow int. The exact match is what pixelAt relies on.
  return image.width > 0 && image.height > 0 && image.bitsPerPixel % 8 == 0 &&
         image.pixels.size() ==
             size_t(image.width) * size_t(image.height) * bytesPerPixel(image);
}

const uint8_t* pixelAt(const TgaImage& image, int x, int y) {
  // The caller must keep x and y inside the image.
  return image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * bytesPerPixel(image);
}

// Gives a height from 0 to about 1; colour maps use the mean of their first three bytes, so 24-bit
// and 8-bit maps share one scale.
float heightAt(const TgaImage& map, int x, int y) {
  const uint8_t* p = pixelAt(map, x, y);
  if (map.bitsPerPixel == 8) return p[0] * 0.003921569f;  // 1/255
  return (p[0] + p[1] + p[2]) * 0.0013071896f;           // 1/765
}

uint8_t encode(float c) {
  // Maps -1 to 1, 0 to 128 and 1 to 255.
  float v = 127.0f * c + 128.0f;
  if (!(v >= 0.0f)) v = 0.0f;  // also catches NaN
  if (v > 255.0f) v = 255.0f;
  return static_cast<uint8_t>(v);  // truncation
}

// Byte 128 gives exactly 0 and 255 gives 1, while byte 0 lands slightly below -1 (-128/127).
float decode(uint8_t b) { return (b - 128.0f) / 127.0f; }

// The diffuse map's alpha at the texel of the normal texture that covers the same spot.
uint8_t diffuseAlpha(const TgaImage& diffuse, int x, int y, int width, int height) {
  // The 64-bit product avoids overflow, and x < width keeps the result below the diffuse width:
  // 256 * 511 / 512 is 255.
  const int dx = int(int64_t(diffuse.width) * x / width);
  const int dy = int(int64_t(diffuse.height) * y / height);
  return pixelAt(diffuse, dx, dy)[3];
}

bool hasAlpha(const TgaImage* image) { return image && image->bitsPerPixel == 32; }

// Takes the height drop to the next texel in x and y, wrapping at the edges so the texture tiles.
// With c = 1, r = 0 and d = 1, a is 7 and b is 0, so the normal is about (0.99, 0, 0.14). z is
// always positive.
Normal normalFromHeights(const TgaImage& heightMap, int x, int y) {
  const int w = heightMap.width, h = heightMap.height;
  const float c = heightAt(heightMap, x, y);
  const float r = heightAt(heightMap, (x + 1) % w, y);
  const float d = heightAt(heightMap, x, (y + 1) % h);
  const float a = kHeightScale * (c - r);
  const float b = kHeightScale * (c - d);
  const float k = 1.0f / std::sqrt(a * a + b * b + 1.0f);
  return {k * a, -k * b, k};
}

// Tilts a height-map normal by the normal map's x and y; a black normal-map texel means "no
// normal here".
Normal addLocalNormal(Normal n, const uint8_t* local) {
  // The zero vector encodes to 128, 128, 128, which decodes to zero again and so adds nothing to a
  // sum in halveNormalMap.
  if (local[0] == 0 && local[1] == 0 && local[2] == 0) return {0, 0, 0};
  n.x += decode(local[0]);
  n.y += decode(local[1]);
  // The height normal's z is above zero and is not changed here, so the length cannot be zero.
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return {n.x / length, n.y / length, n.z / length};
}

void fromHeightMap(const TgaImage& heightMap, const TgaImage* local, const TgaImage* diffuse,
                   NormalTexture& out) {
  const int w = out.width, h = out.height;
  const bool localSameSize = local && local->width == w && local->height == h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Normal n = normalFromHeights(heightMap, x, y);
      // A normal map of another size does not tilt the normals, though its alpha may still be read
      // below.
      if (localSameSize) n = addLocalNormal(n, pixelAt(*local, x, y));
      uint8_t* t = out.texels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      t[0] = encode(n.x);
      t[1] = encode(n.y);
      t[2] = encode(n.z);
      // The diffuse alpha is rescaled to this size, but the normal map's is read texel for texel,
      // so a smaller one covers only its own area and the rest falls through to the height map or
      // 255.
      if (hasAlpha(diffuse))
        t[3] = diffuseAlpha(*diffuse, x, y, w, h);
      else if (hasAlpha(local) && x < local->width && y < local->height)
        t[3] = pixelAt(*local, x, y)[3];
      else if (heightMap.bitsPerPixel == 32)
        t[3] = pixelAt(heightMap, x, y)[3];
      else
        t[3] = 255;
    }
  }
}

void fromNormalMap(const TgaImage& local, const TgaImage* diffuse, NormalTexture& out) {
  const int w = out.width, h = out.height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* l = pixelAt(local, x, y);
      uint8_t* t = out.texels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      // The bytes are copied without renormalising, so a black texel stays 0, 0, 0 here.
      t[0] = l[0];
      t[1] = l[1];
      t[2] = l[2];
      if (hasAlpha(diffuse))
        t[3] = diffuseAlpha(*diffuse, x, y, w, h);
      else
        t[3] = local.bitsPerPixel == 32 ? l[3] : 255;
    }
  }
}

}  // namespace

bool usableHeightMap(const TgaImage& image) {
  return consistent(image) &&
         (image.bitsPerPixel == 8 || image.bitsPerPixel == 24 || image.bitsPerPixel == 32);
}

bool usableNormalMap(const TgaImage& image) {
  return consistent(image) && (image.bitsPerPixel == 24 || image.bitsPerPixel == 32);
}

bool buildNormalTexture(const TgaImage* heightMap, const TgaImage* localNormals,
                        const TgaImage* diffuse, NormalTexture& out) {
  // Cleared first, so every failure leaves an empty texture.
  out = NormalTexture{};
  if (heightMap && !usableHeightMap(*heightMap)) return false;
  if (localNormals && !usableNormalMap(*localNormals)) return false;
  if (!heightMap && !localNormals) return false;
  // Only a well-formed 32-bit diffuse map lends its alpha.
  if (diffuse && !(consistent(*diffuse) && diffuse->bitsPerPixel == 32)) diffuse = nullptr;

  // The height map sets the size even when both maps are given, since its heights are sampled once
  // per output texel.
  const TgaImage& sizeSource = heightMap ? *heightMap : *localNormals;
  out.width = sizeSource.width;
  out.height = sizeSource.height;
  try {
    out.texels.resize(size_t(out.width) * size_t(out.height) * 4);
  } catch (const std::bad_alloc&) {
    out = NormalTexture{};
    return false;
  }
  if (heightMap)
    fromHeightMap(*heightMap, localNormals, diffuse, out);
  else
    fromNormalMap(*localNormals, diffuse, out);
  return true;
}

std::vector<uint8_t> halveNormalMap(int width, int height, const uint8_t* pixels) {
  const int w = width > 0 ? width : 1, h = height > 0 ? height : 1;
  const int halfW = w / 2 > 0 ? w / 2 : 1, halfH = h / 2 > 0 ? h / 2 : 1;
  std::vector<uint8_t> out(size_t(halfW) * size_t(halfH) * 4);
  // Missing pixels or a bad size yield zeroed texels of the clamped half size.
  if (!pixels || width <= 0 || height <= 0) return out;
  auto texel = [&](int x, int y) { return pixels + (size_t(y) * size_t(w) + size_t(x)) * 4; };
  for (int row = 0; row < halfH; ++row) {
    // The wrap matters when a side is 1: (0 + 1) % 1 is 0, so the single row is counted twice.
    const int i = 2 * row, i1 = (i + 1) % h;
    for (int column = 0; column < halfW; ++column) {
      const int j = 2 * column, j1 = (j + 1) % w;
      const uint8_t* block[4] = {texel(j, i), texel(j1, i), texel(j, i1), texel(j1, i1)};
      float sum[3] = {0, 0, 0};
      int alpha = 0;
      for (const uint8_t* t : block) {
        for (int c = 0; c < 3; ++c) sum[c] += decode(t[c]);
        alpha += t[3];
      }
      const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
      // Opposing normals can cancel out; the sum is then left near zero instead of being divided
      // by a tiny length.
      if (length > 0.0001f)
        for (float& c : sum) c /= length;
      uint8_t* o = out.data() + (size_t(row) * size_t(halfW) + size_t(column)) * 4;
      for (int c = 0; c < 3; ++c) o[c] = encode(sum[c]);
      // Four alphas add up to at most 1020, so the shifted value fits a byte.
      o[3] = static_cast<uint8_t>(alpha >> 2);
    }
  }
  return out;
}

}  // namespace dravik
