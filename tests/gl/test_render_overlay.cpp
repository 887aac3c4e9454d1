// The text overlay: the bitmap font, text rows on the 0.07 grid, help and hints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl/render_test_util.h"
#include "platform/platform.h"
#include "render/overlay.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {
namespace {

using test::GlTestContext;

class OverlayTest : public ::testing::Test {
 protected:
  // High enough for the 0.07 grid to hold: its rows are more than a line of the font apart.
  static constexpr int kWidth = 640, kHeight = 480;
  void SetUp() override {
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    ownedFont = createOverlayFont(ctx.platform(), "Arial", 16);
    testFont = ownedFont.get();
    ASSERT_TRUE(testFont) << "no font found through fontconfig";
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
  }
  void TearDown() override { deleteOverlayFont(ownedFont); }

  // Lowest and highest lit row in the picture (-1 when nothing is lit).
  static std::pair<int, int> litRows(const test::Pixels& p, int y0 = 0, int y1 = kHeight) {
    int lo = -1, hi = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < p.width; ++x)
        if (p.lit(x, y)) {
          if (lo < 0) lo = y;
          hi = y;
          break;
        }
    return {lo, hi};
  }
  // Baseline of a text row in window pixels.
  static double baseline(int row) { return (kTextGrid * row) / 2.0 * kHeight; }

  GlTestContext ctx{kWidth, kHeight};
  std::unique_ptr<OverlayFont> ownedFont;
  const OverlayFont* testFont = nullptr;
};

TEST_F(OverlayTest, TextStandsOnItsRowsBaseline) {
  for (int row : {0, 5, 12, 24}) {
    glClear(GL_COLOR_BUFFER_BIT);
    drawText(testFont, "HIXE", 3, row);
    test::Pixels p = test::readPixels(kWidth, kHeight);
    auto [lo, hi] = litRows(p);
    ASSERT_GE(lo, 0) << "row " << row;
    // Capitals sit on the baseline and are 9 to 13 pixels high in a 16-pixel cell.
    EXPECT_NEAR(lo, baseline(row), 1.0) << "row " << row;
    EXPECT_GE(hi - lo + 1, 9) << "row " << row;
    EXPECT_LE(hi - lo + 1, 13) << "row " << row;
    // Column 3 starts at -1 + 0.21.
    int left = kWidth;
    for (int y = lo; y <= hi; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (p.lit(x, y)) left = std::min(left, x);
    EXPECT_NEAR(left, 0.21 / 2 * kWidth, 2.0) << "row " << row;
  }
}

TEST_F(OverlayTest, DrawTextKeepsMatricesAndIgnoresNullAndForeignBytes) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-2, 2, -2, 2, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(1, 2, 3);
  drawText(testFont, nullptr, 0, 0);
  drawText(0, "text", 0, 0);
  test::Pixels empty = test::readPixels(kWidth, kHeight);
  EXPECT_EQ(litRows(empty).first, -1);

  // Characters the font lacks show as one '?' each, never as unrelated lists.
  drawText(testFont, "\x01\xff\xe2\x82\xac", 0, 10);
  const test::Pixels foreign = test::readPixels(kWidth, kHeight);
  glClear(GL_COLOR_BUFFER_BIT);
  drawText(testFont, "???", 0, 10);
  EXPECT_EQ(foreign.rgba, test::readPixels(kWidth, kHeight).rgba);
  glClear(GL_COLOR_BUFFER_BIT);

  drawText(testFont, "ok", 0, 10);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  GLfloat m[16], pm[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  glGetFloatv(GL_PROJECTION_MATRIX, pm);
  EXPECT_FLOAT_EQ(m[12], 1);
  EXPECT_FLOAT_EQ(m[14], 3);
  EXPECT_FLOAT_EQ(pm[0], 0.5f);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// What a text draws, compared with the plain ASCII text it must look like, and with the same
// text missing the '?' (so a character that vanished would be caught).
TEST_F(OverlayTest, CharactersTheFontLacksShowAsQuestionMarks) {
  struct Case {
    const char* text;
    const char* shown;
    const char* withoutMarks;
  };
  const Case cases[] = {
      {"mod\xC3\xA8le.obj", "mod?le.obj", "modle.obj"},   // UTF-8: one mark for two bytes
      {"mod\xE8le.obj", "mod?le.obj", "modle.obj"},        // Latin-1 byte: no valid UTF-8
      {"\xF0\x9F\x98\x80 face", "? face", " face"},      // four-byte character
      {"tab\there", "tab?here", "tabhere"},                // control code
      {"cut\xE2\x82", "cut??", "cut"},                     // truncated sequence: two stray bytes
  };
  auto draw = [&](const char* text) {
    glClear(GL_COLOR_BUFFER_BIT);
    drawText(testFont, text, 1, 6);
    return test::readPixels(kWidth, kHeight);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const test::Pixels drawn = draw(c.text);
    ASSERT_NE(litRows(drawn).first, -1);
    EXPECT_EQ(drawn.rgba, draw(c.shown).rgba);
    EXPECT_NE(drawn.rgba, draw(c.withoutMarks).rgba);
  }
}

TEST_F(OverlayTest, FocusLineShowsAUtf8FileNameWithMarks) {
  ViewerState state;
  SceneSettings scene;
  addModelSlot(scene).file = "d\xC3\xA9j\xC3\xA0/mod\xC3\xA8le.obj";
  drawOverlay(testFont, state, scene);
  const test::Pixels overlay = test::readPixels(kWidth, kHeight);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor4f(1, 1, 1, 1);
  drawText(testFont, "current model in focus (PgUp/Dwn): 0 d?j?/mod?le.obj 0.000000", 0, 1);
  drawText(testFont, kHintHelp, 0, 3);
  drawText(testFont, kHintMouse, 0, 2);
  EXPECT_EQ(overlay.rgba, test::readPixels(kWidth, kHeight).rgba);
}

TEST(OverlayTextTest, FontTextReadsUtf8AndMarksWhatTheFontLacks) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain ASCII ~!", "plain ASCII ~!"},
      {"mod\xC3\xA8le.obj", "mod?le.obj"},
      {"\xE2\x82\xAC" "5", "?5"},             // three-byte character
      {"\xC0\xAF", "??"},                     // overlong form of '/': two stray bytes
      {"\xED\xA0\x80", "???"},               // a surrogate is no character
      {"\xF4\x90\x80\x80", "????"},         // beyond U+10FFFF
      {"\x7F\x1B", "??"},                     // DEL and ESC
      {"", ""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(fontText(text), shown) << shown;
  EXPECT_EQ(fontText(nullptr), "");
}

TEST_F(OverlayTest, HelpReplacesTheHints) {
  ViewerState state;
  SceneSettings scene;
  // Row 2's letters sit between its baseline and row 3's baseline, clear of rows 1 and 4.
  int hintY0 = static_cast<int>(baseline(2)) + 2, hintY1 = static_cast<int>(baseline(3)) - 2;
  int helpTop = static_cast<int>(baseline(kHelpFirstRow));

  drawOverlay(testFont, state, scene);
  test::Pixels hints = test::readPixels(kWidth, kHeight);
  EXPECT_GE(litRows(hints, hintY0, hintY1).first, 0);   // the mouse hint
  EXPECT_EQ(litRows(hints, baseline(4) + 2, kHeight).first, -1);  // no help
  EXPECT_GE(litRows(hints, baseline(1) + 2, baseline(2) - 2).first, 0);  // focus line

  glClear(GL_COLOR_BUFFER_BIT);
  state.showHelp = true;
  drawOverlay(testFont, state, scene);
  test::Pixels help = test::readPixels(kWidth, kHeight);
  EXPECT_EQ(litRows(help, hintY0, hintY1).first, -1);
  auto [lo, hi] = litRows(help, static_cast<int>(baseline(4)) + 2, kHeight);
  EXPECT_GE(lo, 0);
  EXPECT_NEAR(hi, helpTop + 12, 3);  // the top line stands on the first help row
  // The list ends on row 4, clear of the hint rows, and names the keys Home and F12.
  EXPECT_EQ(kHelpFirstRow - int(std::size(kHelpLines)) + 1, 4);
  const std::string all = [] {
    std::string text;
    for (const char* line : kHelpLines) text += std::string(line) + "\n";
    return text;
  }();
  EXPECT_NE(all.find("Home - "), std::string::npos);
  EXPECT_NE(all.find("F12 - "), std::string::npos);
}

TEST_F(OverlayTest, FrameRateLineOnlyInFullScreen) {
  for (int fullscreen : {0, 1}) {
    glClear(GL_COLOR_BUFFER_BIT);
    HeadlessPlatform& platform = ctx.platform();
    platform.setCounterFrequency(1000);
    platform.setCounter(5000);
    SceneSettings scene;
    scene.fullscreen = fullscreen;
    FrameCounter counter;
    stepFrameCounter(counter, platform, scene, testFont);
    platform.advanceCounter(10);
    stepFrameCounter(counter, platform, scene, testFont);
    EXPECT_EQ(counter.caption, "Dravik  -  FPS: 4");
    EXPECT_EQ(platform.caption(), counter.caption);
    auto [lo, hi] = litRows(test::readPixels(kWidth, kHeight));
    if (fullscreen) {
      EXPECT_NEAR(lo, 0, 4);  // row 0 stands on the bottom edge (descenders are cut off)
      EXPECT_LT(hi, baseline(1));
    } else {
      EXPECT_EQ(lo, -1);
    }
  }
}

// Text over a bright picture: every pixel next to a glyph pixel is black, the glyph pixels keep
// their colour and every other pixel keeps the picture's, for both ways of drawing a font, over a
// picture drawn before the text and over one drawn after it behind the text, as the frame draws
// the models after the overlay.
TEST_F(OverlayTest, GlyphsHaveADarkOutlineOnABrightPicture) {
  std::unique_ptr<OverlayFont> listFont =
      createOverlayFont(ctx.platform(), "Arial", 16, TextDrawing::BitmapLists);
  ASSERT_TRUE(listFont);
  const char* text = "Bright floor, (gj) |#@";
  for (const OverlayFont* font : {testFont, static_cast<const OverlayFont*>(listFont.get())})
    for (bool pictureAfter : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << (fontHasGlyphTexture(font) ? "glyph texture" : "bitmap lists")
                   << (pictureAfter ? ", picture after" : ", picture before"));
      auto draw = [&](bool bright) {
        const float background = bright && !pictureAfter ? 1.0f : 0.0f;
        glClearColor(background, background, background, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glColor4f(1, 1, 1, 1);
        drawText(font, text, 2, 6);
        if (bright && pictureAfter) {
          glMatrixMode(GL_PROJECTION);
          glLoadIdentity();
          glMatrixMode(GL_MODELVIEW);
          glLoadIdentity();
          glBegin(GL_QUADS);  // depth 0.75, behind the text's 0.5
          glVertex3f(-1, -1, 0.5f);
          glVertex3f(1, -1, 0.5f);
          glVertex3f(1, 1, 0.5f);
          glVertex3f(-1, 1, 0.5f);
          glEnd();
        }
        glDisable(GL_DEPTH_TEST);
        return test::readPixels(kWidth, kHeight);
      };
      const test::Pixels onBlack = draw(false), onWhite = draw(true);
      auto glyph = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < kWidth && y < kHeight && onBlack.at(x, y)[0] == 255;
      };
      int glyphPixels = 0, outlinePixels = 0, wrong = 0;
      std::string first;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          bool nearGlyph = false;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) nearGlyph = nearGlyph || glyph(x + dx, y + dy);
          const int expected = glyph(x, y) || !nearGlyph ? 255 : 0;
          glyphPixels += glyph(x, y);
          outlinePixels += nearGlyph && !glyph(x, y);
          const uint8_t* c = onWhite.at(x, y);
          if (c[0] != expected || c[1] != expected || c[2] != expected) {
            if (wrong++ == 0) first = std::to_string(x) + ", " + std::to_string(y);
          }
        }
      EXPECT_EQ(wrong, 0) << "first at " << first;
      EXPECT_GT(glyphPixels, 300);
      EXPECT_GT(outlinePixels, glyphPixels / 2);
    }
  deleteOverlayFont(listFont);
  glClearColor(0, 0, 0, 0);
}

// In a view too low for the 0.07 grid, the focus line and the two hints stand a line apart: three
// bands of text with clear picture rows between them.
TEST_F(OverlayTest, RowsStayALineApartInLowViews) {
  ViewerState state;
  SceneSettings scene;
  addModelSlot(scene).file = "models/robot.md5mesh";
  for (int height : {300, 250, 400, 160}) {
    SCOPED_TRACE(testing::Message() << "view height " << height);
    glViewport(0, 0, 400, height);
    glClear(GL_COLOR_BUFFER_BIT);
    drawOverlay(testFont, state, scene);
    const test::Pixels p = test::readPixels(kWidth, kHeight);
    std::vector<std::pair<int, int>> bands;  // first and last row of each run of lit rows
    for (int y = 0; y < kHeight; ++y) {
      const auto [lo, hi] = litRows(p, y, y + 1);
      if (lo < 0) continue;
      if (!bands.empty() && bands.back().second == y - 1)
        bands.back().second = y;
      else
        bands.push_back({y, y});
    }
    ASSERT_EQ(bands.size(), 3u);
    // The capitals of each line are 9 to 13 pixels high; a band holds one line, not two.
    for (const auto& [lo, hi] : bands) EXPECT_LE(hi - lo + 1, 17);
  }
  glViewport(0, 0, kWidth, kHeight);
}

// Nothing of the overlay (glyphs nor outlines) reaches past the right edge of its room: the
// view's, or full screen the panel's left edge; the lines run up to that edge, shortened.
TEST_F(OverlayTest, TextStaysInsideTheViewAndLeftOfTheFullScreenPanel) {
  struct Case {
    const char* name;
    int viewWidth;
    int fullscreen;
    int renderWidth;
    int right;
  };
  const Case cases[] = {
      {"window", 400, 0, 400, 400},
      {"narrow window", 230, 0, 230, 230},
      {"left half of a stereo pair", 320, 0, 640, 320},
      {"full screen under the panel", 640, 1, 640, 640 - kPanelWidth},
  };
  SceneSettings scene;
  addModelSlot(scene).file = "models/a/rather/long/folder/name/for/the/test/robot.md5mesh";
  for (bool help : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (help ? ", help" : ", hints"));
      ViewerState state;
      state.showHelp = help;
      state.renderWidth = c.renderWidth;
      state.renderHeight = kHeight;
      scene.fullscreen = c.fullscreen;
      glViewport(0, 0, c.viewWidth, kHeight);
      glClearColor(0.5f, 0.5f, 0.5f, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      drawOverlay(testFont, state, scene);
      const test::Pixels p = test::readPixels(kWidth, kHeight);
      auto drawnIn = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) n += p.at(x, y)[0] != 128;
        return n;
      };
      EXPECT_EQ(drawnIn(c.right, kWidth, 0, kHeight), 0);
      // The focus line (row 1) and the mouse hint or a help line reach close to the edge.
      const int rowHeight = static_cast<int>(kTextGrid / 2 * kHeight);
      EXPECT_GT(drawnIn(c.right - 40, c.right, rowHeight - 3, 2 * rowHeight - 3), 0);
      EXPECT_GT(drawnIn(c.right - 40, c.right, 0, kHeight), 40);
    }
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0, 0, 0, 0);
}

TEST_F(OverlayTest, LongLinesLoseTheirEndAndLongNamesTheirBeginning) {
  EXPECT_EQ(fitText(testFont, kHintMouse, 2000), kHintMouse);
  const float hintWidth = textWidth(testFont, kHintMouse);
  EXPECT_GT(hintWidth, 300);
  for (float width : {300.0f, 200.0f, 60.0f}) {
    SCOPED_TRACE(width);
    const std::string cut = fitText(testFont, kHintMouse, width);
    ASSERT_GT(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    EXPECT_EQ(std::string(kHintMouse).rfind(cut.substr(0, cut.size() - 3), 0), 0u) << cut;
    EXPECT_LE(textWidth(testFont, cut.c_str()) + kTextOutlineMargin, width) << cut;
    // Nearly all of the room is used: no more than a character and the dots are left over.
    EXPECT_GT(textWidth(testFont, cut.c_str()) + kTextOutlineMargin, width - 2 * 16) << cut;
  }
  EXPECT_EQ(fitText(testFont, kHintMouse, 8), "");
  // Characters the font lacks are measured as the '?' they are drawn as.
  EXPECT_EQ(textWidth(testFont, "mod\xC3\xA8le"), textWidth(testFont, "mod?le"));

  ViewerState state;
  SceneSettings scene;
  addModelSlot(scene).file = "models/a/rather/long/folder/name/for/the/test/robot.md5mesh";
  EXPECT_EQ(fitFocusLine(testFont, state, scene, 2000), focusLine(state, scene));
  const std::string line = fitFocusLine(testFont, state, scene, 600);
  EXPECT_EQ(line.rfind("current model in focus (PgUp/Dwn): 0 ...", 0), 0u) << line;
  EXPECT_NE(line.find("/test/robot.md5mesh 0.000000"), std::string::npos) << line;
  EXPECT_LE(textWidth(testFont, line.c_str()) + kTextOutlineMargin, 600) << line;
  EXPECT_GT(textWidth(testFont, line.c_str()) + kTextOutlineMargin, 600 - 16) << line;
  // Too narrow even for the words before the name: the line loses its end.
  const std::string narrow = fitFocusLine(testFont, state, scene, 150);
  EXPECT_EQ(narrow, fitText(testFont, focusLine(state, scene).c_str(), 150));
  EXPECT_EQ(narrow.rfind("current model", 0), 0u) << narrow;
}

// The glyph-texture text against glBitmap through the font's lists, drawn in the same context:
// every pixel of the picture must be the same.
class OverlayTextPaths : public ::testing::Test {
 protected:
  static constexpr int kWidth = 640, kHeight = 480;
  void SetUp() override {
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    textureFont = createOverlayFont(ctx.platform(), "Arial", 16);
    listFont = createOverlayFont(ctx.platform(), "Arial", 16, TextDrawing::BitmapLists);
    ASSERT_TRUE(textureFont);
    ASSERT_TRUE(listFont);
    ASSERT_TRUE(fontHasGlyphTexture(textureFont.get()));
    ASSERT_FALSE(fontHasGlyphTexture(listFont.get()));
  }
  void TearDown() override {
    deleteOverlayFont(textureFont);
    deleteOverlayFont(listFont);
  }

  // Clears, sets the colour, lets `draw` write with the given font and reads the picture back.
  template <typename Draw>
  test::Pixels render(const OverlayFont* font, const float (&colour)[4], Draw draw) {
    glClearColor(0.1f, 0.2f, 0.3f, 0);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4fv(colour);
    draw(font);
    return test::readPixels(kWidth, kHeight);
  }

  // Number of pixels that differ (and the first one in `where`), and the text pixels seen.
  static int differences(const test::Pixels& a, const test::Pixels& b, std::string& where,
                         int& textPixels) {
    int count = 0;
    textPixels = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        if (std::memcmp(a.at(x, y), b.at(x, y), 4) != 0 && count++ == 0)
          where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        if (a.at(x, y)[0] != 26) ++textPixels;  // not the clear colour's red
      }
    return count;
  }

  GlTestContext ctx{kWidth, kHeight};
  std::unique_ptr<OverlayFont> textureFont, listFont;
};

std::string everyGlyph() {
  std::string text;
  for (int c = kFontFirstChar; c < kFontFirstChar + kFontCharCount; ++c) text += char(c);
  return text;
}

TEST_F(OverlayTextPaths, SamePixelsAsBitmapsForEveryGlyphRowColumnAndViewport) {
  const std::string glyphs = everyGlyph();
  struct Viewport {
    int x, y, width, height;
  } viewports[] = {
      {0, 0, 640, 480},  // whole rows fall on fractions of a pixel
      {0, 0, 470, 450},  // the desktop viewer's render area
      {0, 0, 333, 217},
      {0, 0, 320, 480},  // left half of a stereo pair: text runs past the viewport
      {17, 9, 401, 333},
  };
  const float white[4] = {1, 1, 1, 1}, tint[4] = {0.25f, 0.75f, 0.5f, 1};
  for (const Viewport& v : viewports)
    for (int row : {0, 1, 2, 3, 5, 10, 17, 20, 24})
      for (int column : {0, 3, 7}) {
        SCOPED_TRACE(testing::Message() << "viewport " << v.width << "x" << v.height << "+"
                                        << v.x << "+" << v.y << " row " << row << " column "
                                        << column);
        glViewport(v.x, v.y, v.width, v.height);
        const float(&colour)[4] = row % 2 ? tint : white;
        auto draw = [&](const OverlayFont* font) { drawText(font, glyphs.c_str(), column, row); };
        test::Pixels bitmaps = render(listFont.get(), colour, draw);
        test::Pixels texture = render(textureFont.get(), colour, draw);
        std::string where;
        int textPixels = 0;
        EXPECT_EQ(differences(bitmaps, texture, where, textPixels), 0) << "first at " << where;
        EXPECT_GT(textPixels, row == 0 ? 300 : 1000);
      }
}

TEST_F(OverlayTextPaths, HelpScreenAndHintsAreUnchanged) {
  SceneSettings scene;
  const float white[4] = {1, 1, 1, 1};
  glViewport(0, 0, kWidth, kHeight);
  for (bool help : {false, true}) {
    SCOPED_TRACE(help ? "help" : "hints");
    ViewerState state;
    state.showHelp = help;
    auto draw = [&](const OverlayFont* font) {
      drawOverlay(font, state, scene);
    };
    test::Pixels bitmaps = render(listFont.get(), white, draw);
    test::Pixels texture = render(textureFont.get(), white, draw);
    std::string where;
    int textPixels = 0;
    EXPECT_EQ(differences(bitmaps, texture, where, textPixels), 0) << "first at " << where;
    EXPECT_GT(textPixels, help ? 15000 : 2000);
  }
}

// The text keeps to the raster position's depth and to the depth, stencil and scissor tests, and
// polygon state that glBitmap ignores does not reach it.
TEST_F(OverlayTextPaths, DepthStencilScissorAndPolygonStateAsForBitmaps) {
  const std::string glyphs = everyGlyph();
  const float white[4] = {1, 1, 1, 1};
  glViewport(0, 0, kWidth, kHeight);
  GLubyte stipple[128];
  for (int i = 0; i < 128; ++i) stipple[i] = (i / 4) % 2 ? 0x0F : 0xF0;
  auto draw = [&](const OverlayFont* font) {
    // A nearer square over the left of row 10 and a farther one over its right.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glColor4f(0.5f, 0, 0, 1);
    glRectf(-1, -0.4f, -0.5f, -0.1f);  // z 0: depth 0.5, as the text
    glBegin(GL_QUADS);
    glVertex3f(-0.7f, -0.4f, -0.5f);  // depth 0.25: in front of the text
    glVertex3f(-0.2f, -0.4f, -0.5f);
    glVertex3f(-0.2f, -0.1f, -0.5f);
    glVertex3f(-0.7f, -0.1f, -0.5f);
    glVertex3f(0.2f, -0.4f, 0.5f);  // depth 0.75: behind it
    glVertex3f(0.9f, -0.4f, 0.5f);
    glVertex3f(0.9f, -0.1f, 0.5f);
    glVertex3f(0.2f, -0.1f, 0.5f);
    glEnd();
    glEnable(GL_STENCIL_TEST);  // the text only where the stencil is 0: the left half
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glRectf(0.6f, -1, 1, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kWidth, 330);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_POLYGON_STIPPLE);
    glPolygonStipple(stipple);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0, -1000);
    glColor4f(1, 1, 1, 1);
    for (int row = 8; row <= 22; row += 2) drawText(font, glyphs.c_str(), 0, row);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_STIPPLE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_DEPTH_TEST);
  };
  test::Pixels bitmaps = render(listFont.get(), white, draw);
  test::Pixels texture = render(textureFont.get(), white, draw);
  std::string where;
  int textPixels = 0;
  EXPECT_EQ(differences(bitmaps, texture, where, textPixels), 0) << "first at " << where;
  // Row 10's text is hidden by the nearer square only.
  int y10 = static_cast<int>(kTextGrid * 10 / 2 * kHeight) + 3;
  auto white_ = [&](int x0, int x1) {
    int n = 0;
    for (int y = y10; y < y10 + 8; ++y)
      for (int x = x0; x < x1; ++x) n += texture.at(x, y)[1] == 255;
    return n;
  };
  EXPECT_EQ(white_(kWidth * 16 / 100 + 2, kWidth * 39 / 100 - 2), 0);  // in front
  EXPECT_GT(white_(kWidth * 61 / 100 + 2, kWidth * 79 / 100 - 2), 20);  // behind
}

TEST_F(OverlayTextPaths, GlyphTextureLeavesTheStateAsItWas) {
  GLuint other = test::solidTexture(255, 0, 0);
  glActiveTexture(GL_TEXTURE1);
  glEnable(GL_TEXTURE_CUBE_MAP);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, other);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glScalef(2, 3, 1);
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glViewport(5, 6, 300, 200);
  glColor4f(0.5f, 0.25f, 1, 1);
  glMatrixMode(GL_PROJECTION);
  glActiveTexture(GL_TEXTURE1);

  glClear(GL_COLOR_BUFFER_BIT);
  drawText(textureFont.get(), "state", 0, 4);
  test::Pixels p = test::readPixels(kWidth, kHeight);
  int textPixels = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* c = p.at(x, y);
      if (c[0] == 128 && c[1] == 64 && c[2] == 255) ++textPixels;  // the current colour, untextured
    }
  EXPECT_GT(textPixels, 50);

  GLint value = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
  EXPECT_EQ(value, GL_TEXTURE1);
  glActiveTexture(GL_TEXTURE0);

  auto enabled = [](GLenum cap) { return glIsEnabled(cap) == GL_TRUE; };
  EXPECT_TRUE(enabled(GL_TEXTURE_2D));
  EXPECT_TRUE(enabled(GL_CULL_FACE));
  EXPECT_FALSE(enabled(GL_ALPHA_TEST));
  EXPECT_FALSE(enabled(GL_LIGHTING)) << "drawText turns lighting off, as it always has";
  EXPECT_FALSE(enabled(GL_BLEND)) << "drawText turns blending off, as it always has";
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
  EXPECT_EQ(static_cast<GLuint>(value), other);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
  EXPECT_EQ(value, GL_REPLACE);
  glGetIntegerv(GL_MATRIX_MODE, &value);
  EXPECT_EQ(value, GL_MODELVIEW);
  GLfloat m[16];
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  EXPECT_FLOAT_EQ(m[0], 2);
  EXPECT_FLOAT_EQ(m[5], 3);
  GLint mode[2];
  glGetIntegerv(GL_POLYGON_MODE, mode);
  EXPECT_EQ(mode[0], GL_LINE);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 5);
  EXPECT_EQ(viewport[2], 300);
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[1], 0.25f);
  glActiveTexture(GL_TEXTURE1);
  EXPECT_TRUE(enabled(GL_TEXTURE_CUBE_MAP));
  glDisable(GL_TEXTURE_CUBE_MAP);
  glActiveTexture(GL_TEXTURE0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDeleteTextures(1, &other);
}

TEST(OverlayTextTest, FocusLineFormat) {
  ViewerState state;
  SceneSettings scene;
  EXPECT_EQ(focusLine(state, scene),
            "current model in focus (PgUp/Dwn): 0  no models loaded 0.000000");
  addModelSlot(scene).file = "a.md5mesh";
  ModelSlot& second = addModelSlot(scene);
  second.file = "b.obj";
  second.model = std::make_unique<Model>();
  second.model->fileName = "models/b.obj";
  state.focusModel = 1;
  EXPECT_EQ(focusLine(state, scene), "current model in focus (PgUp/Dwn): 1 models/b.obj 0.000000");
  state.focusModel = 0;  // the slot's model is missing: its file name is shown
  EXPECT_EQ(focusLine(state, scene), "current model in focus (PgUp/Dwn): 0 a.md5mesh 0.000000");
  state.focusModel = -1;
  EXPECT_EQ(focusLine(state, scene), "current model in focus (PgUp/Dwn): -1  0.000000");
}

TEST(FrameCounterTest, CaptionShowsFramesTimesFourPerQuarterSecond) {
  struct Case {
    int64_t frameTicks;  // at 1000 ticks per second
    int frames;
    std::string caption;
  } cases[] = {
      {10, 60, "Dravik  -  FPS: 104"},  // 100 frames per second: 26 frames per update
      {300, 5, "Dravik  -  FPS: 4"},    // one frame per update
  };
  for (const Case& c : cases) {
    HeadlessPlatform platform;
    platform.setCounterFrequency(1000);
    platform.setCounter(1000);
    SceneSettings scene;
    FrameCounter counter;
    stepFrameCounter(counter, platform, scene, 0);  // first call: no caption
    EXPECT_TRUE(platform.caption().empty());
    for (int i = 0; i < c.frames; ++i) {
      platform.advanceCounter(c.frameTicks);
      stepFrameCounter(counter, platform, scene, 0);
    }
    EXPECT_EQ(platform.caption(), c.caption);
  }
}

TEST(FrameCounterTest, NoticeStaysInTheCaptionForItsTime) {
  HeadlessPlatform platform;
  platform.setCounterFrequency(1000);
  platform.setCounter(1000);
  SceneSettings scene;
  FrameCounter counter;
  stepFrameCounter(counter, platform, scene, 0);
  showCaptionNotice(counter, platform, "saved dravik-0001.png", 2.0);
  EXPECT_EQ(platform.caption(), "Dravik  -  saved dravik-0001.png");
  // Updates within the two seconds keep the notice after the frame rate; later ones drop it.
  for (int i = 0; i < 6; ++i) {
    platform.advanceCounter(300);
    stepFrameCounter(counter, platform, scene, 0);
  }
  EXPECT_EQ(platform.caption(), "Dravik  -  FPS: 4  -  saved dravik-0001.png");
  platform.advanceCounter(300);
  stepFrameCounter(counter, platform, scene, 0);
  EXPECT_EQ(platform.caption(), "Dravik  -  FPS: 4");
}

TEST(FrameCounterTest, NoCounterNoCaption) {
  HeadlessPlatform platform;
  platform.setCounterFrequency(0);
  SceneSettings scene;
  FrameCounter counter;
  for (int i = 0; i < 5; ++i) stepFrameCounter(counter, platform, scene, 0);
  EXPECT_TRUE(counter.firstCall);
  EXPECT_TRUE(platform.captions().empty());
}

}  // namespace
}  // namespace dravik
