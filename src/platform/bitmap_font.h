// Bitmap fonts for the overlay text, shared by every platform: the glyph pictures of a system
// font, and display lists that draw them with glBitmap.
#pragma once

#include <string>
#include <vector>

namespace dravik {

// One glyph as glBitmap takes it: a 1-bit picture of width x rows pixels, bottom row first, each
// row padded to whole bytes with the leftmost pixel in the most significant bit. Drawn at pen
// position (x, y), its lower left pixel is (x - xOrigin, y - yOrigin); the pen then moves right by
// `advance`. A glyph that could not be rendered is empty (0 x 0, no advance).
struct FontGlyph {
  int width = 0;
  int rows = 0;
  float xOrigin = 0;
  float yOrigin = 0;
  float advance = 0;
  std::vector<unsigned char> bits;

  int rowBytes() const { return (width + 7) / 8; }
  // Pixel x of row y (0 = bottom row).
  bool pixel(int x, int y) const {
    return (bits[static_cast<size_t>(y) * rowBytes() + x / 8] >> (7 - x % 8)) & 1;
  }
};

// Resolves `face` through fontconfig (a metric-compatible substitute when it is absent) and
// renders glyphs first .. first+count-1 in bold at `height` pixels into `glyphs` (count
// entries). Returns false when no font could be loaded.
bool renderFontGlyphs(const std::string& face, int height, int first, int count,
                      std::vector<FontGlyph>& glyphs);

// Compiles glyph i into display list listBase + i, drawing it with glBitmap and advancing the
// raster position. Needs a current GL context.
void compileFontLists(const std::vector<FontGlyph>& glyphs, unsigned listBase);

// renderFontGlyphs followed by compileFontLists. Returns false when no font could be loaded.
bool buildBitmapFontLists(const std::string& face, int height, int first, int count,
                          unsigned listBase);

}  // namespace dravik
