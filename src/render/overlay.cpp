#include "render/overlay.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "model/model.h"
#include "platform/bitmap_font.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

namespace {

// Where a glyph sits in its font's texture, and how it is placed and advanced.
struct GlyphPlace {
  int width = 0, rows = 0;
  float xOrigin = 0, yOrigin = 0, advance = 0;
  int texelX = 0, texelY = 0;
};

struct GlyphTexture {
  GLuint texture = 0;
  int width = 0, height = 0;
  std::array<GlyphPlace, kFontCharCount> glyphs{};
};

// The glyph textures of the fonts that createOverlayFont made, by their first display list. A
// font's lists and texture live in the context that made it; a new font with the same first list
// (a later context) replaces the entry.
std::unordered_map<unsigned, GlyphTexture>& glyphTextures() {
  static std::unordered_map<unsigned, GlyphTexture> textures;
  return textures;
}

void forgetGlyphTexture(unsigned fontBase, bool deleteTexture) {
  auto found = glyphTextures().find(fontBase);
  if (found == glyphTextures().end()) return;
  if (deleteTexture) glDeleteTextures(1, &found->second.texture);
  glyphTextures().erase(found);
}

int powerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

// Packs the glyphs in rows into one alpha texture (255 where a glyph pixel is set), bottom row
// of each glyph first, with a texel of space between glyphs. False when it would not fit.
bool makeGlyphTexture(const std::vector<FontGlyph>& glyphs, GlyphTexture& out) {
  if (glyphs.size() != static_cast<size_t>(kFontCharCount)) return false;
  int widest = 0;
  for (const FontGlyph& g : glyphs) widest = std::max(widest, g.width);
  const int width = powerOfTwoAtLeast(std::max(256, widest + 1));
  int x = 0, y = 0, shelf = 0;
  for (int i = 0; i < kFontCharCount; ++i) {
    const FontGlyph& g = glyphs[static_cast<size_t>(i)];
    GlyphPlace& place = out.glyphs[static_cast<size_t>(i)];
    place.xOrigin = g.xOrigin;
    place.yOrigin = g.yOrigin;
    place.advance = g.advance;
    if (g.width <= 0 || g.rows <= 0) continue;
    if (x + g.width > width) {
      x = 0;
      y += shelf + 1;
      shelf = 0;
    }
    place.width = g.width;
    place.rows = g.rows;
    place.texelX = x;
    place.texelY = y;
    x += g.width + 1;
    shelf = std::max(shelf, g.rows);
  }
  const int height = powerOfTwoAtLeast(std::max(1, y + shelf));
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width > maxSize || height > maxSize) return false;

  std::vector<GLubyte> texels(static_cast<size_t>(width) * height, 0);
  for (int i = 0; i < kFontCharCount; ++i) {
    const FontGlyph& g = glyphs[static_cast<size_t>(i)];
    const GlyphPlace& place = out.glyphs[static_cast<size_t>(i)];
    for (int row = 0; row < place.rows; ++row)
      for (int column = 0; column < place.width; ++column)
        if (g.pixel(column, row))
          texels[static_cast<size_t>(place.texelY + row) * width + place.texelX + column] = 255;
  }

  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glGenTextures(1, &out.texture);
  glBindTexture(GL_TEXTURE_2D, out.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
               texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPopClientAttrib();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  out.width = width;
  out.height = height;
  return true;
}

// The bytes of a text as the font draws them (see fontText).
std::vector<GLubyte> fontBytes(const char* text) {
  const std::string drawn = fontText(text);
  return std::vector<GLubyte>(drawn.begin(), drawn.end());
}

// The code point of the UTF-8 sequence at p (`left` bytes remain), and its length; a length of
// 0 when the bytes there are no valid, shortest-form sequence of a Unicode scalar value.
uint32_t decodeUtf8(const unsigned char* p, size_t left, size_t& length) {
  length = 0;
  const unsigned char lead = p[0];
  size_t count;
  uint32_t code, lowest;
  if (lead < 0x80) {
    length = 1;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    count = 2, code = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3, code = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4, code = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (left < count) return 0;
  for (size_t i = 1; i < count; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  length = count;
  return code;
}

// glBitmap through the font's lists from the current raster position.
void drawWithLists(unsigned fontBase, const std::vector<GLubyte>& bytes) {
  glPushAttrib(GL_LIST_BIT);
  glListBase(fontBase - kFontFirstChar);
  glCallLists(static_cast<GLsizei>(bytes.size()), GL_UNSIGNED_BYTE, bytes.data());
  glPopAttrib();
}

// Turns off every texture target of the active unit.
void disableTextureTargets() {
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_3D);
  glDisable(GL_TEXTURE_CUBE_MAP);
}

// One batch of textured quads from the current raster position. The quads cover exactly the
// pixels glBitmap would set (the alpha test drops the rest), in the raster colour, at the
// raster depth: the projection is laid over a viewport with a power-of-two size, so whole
// window coordinates pass through the transformation unchanged, and a fragment's z is that of
// the raster position.
void drawWithTexture(const GlyphTexture& font, const std::vector<GLubyte>& bytes) {
  GLboolean valid = GL_FALSE;
  glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  if (!valid) return;  // glBitmap draws nothing then either
  GLfloat raster[4] = {0, 0, 0, 0};
  glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
  GLint maxViewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
  // The largest power of two the viewport may have: exact in floats both ways.
  auto floorPowerOfTwo = [](GLint n) {
    GLint p = 1;
    while (p <= n / 2) p *= 2;
    return p;
  };
  const GLint viewWidth = floorPowerOfTwo(maxViewport[0]);
  const GLint viewHeight = floorPowerOfTwo(maxViewport[1]);

  // The texture state this changes is saved by hand: pushing the whole texture group copies
  // every unit's texture objects and costs more than the text itself.
  GLint activeUnit = GL_TEXTURE0, boundTexture = 0, envMode = GL_MODULATE;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_VIEWPORT_BIT |
               GL_CURRENT_BIT);
  GLint units = 1;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  for (GLint unit = units - 1; unit >= 1; --unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    disableTextureTargets();
  }
  glActiveTexture(GL_TEXTURE0);
  disableTextureTargets();
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  glDisable(GL_TEXTURE_GEN_Q);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, font.texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0);
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_STIPPLE);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_POLYGON_SMOOTH);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glViewport(0, 0, viewWidth, viewHeight);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glScalef(1.0f / static_cast<float>(font.width), 1.0f / static_cast<float>(font.height), 1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, viewWidth, 0, viewHeight, -1, 1);

  // glBitmap puts a glyph's lower left pixel at the floor of the pen position less its origin;
  // the small allowance keeps a pen a rounding error below a whole pixel on that pixel, as GL
  // implementations do.
  constexpr GLfloat kEpsilon = 0.0001f;
  GLfloat penX = raster[0], penY = raster[1];
  const GLfloat depth = 0;  // the raster position's z in these coordinates
  glBegin(GL_QUADS);
  for (GLubyte byte : bytes) {
    const GlyphPlace& g = font.glyphs[byte - kFontFirstChar];
    if (g.width > 0) {
      const float x = std::floor(penX + kEpsilon - g.xOrigin);
      const float y = std::floor(penY + kEpsilon - g.yOrigin);
      const float u = static_cast<float>(g.texelX), v = static_cast<float>(g.texelY);
      const float w = static_cast<float>(g.width), h = static_cast<float>(g.rows);
      glTexCoord2f(u, v);
      glVertex3f(x, y, depth);
      glTexCoord2f(u + w, v);
      glVertex3f(x + w, y, depth);
      glTexCoord2f(u + w, v + h);
      glVertex3f(x + w, y + h, depth);
      glTexCoord2f(u, v + h);
      glVertex3f(x, y + h, depth);
    }
    penX += g.advance;
  }
  glEnd();

  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
  glPopAttrib();
  glActiveTexture(static_cast<GLenum>(activeUnit));
}

}  // namespace

std::string fontText(const char* text) {
  std::string drawn;
  if (!text) return drawn;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t left = std::strlen(text);
  drawn.reserve(left);
  while (left > 0) {
    size_t length = 0;
    const uint32_t code = decodeUtf8(p, left, length);
    const bool valid = length > 0;
    if (!valid) length = 1;  // a stray byte stands for one character of its own
    // The font holds the printable ASCII glyphs; code 127 is a control code, not a glyph.
    drawn.push_back(valid && code >= uint32_t(kFontFirstChar) && code < 127
                        ? static_cast<char>(code)
                        : '?');
    p += length;
    left -= length;
  }
  return drawn;
}

unsigned createOverlayFont(Platform& platform, const char* face, int height, TextDrawing drawing) {
  GLuint base = glGenLists(kFontCharCount);
  if (base == 0) return 0;
  forgetGlyphTexture(base, false);  // an entry left by a font of an earlier context
  const std::string faceName = face ? face : "";
  if (!platform.buildFontLists(faceName, height, kFontFirstChar, kFontCharCount, base)) {
    glDeleteLists(base, kFontCharCount);
    return 0;
  }
  std::vector<FontGlyph> glyphs;
  GlyphTexture texture;
  if (drawing == TextDrawing::GlyphTexture &&
      platform.fontGlyphs(faceName, height, kFontFirstChar, kFontCharCount, glyphs) &&
      makeGlyphTexture(glyphs, texture))
    glyphTextures()[base] = texture;
  return base;
}

void deleteOverlayFont(unsigned fontBase) {
  if (fontBase == 0) return;
  forgetGlyphTexture(fontBase, true);
  glDeleteLists(fontBase, kFontCharCount);
}

bool fontHasGlyphTexture(unsigned fontBase) {
  return glyphTextures().count(fontBase) != 0;
}

void drawText(unsigned fontBase, const char* text, int column, int row) {
  if (fontBase == 0 || !text) return;
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(-1, -1, 0);
  glScalef(kTextGrid, kTextGrid, kTextGrid);
  glRasterPos2i(column, row);

  // Only the font's own glyphs are drawn; other bytes would reach unrelated lists.
  std::vector<GLubyte> bytes = fontBytes(text);
  if (!bytes.empty()) {
    auto found = glyphTextures().find(fontBase);
    if (found != glyphTextures().end())
      drawWithTexture(found->second, bytes);
    else
      drawWithLists(fontBase, bytes);
  }

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

std::string focusLine(const ViewerState& state, const SceneSettings& scene) {
  std::string name;
  if (scene.modelSlots.empty()) {
    name = " no models loaded";
  } else if (state.focusModel >= 0 && state.focusModel < scene.modelCount()) {
    const Model* model = scene.model(state.focusModel);
    if (model && model->fileName)
      name = *model->fileName;
    else if (scene.modelSlots[state.focusModel].file)
      name = *scene.modelSlots[state.focusModel].file;
  }
  char number[64];
  std::snprintf(number, sizeof number, "%i", state.focusModel);
  return std::string("current model in focus (PgUp/Dwn): ") + number + " " + name + " " +
         "0.000000";
}

void drawOverlay(const ViewerState& state, const SceneSettings& scene) {
  glColor4f(1, 1, 1, 1);
  drawText(state.fontBase, focusLine(state, scene).c_str(), 0, 1);
  if (state.showHelp) {
    int row = kHelpFirstRow;
    for (const char* line : kHelpLines) drawText(state.fontBase, line, 0, row--);
  } else {
    glColor4f(1, 1, 1, 1);
    drawText(state.fontBase, kHintHelp, 0, 3);
    drawText(state.fontBase, kHintMouse, 0, 2);
  }
}

void showCaptionNotice(FrameCounter& counter, Platform& platform, const std::string& notice,
                       double seconds) {
  const int64_t frequency = platform.counterFrequency();
  const int64_t now = platform.counter();
  counter.notice = notice;
  counter.noticeUntil = now + static_cast<int64_t>(seconds * static_cast<double>(frequency));
  platform.setCaption((counter.caption.empty() ? std::string("Dravik") : counter.caption) +
                      "  -  " + notice);
}

void stepFrameCounter(FrameCounter& counter, Platform& platform, const SceneSettings& scene,
                      unsigned fontBase) {
  if (counter.firstCall) {
    counter.frequency = platform.counterFrequency();
    if (counter.frequency != 0) counter.firstCall = false;
    counter.lastUpdate = 0;
    return;
  }
  ++counter.frames;
  int64_t now = platform.counter();
  double elapsed =
      static_cast<double>(now - counter.lastUpdate) / static_cast<double>(counter.frequency);
  if (elapsed > 0.25) {
    counter.lastUpdate = now;
    char caption[64];
    std::snprintf(caption, sizeof caption, "Dravik  -  FPS: %i", counter.frames * 4);
    counter.caption = caption;
    if (!counter.notice.empty() && now < counter.noticeUntil)
      platform.setCaption(counter.caption + "  -  " + counter.notice);
    else
      platform.setCaption(counter.caption);
    counter.frames = 0;
  }
  if (scene.fullscreen) drawText(fontBase, counter.caption.c_str(), 0, 0);
}

}  // namespace dravik
