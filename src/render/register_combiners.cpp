/*
 * Programs the NV register combiners to turn a normal and a half-vector into a sharpened
 * highlight. The general combiners hand one value along in spare0, each stage overwriting what the
 * stage before left there, and the final combiner sends the result either to colour or to alpha.
 * Both public functions share the same stages and the same constant colour; they differ in how
 * many stages run and in where the final combiner puts the value.
 */
#include "render/register_combiners.h"

#include "render/gl_caps.h"

namespace dravik {

namespace {

// Added to d^2 in combiner 1 as constant colour 0. It lets the highlight saturate slightly before
// d = 1: s1 reaches 1 at d^2 = 0.96, that is d of about 0.98.
constexpr GLfloat kSpecularBias[4] = {0.04f, 0.04f, 0.04f, 1.0f};

// Sets the RGB portion alone; the alpha portions of the general combiners are not programmed here.
void input(const GlCaps& caps, GLenum stage, GLenum variable, GLenum source, GLenum mapping) {
  caps.glCombinerInputNV(stage, GL_RGB, variable, source, mapping, GL_RGB);
}

// Combiner 0: spare0 = expand(normal) . expand(half-vector).
void dotProductCombiner(const GlCaps& caps) {
  // The textures store vectors packed into [0, 1]; the expand mapping takes 0.5 back to 0 and 1
  // back to 1 before the dot product.
  input(caps, GL_COMBINER0_NV, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_EXPAND_NORMAL_NV);
  input(caps, GL_COMBINER0_NV, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, GL_EXPAND_NORMAL_NV);
  // The first GL_TRUE makes A x B a dot product, which puts the same value into red, green and
  // blue. C and D need no input because their product is discarded.
  caps.glCombinerOutputNV(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                          GL_NONE, GL_NONE, GL_TRUE, GL_FALSE, GL_FALSE);
}

// Combiner 1: spare0 = 2 (d^2 + 0.04 - 0.5).
void squareCombiner(const GlCaps& caps) {
  // The unsigned mapping cuts a negative d to 0. Squared as it stands, d = -0.9 would light up
  // just like 0.9.
  input(caps, GL_COMBINER1_NV, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV);
  input(caps, GL_COMBINER1_NV, GL_VARIABLE_B_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV);
  input(caps, GL_COMBINER1_NV, GL_VARIABLE_C_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV);
  // Zero inverted is 1, so C x D is the bias constant itself.
  input(caps, GL_COMBINER1_NV, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
  // The sum output is kept, and the bias is applied before the scale: d = 0.9 gives 0.81 + 0.04 -
  // 0.5 = 0.35, doubled to 0.70.
  caps.glCombinerOutputNV(GL_COMBINER1_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                          GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_FALSE,
                          GL_FALSE, GL_FALSE);
}

// Combiner 2: spare0 = 2 (s1 - 0.5).
void sharpenCombiner(const GlCaps& caps) {
  // Negative s1 is cut to 0 on the way in. Carrying on from d = 0.9, s1 = 0.70 becomes 2 (0.70 -
  // 0.5) = 0.40.
  input(caps, GL_COMBINER2_NV, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV);
  input(caps, GL_COMBINER2_NV, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
  input(caps, GL_COMBINER2_NV, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV);
  input(caps, GL_COMBINER2_NV, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV);
  caps.glCombinerOutputNV(GL_COMBINER2_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                          GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_FALSE,
                          GL_FALSE, GL_FALSE);
}

// Combiner 3 is set as well, where the driver has one, but does not run while three general
// combiners are enabled.
void spareCombiner(const GlCaps& caps) {
  input(caps, GL_COMBINER3_NV, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV);
  input(caps, GL_COMBINER3_NV, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
  input(caps, GL_COMBINER3_NV, GL_VARIABLE_C_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV);
  input(caps, GL_COMBINER3_NV, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
  caps.glCombinerOutputNV(GL_COMBINER3_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                          GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_FALSE,
                          GL_FALSE, GL_FALSE);
}

void finalInput(const GlCaps& caps, GLenum variable, GLenum source, GLenum mapping,
                GLenum usage) {
  caps.glFinalCombinerInputNV(variable, source, mapping, usage);
}

}  // namespace

void setSpecularCombiners(const GlCaps& caps) {
  caps.glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 3);
  caps.glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, kSpecularBias);
  dotProductCombiner(caps);
  squareCombiner(caps);
  sharpenCombiner(caps);
  // Naming a combiner the driver does not have is a GL error, hence the test.
  if (caps.maxGeneralCombiners > 3) spareCombiner(caps);
  // A x B + (1 - A) x C + D with A = specular map, B = E x F = s x primary colour, C = D = 0.
  finalInput(caps, GL_VARIABLE_A_NV, GL_TEXTURE3_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
  // The final combiner multiplies just two inputs in A x B, so the third factor comes in through
  // the E x F product.
  finalInput(caps, GL_VARIABLE_B_NV, GL_E_TIMES_F_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
  finalInput(caps, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
  finalInput(caps, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
  // The unsigned mapping turns a negative s into 0, so nothing is subtracted outside the
  // highlight.
  finalInput(caps, GL_VARIABLE_E_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
  finalInput(caps, GL_VARIABLE_F_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
  finalInput(caps, GL_VARIABLE_G_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA);
}

void setSpecularAlphaCombiners(const GlCaps& caps, int generalCombiners) {
  // Anything below 3 selects the two-stage form, anything above is held at 3. For d = 0.9 alpha is
  // 0.70 with two stages and 0.40 with three.
  const int count = generalCombiners >= 3 ? 3 : 2;
  caps.glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, count);
  caps.glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, kSpecularBias);
  dotProductCombiner(caps);
  squareCombiner(caps);
  if (count == 3) sharpenCombiner(caps);
  // Combiner state persists between calls, so the inputs setSpecularCombiners may have left have
  // to be overwritten.
  for (GLenum variable : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV, GL_VARIABLE_D_NV,
                          GL_VARIABLE_E_NV, GL_VARIABLE_F_NV})
    finalInput(caps, variable, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
  // G takes a single component. The stages work in RGB with equal components, so blue carries the
  // whole factor.
  finalInput(caps, GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_BLUE);
}

}  // namespace dravik
