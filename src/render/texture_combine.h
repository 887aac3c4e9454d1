// The GL_COMBINE texture environment of one unit as data: the RGB and the alpha stage, each a
// function of up to three arguments with a scale. The lighting passes state each unit's set-up as
// one line per stage with these. Only the two lighting passes include this.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace dravik::lightpass {

inline void env(GLenum name, GLint value) { glTexEnvi(GL_TEXTURE_ENV, name, value); }

// Where an argument reads and which part of it. A zero field is left as the unit has it.
struct CombineArg {
  GLenum source = 0;
  GLenum operand = 0;
};

// One half (RGB or alpha) of a combine environment. Zero fields are left as the unit has them:
// a stage sets exactly the parameters the draws depend on, and no others.
struct CombineStage {
  GLenum function = 0;
  CombineArg args[3] = {};
  GLint scale = 0;
};

constexpr CombineArg kTexelColour{GL_TEXTURE, GL_SRC_COLOR};
constexpr CombineArg kTexelAlpha{GL_TEXTURE, GL_SRC_ALPHA};
constexpr CombineArg kPreviousColour{GL_PREVIOUS, GL_SRC_COLOR};
constexpr CombineArg kPreviousAlpha{GL_PREVIOUS, GL_SRC_ALPHA};
constexpr CombineArg kPrimaryColour{GL_PRIMARY_COLOR, GL_SRC_COLOR};
constexpr CombineArg kPrimaryAlpha{GL_PRIMARY_COLOR, GL_SRC_ALPHA};

constexpr CombineStage modulate(CombineArg a, CombineArg b) { return {GL_MODULATE, {a, b}, 1}; }
constexpr CombineStage replace(CombineArg a) { return {GL_REPLACE, {a}, 1}; }
constexpr CombineStage dot3(CombineArg a, CombineArg b) { return {GL_DOT3_RGBA, {a, b}, 1}; }

namespace detail {

struct StageNames {
  GLenum function, scale;
  GLenum sources[3], operands[3];
};
constexpr StageNames kRgbNames{GL_COMBINE_RGB,
                               GL_RGB_SCALE,
                               {GL_SOURCE0_RGB, GL_SOURCE1_RGB, GL_SOURCE2_RGB},
                               {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB}};
constexpr StageNames kAlphaNames{GL_COMBINE_ALPHA,
                                 GL_ALPHA_SCALE,
                                 {GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA, GL_SOURCE2_ALPHA},
                                 {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA}};

inline void setStage(const StageNames& names, const CombineStage& stage) {
  if (stage.function != 0) env(names.function, static_cast<GLint>(stage.function));
  for (int k = 0; k < 3; ++k) {
    if (stage.args[k].source != 0) env(names.sources[k], static_cast<GLint>(stage.args[k].source));
    if (stage.args[k].operand != 0)
      env(names.operands[k], static_cast<GLint>(stage.args[k].operand));
  }
  if (stage.scale != 0) env(names.scale, stage.scale);
}

}  // namespace detail

inline void combineRgb(const CombineStage& stage) { detail::setStage(detail::kRgbNames, stage); }
inline void combineAlpha(const CombineStage& stage) {
  detail::setStage(detail::kAlphaNames, stage);
}

// The active unit in GL_COMBINE mode with these stages; an empty alpha stage leaves alpha as
// the unit has it.
inline void combine(const CombineStage& rgb, const CombineStage& alpha = {}) {
  env(GL_TEXTURE_ENV_MODE, GL_COMBINE);
  combineRgb(rgb);
  combineAlpha(alpha);
}

inline void scalesToOne() {
  env(GL_RGB_SCALE, 1);
  env(GL_ALPHA_SCALE, 1);
}

}  // namespace dravik::lightpass
