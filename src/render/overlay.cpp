#include "render/overlay.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "model/model.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {

unsigned createOverlayFont(Platform& platform, const char* face, int height) {
  GLuint base = glGenLists(kFontCharCount);
  if (base == 0) return 0;
  if (!platform.buildFontLists(face ? face : "", height, kFontFirstChar, kFontCharCount, base)) {
    glDeleteLists(base, kFontCharCount);
    return 0;
  }
  return base;
}

void deleteOverlayFont(unsigned fontBase) {
  if (fontBase != 0) glDeleteLists(fontBase, kFontCharCount);
}

void drawText(unsigned fontBase, const char* text, int column, int row) {
  if (fontBase == 0 || !text) return;
  glDisable(GL_LIGHTING);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(-1, -1, 0);
  glScalef(kTextGrid, kTextGrid, kTextGrid);
  glRasterPos2i(column, row);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);

  // Only the font's own 96 lists may be called; other bytes would reach unrelated lists.
  std::vector<GLubyte> glyphs;
  glyphs.reserve(std::strlen(text));
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p >= kFontFirstChar && *p < kFontFirstChar + kFontCharCount) glyphs.push_back(*p);
  glPushAttrib(GL_LIST_BIT);
  glListBase(fontBase - kFontFirstChar);
  if (!glyphs.empty())
    glCallLists(static_cast<GLsizei>(glyphs.size()), GL_UNSIGNED_BYTE, glyphs.data());
  glPopAttrib();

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
    platform.setCaption(counter.caption);
    counter.frames = 0;
  }
  if (scene.fullscreen) drawText(fontBase, counter.caption.c_str(), 0, 0);
}

}  // namespace dravik
