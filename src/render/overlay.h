// Text over the picture: the bitmap font, the focus line, the hints, the help screen and the
// frame counter with its caption.
//
// Text positions are a grid of 0.07 in normalized device coordinates from the lower left corner
// of the view: column c, row r sits at (-1 + 0.07 c, -1 + 0.07 r). In a view so low that 0.07
// is less than a line of the font, the rows are a line apart instead, so they never overlap.
// Every glyph has a dark outline, so white text reads on a bright picture as well, and a line
// too wide for its room is shortened with "..." rather than cut at the edge.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace dravik {

class Platform;
struct SceneSettings;
struct ViewerState;

inline constexpr int kFontFirstChar = 32;
inline constexpr int kFontCharCount = 96;
inline constexpr float kTextGrid = 0.07f;
// Pixels a line needs beyond its glyphs' advances: the outline's column and a last glyph's ink.
inline constexpr float kTextOutlineMargin = 2;
inline constexpr const char* kTextEllipsis = "...";

// How a font's text reaches the picture. Both give the same pixels.
enum class TextDrawing {
  // Each line is one batch of quads from a texture that holds every glyph.
  GlyphTexture,
  // One glBitmap per glyph through the font's display lists: slow where GL draws bitmaps in
  // software (Mesa takes about a millisecond per line). What a font falls back to when its glyph
  // texture cannot be made.
  BitmapLists,
};

// Where a glyph sits in its font's texture, and how it is placed and advanced.
struct GlyphPlace {
  int width = 0, rows = 0;
  float xOrigin = 0, yOrigin = 0, advance = 0;
  int texelX = 0, texelY = 0;
};

// One texture with every glyph and, beside them, each glyph's outline.
struct GlyphTexture {
  unsigned texture = 0;  // GL name
  int width = 0, height = 0;
  std::array<GlyphPlace, kFontCharCount> glyphs{};
  std::array<GlyphPlace, kFontCharCount> outlines{};
};

// A font of the overlay: its display lists and, where the platform could hand over the glyph
// pictures, its measures and a glyph texture (or outline lists). Without the measures the text
// is drawn as it comes, with no outline, on the plain row grid. Its GL objects belong to the
// context that made it: whoever owns the font deletes it with deleteOverlayFont while that
// context is current (the renderer does at shutdown); dropping it otherwise calls no GL.
struct OverlayFont {
  unsigned lists = 0;  // the first of the 96 display lists of codes 32..127
  bool hasMetrics = false;
  std::array<float, kFontCharCount> advances{};
  int lineHeight = 0;        // lowest to highest glyph pixel, and one pixel between lines
  unsigned outlineLists = 0;  // the outlines as bitmap lists, for a font drawn through its lists
  GlyphTexture texture;       // texture 0 when the font is drawn through its lists
};

// Reserves 96 display lists and builds the glyphs of codes 32..127 of the named font (bold) into
// them, and (for GlyphTexture) a texture of the same glyphs and their outlines (for BitmapLists,
// 96 more lists with the outlines). Null when the font cannot be made.
std::unique_ptr<OverlayFont> createOverlayFont(Platform& platform, const char* face, int height,
                                               TextDrawing drawing = TextDrawing::GlyphTexture);

// Deletes the font's lists and glyph texture, then the font (nothing for none).
void deleteOverlayFont(std::unique_ptr<OverlayFont>& font);

// Whether the font draws from its glyph texture.
bool fontHasGlyphTexture(const OverlayFont* font);

// The characters of a text as the font draws them: the text is read as UTF-8, and every
// character the font has no glyph for (anything outside the printable ASCII codes 32..126, and
// each byte that is no part of valid UTF-8) becomes one '?'.
std::string fontText(const char* text);

// Pixels the font advances over the text as fontText gives it (0 for a font it has no measures
// of).
float textWidth(const OverlayFont* font, const char* text);

// The text as fontText gives it, shortened to `width` pixels (outline included) when it is wider:
// characters go from its end and "..." takes their place; empty when not even that fits.
std::string fitText(const OverlayFont* font, const char* text, float width);

// Pixels from one text row to the next in a view `viewHeight` pixels high: 0.07 of normalized
// device coordinates, or the font's line height (its lowest to its highest glyph pixel, and one
// pixel between lines) where that is more.
double textRowSpacing(const OverlayFont* font, int viewHeight);

// Draws one line of text in the current colour at column `column`, row `row` (the rows
// textRowSpacing apart), each glyph's set pixels exactly where glBitmap would put them from that
// raster position, with the depth of the raster position; under the glyphs their outlines in
// black (the glyphs pass the depth test where their outlines wrote the same depth). Does nothing
// for no font or a null text. The text is drawn as fitText gives it for the room between its
// start and `rightEdge` (a window x; the view's right edge when negative). Leaves lighting and
// blending disabled, the matrix mode at model-view and every other state as it was.
void drawText(const OverlayFont* font, const char* text, int column, int row, int rightEdge = -1);

// "current model in focus (PgUp/Dwn): <slot> <file name> 0.000000".
std::string focusLine(const ViewerState& state, const SceneSettings& scene);
// The focus line as fontText gives it, fitted to `width` pixels: a file name too long loses its
// beginning to "..." (its end names the file); where even that is too wide, as fitText does.
std::string fitFocusLine(const OverlayFont* font, const ViewerState& state, const SceneSettings& scene,
                         float width);

// The help screen: 21 lines for rows 24 down to 4.
inline constexpr const char* kHelpLines[] = {
    "Left mouse button  - move lightsource in (x,y)-plane",
    "Middle mouse button - move lightsource in (x,z)-plane",
    "Right mouse button - set camera inclination",
    "CTRL + Left mouse button  - move model in (x,y)-plane",
    "CTRL + Middle mouse button - move model in (x,z)-plane",
    "CTRL + Right mouse button - set model rotation",
    "(Shift) W, S, A, D  - (quickly) move the camera",
    "(Shift) CTRL + W, S, A, D  - (quickly) pan the camera",
    "F2 - cycle shadow modes",
    "F3 - load model into model_in_focus",
    "F4 - load anim for model_in_focus",
    "PageDown/PageUp - focus on next/previous model",
    "Shift-PageDown/PageUp - select next/previous lightsource",
    "(Shift) X, C - (quickly) control animation speed",
    "V - pause/play animation",
    "R - cycle stereoview (none, parallel view, crossed view)",
    "Q - cycle through rendermodes for mesh- and UV-analyzation (see readme.txt)",
    "T - toggle skeleton and bone space vectors",
    "E - toggle specular",
    "Space - toggle animated camera (if there is one)",
    "F1 - toggle Help",
    "Home - frame the model in focus again",
    "F12 - save the picture as dravik-NNNN.png",
};
// The help's top row: its lines end on row 4, clear of the hint rows.
inline constexpr int kHelpFirstRow = 26;

inline constexpr const char* kHintMouse =
    "Left mouse button to move light, right mouse button to move camera";
inline constexpr const char* kHintHelp = "press F1 for a list of Keys";

// The overlay of one frame: white focus line at row 1, then the help (rows 26..4) or the two
// hint lines (rows 3 and 2), each kept inside the view and, full screen, left of the panel that
// stands over the render area's right-hand strip.
void drawOverlay(const OverlayFont* font, const ViewerState& state, const SceneSettings& scene);

// The caption's frame rate, updated four times a second.
struct FrameCounter {
  bool firstCall = true;
  int64_t frequency = 0;
  int frames = 0;
  int64_t lastUpdate = 0;
  std::string caption;
  // A note the window caption shows after the frame rate until the counter reaches noticeUntil.
  std::string notice;
  int64_t noticeUntil = 0;
};

// Puts `notice` into the window caption at once, after the frame rate, and keeps it there for
// `seconds` (as long as the frame counter runs; without a counter it stays).
void showCaptionNotice(FrameCounter& counter, Platform& platform, const std::string& notice,
                       double seconds);

// Once per frame: counts the frame, sets the window caption "Dravik  -  FPS: <frames x 4>" when
// more than a quarter second has passed since the last update, and in full-screen mode draws the
// caption text at row 0.
void stepFrameCounter(FrameCounter& counter, Platform& platform, const SceneSettings& scene,
                      const OverlayFont* font);

}  // namespace dravik
