/*
 * Blurs the finished frame through a small texture and blends the result back over it. glowApplies
 * must have returned true first, since drawGlow calls the multitexture entry point, divides by the
 * width and uses both glow textures unchecked. Texture unit 0 must be active on entry: the early
 * binds go to the active unit, while the quads' texture coordinates feed unit 0. The matrices are
 * restored at the end, but lighting stays off and unit 0 keeps its combine settings.
 */
#include "render/glow.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "render/gl_caps.h"
#include "render/lookup_textures.h"
#include "scene/viewer_state.h"

namespace dravik {

namespace {

// A quad over the whole viewport (identity matrices) with the given texture rectangle.
void texturedQuad(float s0, float t0, float s1, float t1) {
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex3f(-1, -1, 0);
  glTexCoord2f(s1, t0);
  glVertex3f(1, -1, 0);
  glTexCoord2f(s1, t1);
  glVertex3f(1, 1, 0);
  glTexCoord2f(s0, t1);
  glVertex3f(-1, 1, 0);
  glEnd();
}

}  // namespace

bool glowApplies(const GlCaps& caps, const ViewerState& state, const LookupTextures& textures) {
  if (!caps.hasTexEnvCombine || !caps.hasMultitexture || !state.glowOn) return false;
  if (!textures.glowFrame || !textures.glowBlur) return false;
  // A height of 0 counts as 1, as in drawGlow, but a width of 0 turns the glow off.
  int height = state.renderHeight > 0 ? state.renderHeight : 1;
  return state.renderWidth > 0 && state.renderWidth <= kGlowFrameSize && height <= kGlowFrameSize;
}

void drawGlow(const GlCaps& caps, const LookupTextures& textures, int width, int height) {
  if (height <= 0) height = 1;
  const float dx = 1.0f / (4.0f * width);
  const float dy = 1.0f / (4.0f * height);
  // The frame fills only part of its texture: 800 pixels of 1024 give sw = 0.78125, and dx =
  // 1/3200 is a shift of about a third of a texel.
  const float sw = static_cast<float>(width) / kGlowFrameSize;
  const float th = static_cast<float>(height) / kGlowFrameSize;

  glFrontFace(GL_CCW);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, textures.glowFrame);
  // Must come before the blur quads, which draw into the same buffer and would otherwise be copied
  // too.
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);

  // Four shifted, minified copies summed into the 64 x 64 corner.
  glViewport(0, 0, kGlowBlurSize, kGlowBlurSize);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Four copies at 0.45 add up to 1.8 times the source: a grey of 0.5 becomes 0.9, and brighter
  // areas saturate at 1.
  glColor3f(0.45f, 0.45f, 0.45f);
  glDisable(GL_BLEND);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Drawn with blending off, so it replaces what the corner held; the next three are added to it.
  texturedQuad(-dx, -dy, sw - dx, th - dy);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  texturedQuad(dx, -dy, sw + dx, th - dy);
  texturedQuad(-dx, dy, sw - dx, th + dy);
  texturedQuad(dx, dy, sw + dx, th + dy);

  glBindTexture(GL_TEXTURE_2D, textures.glowBlur);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kGlowBlurSize, kGlowBlurSize);
  glViewport(0, 0, width, height);

  // frame = frame / 2 + max(blur - 0.25, 0) / 2
  glColor4f(0.25f, 0.25f, 0.25f, 0.5f);
  glDisable(GL_ALPHA_TEST);
  caps.glActiveTextureARB(GL_TEXTURE0_ARB);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
  // Subtraction clamps at 0, so blur below 0.25 adds no light. A blur of 0.85 over a frame value
  // of 0.4 gives 0.6 / 2 + 0.4 / 2 = 0.5.
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_SUBTRACT_ARB);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_PRIMARY_COLOR_ARB);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
  glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 1.0f);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_REPLACE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_PRIMARY_COLOR_ARB);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
  // Textures left enabled on these units would alter the colour coming from unit 0.
  for (int unit = 1; unit <= 3 && unit < caps.maxTextureUnits; ++unit) {
    caps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
  }
  caps.glActiveTextureARB(GL_TEXTURE0_ARB);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  texturedQuad(0, 0, 1, 1);

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glDisable(GL_BLEND);
  caps.glActiveTextureARB(GL_TEXTURE0_ARB);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_ALPHA_TEST);
}

}  // namespace dravik
