// The text overlay: the bitmap font, text rows on the 0.07 grid, help and hints.
#include <gtest/gtest.h>

#include <cmath>

#include "gl/render_test_util.h"
#include "render/overlay.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {
namespace {

using test::GlTestContext;

class OverlayTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 640, kHeight = 400;
  void SetUp() override {
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    fontBase = createOverlayFont(ctx.platform(), "Arial", 16);
    ASSERT_NE(fontBase, 0u) << "no font found through fontconfig";
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
  }
  void TearDown() override { deleteOverlayFont(fontBase); }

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
  unsigned fontBase = 0;
};

TEST_F(OverlayTest, TextStandsOnItsRowsBaseline) {
  for (int row : {0, 5, 12, 24}) {
    glClear(GL_COLOR_BUFFER_BIT);
    drawText(fontBase, "HIXE", 3, row);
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
  drawText(fontBase, nullptr, 0, 0);
  drawText(0, "text", 0, 0);
  test::Pixels empty = test::readPixels(kWidth, kHeight);
  EXPECT_EQ(litRows(empty).first, -1);

  drawText(fontBase, "\x01\xff\xe2\x82\xac", 0, 10);  // nothing of the font
  EXPECT_EQ(litRows(test::readPixels(kWidth, kHeight)).first, -1);

  drawText(fontBase, "ok", 0, 10);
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

TEST_F(OverlayTest, HelpReplacesTheHints) {
  ViewerState state;
  state.fontBase = fontBase;
  SceneSettings scene;
  // Row 2's letters sit between its baseline and row 3's baseline, clear of rows 1 and 4.
  int hintY0 = static_cast<int>(baseline(2)) + 2, hintY1 = static_cast<int>(baseline(3)) - 2;
  int helpTop = static_cast<int>(baseline(24));

  drawOverlay(state, scene);
  test::Pixels hints = test::readPixels(kWidth, kHeight);
  EXPECT_GE(litRows(hints, hintY0, hintY1).first, 0);   // the mouse hint
  EXPECT_EQ(litRows(hints, baseline(4) + 2, kHeight).first, -1);  // no help
  EXPECT_GE(litRows(hints, baseline(1) + 2, baseline(2) - 2).first, 0);  // focus line

  glClear(GL_COLOR_BUFFER_BIT);
  state.showHelp = true;
  drawOverlay(state, scene);
  test::Pixels help = test::readPixels(kWidth, kHeight);
  EXPECT_EQ(litRows(help, hintY0, hintY1).first, -1);
  auto [lo, hi] = litRows(help, static_cast<int>(baseline(4)) + 2, kHeight);
  EXPECT_GE(lo, 0);
  EXPECT_NEAR(hi, helpTop + 12, 3);  // the top line stands on row 24
  EXPECT_EQ(std::size(kHelpLines), 21u);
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
    stepFrameCounter(counter, platform, scene, fontBase);
    platform.advanceCounter(10);
    stepFrameCounter(counter, platform, scene, fontBase);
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
