/*
 * Turns a system font into OpenGL display lists. A face name is resolved to a file by fontconfig,
 * FreeType renders each character to a 1-bit picture, and takeGlyph converts that to the layout
 * glBitmap reads. Rendering needs no GL context, so it is kept apart from compiling the lists,
 * which does.
 */
#include "platform/bitmap_font.h"

#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstddef>
#include <vector>

namespace dravik {

namespace {

// The font file that fontconfig picks for a bold face of that family (or its substitute).
bool findFontFile(const std::string& face, std::string& file, int& index, bool& isBold) {
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions have to run before FcFontMatch, which expects a completed pattern. The
  // match is the nearest font, not necessarily the family or weight asked for.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* path = nullptr;
  bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
  if (found) {
    // The path belongs to the match, so it is copied before the match is destroyed.
    file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    // A match that states no weight counts as regular and is emboldened later.
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    isBold = weight >= FC_WEIGHT_DEMIBOLD;
  }
  FcPatternDestroy(match);
  return found;
}

// The glyph in the face's glyph slot, rows turned bottom first.
FontGlyph takeGlyph(FT_GlyphSlot slot) {
  const FT_Bitmap& bitmap = slot->bitmap;
  FontGlyph glyph;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.rows = static_cast<int>(bitmap.rows);
  int rowBytes = glyph.rowBytes();
  glyph.bits.assign(static_cast<size_t>(rowBytes) * glyph.rows, 0);
  for (int y = 0; y < glyph.rows; ++y) {
    const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    // A negative pitch means the buffer starts with the bottom row: of 10 rows, the top one (y =
    // 0) lies 9 strides in.
    if (bitmap.pitch < 0)
      src = bitmap.buffer + static_cast<ptrdiff_t>(glyph.rows - 1 - y) * -bitmap.pitch;
    std::copy(src, src + rowBytes,
              glyph.bits.begin() + static_cast<ptrdiff_t>(glyph.rows - 1 - y) * rowBytes);
  }
  glyph.xOrigin = static_cast<float>(-slot->bitmap_left);
  // bitmap_top counts rows above the baseline: 10 rows with a top of 8 leave 2 below it.
  glyph.yOrigin = static_cast<float>(glyph.rows - slot->bitmap_top);
  // FreeType advances are in 1/64 pixel, so 640 becomes 10.
  glyph.advance = static_cast<float>(slot->advance.x) / 64.0f;
  return glyph;
}

}  // namespace

bool renderFontGlyphs(const std::string& face, int height, int first, int count,
                      std::vector<FontGlyph>& glyphs) {
  glyphs.clear();
  if (height <= 0 || count <= 0) return false;
  std::string file;
  int index = 0;
  bool isBold = false;
  if (!findFontFile(face, file, index, isBold)) return false;

  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face ftFace = nullptr;
  if (FT_New_Face(library, file.c_str(), index, &ftFace) != 0) {
    FT_Done_FreeType(library);
    return false;
  }
  // The requested height is the character cell (ascent plus descent), as system fonts take it.
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
  request.height = static_cast<FT_Long>(height) * 64;
  if (FT_Request_Size(ftFace, &request) != 0) FT_Set_Pixel_Sizes(ftFace, 0, height);

  // Sized up front so that a character that fails to load leaves an empty glyph and the later ones
  // keep their index.
  glyphs.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    FT_ULong code = static_cast<FT_ULong>(first + i);
    bool loaded = FT_Load_Char(ftFace, code, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0;
    // Emboldening works on the outline, so it has to come before FT_Render_Glyph replaces the
    // outline with a bitmap.
    if (loaded && !isBold && ftFace->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
      FT_GlyphSlot_Embolden(ftFace->glyph);
    if (loaded) loaded = FT_Render_Glyph(ftFace->glyph, FT_RENDER_MODE_MONO) == 0;
    if (loaded) glyphs[static_cast<size_t>(i)] = takeGlyph(ftFace->glyph);
  }

  FT_Done_Face(ftFace);
  FT_Done_FreeType(library);
  return true;
}

void compileFontLists(const std::vector<FontGlyph>& glyphs, unsigned listBase) {
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // captured when the lists are compiled
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const FontGlyph& g = glyphs[i];
    glNewList(listBase + static_cast<unsigned>(i), GL_COMPILE);
    // A space has no pixels but still needs glBitmap to move the raster position. An entirely
    // empty glyph compiles to an empty list, which can still be called.
    if (g.width > 0 || g.advance != 0) {
      static const GLubyte kNoBits = 0;
      glBitmap(g.width, g.rows, g.xOrigin, g.yOrigin, g.advance, 0,
               g.bits.empty() ? &kNoBits : g.bits.data());
    }
    glEndList();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

bool buildBitmapFontLists(const std::string& face, int height, int first, int count,
                          unsigned listBase) {
  std::vector<FontGlyph> glyphs;
  // On failure no list is compiled, so whatever the range from listBase held stays as it was.
  if (!renderFontGlyphs(face, height, first, count, glyphs)) return false;
  compileFontLists(glyphs, listBase);
  return true;
}

}  // namespace dravik
