#include "render/overlay.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/model.h"
#include "platform/bitmap_font.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

namespace {

// The outline of a glyph: every pixel within one pixel of a set pixel (the glyph's own pixels
// included), one pixel larger on each side, placed so that it surrounds the glyph.
FontGlyph outlineOf(const FontGlyph& glyph) {
  FontGlyph out;
  out.advance = glyph.advance;
  if (glyph.width <= 0 || glyph.rows <= 0) return out;
  out.width = glyph.width + 2;
  out.rows = glyph.rows + 2;
  out.xOrigin = glyph.xOrigin + 1;
  out.yOrigin = glyph.yOrigin + 1;
  out.bits.assign(static_cast<size_t>(out.rowBytes()) * out.rows, 0);
  for (int y = 0; y < glyph.rows; ++y)
    for (int x = 0; x < glyph.width; ++x) {
      if (!glyph.pixel(x, y)) continue;
      for (int dy = 0; dy <= 2; ++dy)
        for (int dx = 0; dx <= 2; ++dx) {
          const int ox = x + dx, oy = y + dy;
          out.bits[static_cast<size_t>(oy) * out.rowBytes() + ox / 8] |=
              static_cast<unsigned char>(0x80u >> (ox % 8));
        }
    }
  return out;
}

void measureFont(const std::vector<FontGlyph>& glyphs, OverlayFont& font) {
  float above = 0, below = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const FontGlyph& g = glyphs[i];
    font.advances[i] = g.advance;
    if (g.width <= 0 || g.rows <= 0) continue;
    above = std::max(above, static_cast<float>(g.rows) - g.yOrigin);
    below = std::max(below, g.yOrigin);
  }
  font.lineHeight = static_cast<int>(std::ceil(above) + std::ceil(below)) + 1;
  font.hasMetrics = true;
}

int powerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

// Packs the glyphs and their outlines in rows into one alpha texture (255 where a pixel is set),
// bottom row of each first, with a texel of space between them. False when it would not fit.
bool makeGlyphTexture(const std::vector<FontGlyph>& glyphs, const std::vector<FontGlyph>& outlines,
                      GlyphTexture& out) {
  if (glyphs.size() != static_cast<size_t>(kFontCharCount) || outlines.size() != glyphs.size())
    return false;
  struct Entry {
    const FontGlyph* glyph;
    GlyphPlace* place;
  };
  std::vector<Entry> entries;
  for (int i = 0; i < kFontCharCount; ++i) {
    entries.push_back({&glyphs[static_cast<size_t>(i)], &out.glyphs[static_cast<size_t>(i)]});
    entries.push_back({&outlines[static_cast<size_t>(i)], &out.outlines[static_cast<size_t>(i)]});
  }
  int widest = 0;
  for (const Entry& e : entries) widest = std::max(widest, e.glyph->width);
  const int width = powerOfTwoAtLeast(std::max(256, widest + 1));
  int x = 0, y = 0, shelf = 0;
  for (const Entry& e : entries) {
    const FontGlyph& g = *e.glyph;
    GlyphPlace& place = *e.place;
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
  for (const Entry& e : entries) {
    const FontGlyph& g = *e.glyph;
    const GlyphPlace& place = *e.place;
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

// glBitmap through the lists that start at listBase (one per code from 32 on) from the current
// raster position.
void drawWithLists(unsigned listBase, const std::vector<GLubyte>& bytes) {
  glPushAttrib(GL_LIST_BIT);
  glListBase(listBase - kFontFirstChar);
  glCallLists(static_cast<GLsizei>(bytes.size()), GL_UNSIGNED_BYTE, bytes.data());
  glPopAttrib();
}

// A glyph is drawn after its outline at the same depth, and where the outline wrote that depth
// a strict comparison would drop the glyph: the comparison takes equal depths in as well. Returns
// the comparison to put back.
GLenum passEqualDepth() {
  GLint func = GL_LESS;
  glGetIntegerv(GL_DEPTH_FUNC, &func);
  if (func == GL_LESS) glDepthFunc(GL_LEQUAL);
  if (func == GL_GREATER) glDepthFunc(GL_GEQUAL);
  return static_cast<GLenum>(func);
}

// Turns off every texture target of the active unit.
void disableTextureTargets() {
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_3D);
  glDisable(GL_TEXTURE_CUBE_MAP);
}

// Two batches of textured quads from the current raster position, the glyphs' outlines and then
// the glyphs. The quads cover exactly the pixels glBitmap would set (the alpha test drops the
// rest), in the raster colour, at the raster depth: the projection is laid over a viewport with
// a power-of-two size, so whole window coordinates pass through the transformation unchanged,
// and a fragment's z is that of the raster position.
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
  auto drawLine = [&](const std::array<GlyphPlace, kFontCharCount>& places) {
    GLfloat penX = raster[0], penY = raster[1];
    const GLfloat depth = 0;  // the raster position's z in these coordinates
    glBegin(GL_QUADS);
    for (GLubyte byte : bytes) {
      const GlyphPlace& g = places[byte - kFontFirstChar];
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
  };
  // The outlines first, in the dark, then the glyphs in the current colour over them.
  GLfloat colour[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  glColor4f(0, 0, 0, colour[3]);
  drawLine(font.outlines);
  glColor4fv(colour);
  const GLenum depthFunc = passEqualDepth();
  drawLine(font.glyphs);
  glDepthFunc(depthFunc);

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

std::unique_ptr<OverlayFont> createOverlayFont(Platform& platform, const char* face, int height,
                                               TextDrawing drawing) {
  GLuint base = glGenLists(kFontCharCount);
  if (base == 0) return nullptr;
  const std::string faceName = face ? face : "";
  if (!platform.buildFontLists(faceName, height, kFontFirstChar, kFontCharCount, base)) {
    glDeleteLists(base, kFontCharCount);
    return nullptr;
  }
  auto made = std::make_unique<OverlayFont>();
  OverlayFont& font = *made;
  font.lists = base;
  std::vector<FontGlyph> glyphs;
  if (platform.fontGlyphs(faceName, height, kFontFirstChar, kFontCharCount, glyphs) &&
      glyphs.size() == static_cast<size_t>(kFontCharCount)) {
    measureFont(glyphs, font);
    std::vector<FontGlyph> outlines;
    outlines.reserve(glyphs.size());
    for (const FontGlyph& g : glyphs) outlines.push_back(outlineOf(g));
    if (drawing != TextDrawing::GlyphTexture || !makeGlyphTexture(glyphs, outlines, font.texture)) {
      font.texture = GlyphTexture{};
      font.outlineLists = glGenLists(kFontCharCount);
      if (font.outlineLists != 0) compileFontLists(outlines, font.outlineLists);
    }
  }
  return made;
}

void deleteOverlayFont(std::unique_ptr<OverlayFont>& font) {
  if (!font) return;
  if (font->texture.texture != 0) {
    const GLuint texture = font->texture.texture;
    glDeleteTextures(1, &texture);
  }
  if (font->outlineLists != 0) glDeleteLists(font->outlineLists, kFontCharCount);
  glDeleteLists(font->lists, kFontCharCount);
  font.reset();
}

bool fontHasGlyphTexture(const OverlayFont* font) {
  return font && font->texture.texture != 0;
}

float textWidth(const OverlayFont* font, const char* text) {
  if (!font || !font->hasMetrics || !text) return 0;
  float width = 0;
  for (char c : fontText(text))
    width += font->advances[static_cast<unsigned char>(c) - kFontFirstChar];
  return width;
}

std::string fitText(const OverlayFont* font, const char* text, float width) {
  std::string drawn = fontText(text);
  if (!font || !font->hasMetrics) return drawn;
  auto advance = [font](char c) {
    return font->advances[static_cast<unsigned char>(c) - kFontFirstChar];
  };
  float used = kTextOutlineMargin;
  for (char c : drawn) used += advance(c);
  if (used <= width) return drawn;
  const float dots = textWidth(font, kTextEllipsis);
  size_t kept = drawn.size();
  while (kept > 0 && used + dots > width) used -= advance(drawn[--kept]);
  while (kept > 0 && drawn[kept - 1] == ' ') --kept;
  if (used + dots > width) return std::string();  // not even the dots fit
  drawn.resize(kept);
  return drawn + kTextEllipsis;
}

double textRowSpacing(const OverlayFont* font, int viewHeight) {
  const double grid = kTextGrid / 2.0 * viewHeight;
  return font && font->hasMetrics ? std::max(grid, static_cast<double>(font->lineHeight)) : grid;
}

void drawText(const OverlayFont* font, const char* text, int column, int row, int rightEdge) {
  if (!font || !text) return;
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

  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  // Where the grid's rows are closer than a line of the font, the rows move apart by whole
  // lines: the raster position goes up from the grid point by the difference.
  const double grid = kTextGrid / 2.0 * viewport[3];
  const auto lift = static_cast<GLfloat>(row * (textRowSpacing(font, viewport[3]) - grid));
  auto placeRaster = [&] {
    glRasterPos2i(column, row);
    static const GLubyte kNoBits = 0;
    if (lift != 0) glBitmap(0, 0, 0, 0, 0, lift, &kNoBits);
  };
  placeRaster();

  // Only the font's own glyphs are drawn; other bytes would reach unrelated lists. A text too
  // wide for the room right of its start is shortened to fit.
  std::string drawn;
  if (font && font->hasMetrics) {
    GLfloat raster[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    const float right = static_cast<float>(rightEdge >= 0 ? rightEdge : viewport[0] + viewport[2]);
    drawn = fitText(font, text, right - raster[0]);
  } else {
    drawn = fontText(text);
  }
  const std::vector<GLubyte> bytes(drawn.begin(), drawn.end());
  if (!bytes.empty()) {
    if (font && font->texture.texture != 0) {
      drawWithTexture(font->texture, bytes);
    } else {
      if (font && font->outlineLists != 0) {
        // glBitmap takes the colour the raster position was set with: the outlines get a raster
        // position of their own, set in the dark.
        GLfloat colour[4] = {1, 1, 1, 1};
        glGetFloatv(GL_CURRENT_COLOR, colour);
        glColor4f(0, 0, 0, colour[3]);
        placeRaster();
        drawWithLists(font->outlineLists, bytes);
        glColor4fv(colour);
        placeRaster();
        const GLenum depthFunc = passEqualDepth();
        drawWithLists(font->lists, bytes);
        glDepthFunc(depthFunc);
      } else {
        drawWithLists(font->lists, bytes);
      }
    }
  }

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

namespace {

// The focus line's three parts: what comes before the file name, the name, what follows it.
struct FocusLineParts {
  std::string head, name, tail;
};

FocusLineParts focusLineParts(const ViewerState& state, const SceneSettings& scene) {
  FocusLineParts parts;
  if (scene.modelSlots.empty()) {
    parts.name = " no models loaded";
  } else if (state.focusModel >= 0 && state.focusModel < scene.modelCount()) {
    const Model* model = scene.model(state.focusModel);
    if (model && model->fileName)
      parts.name = *model->fileName;
    else if (scene.modelSlots[state.focusModel].file)
      parts.name = *scene.modelSlots[state.focusModel].file;
  }
  char number[64];
  std::snprintf(number, sizeof number, "%i", state.focusModel);
  parts.head = std::string("current model in focus (PgUp/Dwn): ") + number + " ";
  parts.tail = " 0.000000";
  return parts;
}

// The right edge of the room the overlay's text has: the view's, and full screen, where the
// panel stands over the right-hand strip of the render area, the panel's left edge.
int overlayRightEdge(const ViewerState& state, const SceneSettings& scene) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  int right = viewport[0] + viewport[2];
  if (scene.fullscreen && state.renderWidth > 0)
    right = std::min(right, state.renderWidth - kPanelWidth);
  return std::max(right, viewport[0]);
}

}  // namespace

std::string focusLine(const ViewerState& state, const SceneSettings& scene) {
  const FocusLineParts parts = focusLineParts(state, scene);
  return parts.head + parts.name + parts.tail;
}

std::string fitFocusLine(const OverlayFont* font, const ViewerState& state, const SceneSettings& scene,
                         float width) {
  const FocusLineParts parts = focusLineParts(state, scene);
  const std::string whole = fontText((parts.head + parts.name + parts.tail).c_str());
  if (textWidth(font, whole.c_str()) + kTextOutlineMargin <= width) return whole;
  // The end of a path names the file: the name loses its beginning first.
  const std::string name = fontText(parts.name.c_str());
  const float room = width - kTextOutlineMargin - textWidth(font, parts.head.c_str()) -
                     textWidth(font, parts.tail.c_str()) - textWidth(font, kTextEllipsis);
  if (room < 0) return fitText(font, whole.c_str(), width);
  size_t start = name.size();
  float used = 0;
  while (start > 0) {
    const float next = textWidth(font, name.substr(start - 1, 1).c_str());
    if (used + next > room) break;
    used += next;
    --start;
  }
  return fontText(parts.head.c_str()) + kTextEllipsis + name.substr(start) +
         fontText(parts.tail.c_str());
}

void drawOverlay(const OverlayFont* font, const ViewerState& state, const SceneSettings& scene) {
  const int right = overlayRightEdge(state, scene);
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const float room = static_cast<float>(right - viewport[0]);
  glColor4f(1, 1, 1, 1);
  drawText(font, fitFocusLine(font, state, scene, room).c_str(), 0, 1, right);
  if (state.showHelp) {
    int row = kHelpFirstRow;
    for (const char* line : kHelpLines) drawText(font, line, 0, row--, right);
  } else {
    glColor4f(1, 1, 1, 1);
    drawText(font, kHintHelp, 0, 3, right);
    drawText(font, kHintMouse, 0, 2, right);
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
                      const OverlayFont* font) {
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
  if (scene.fullscreen) drawText(font, counter.caption.c_str(), 0, 0);
}

}  // namespace dravik
