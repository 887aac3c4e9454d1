// The register-combiner programs of the specular highlight, checked where the driver has no
// register combiners: the entry points record their calls, and a small model of the combiner
// arithmetic runs the recorded program on chosen normals and half-angle vectors. The model knows
// only what the highlight needs (RGB portions, grey values) and fails on anything else, so a
// program that leaves that ground shows up too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "render/gl_caps.h"
#include "render/register_combiners.h"

namespace dravik {
namespace {

struct Call {
  std::string name;
  std::vector<double> args;
  bool operator==(const Call&) const = default;
};
std::vector<Call> recorded;

void APIENTRY recordParameterfv(GLenum pname, const GLfloat* v) {
  recorded.push_back({"ParameterfvNV", {double(pname), v[0], v[1], v[2], v[3]}});
}
void APIENTRY recordParameteri(GLenum pname, GLint value) {
  recorded.push_back({"ParameteriNV", {double(pname), double(value)}});
}
void APIENTRY recordInput(GLenum stage, GLenum portion, GLenum variable, GLenum input,
                          GLenum mapping, GLenum usage) {
  recorded.push_back({"InputNV",
                      {double(stage), double(portion), double(variable), double(input),
                       double(mapping), double(usage)}});
}
void APIENTRY recordOutput(GLenum stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum,
                           GLenum scale, GLenum bias, GLboolean abDot, GLboolean cdDot,
                           GLboolean mux) {
  recorded.push_back({"OutputNV",
                      {double(stage), double(portion), double(ab), double(cd), double(sum),
                       double(scale), double(bias), double(abDot), double(cdDot), double(mux)}});
}
void APIENTRY recordFinal(GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
  recorded.push_back(
      {"FinalNV", {double(variable), double(input), double(mapping), double(usage)}});
}

GlCaps recordingCaps(int generalCombiners) {
  GlCaps caps;
  caps.hasRegisterCombiners = 1;
  caps.maxGeneralCombiners = generalCombiners;
  caps.glCombinerParameterfvNV = recordParameterfv;
  caps.glCombinerParameteriNV = recordParameteri;
  caps.glCombinerInputNV = recordInput;
  caps.glCombinerOutputNV = recordOutput;
  caps.glFinalCombinerInputNV = recordFinal;
  recorded.clear();
  return caps;
}

// --- The arithmetic of the recorded program -------------------------------------------------

// A grey-scale model of the combiners: every register holds one value per component, and the
// inputs here are grey or vectors whose dot product is all that matters. Only the RGB portions
// are modelled: the alpha of a register is known for GL_ZERO alone.
struct Registers {
  std::array<double, 3> texture0{}, texture1{};  // RGB in [0, 1]
  double texture3 = 0, primary = 0, constant0 = 0, spare0 = 0;
};

double mapInput(double x, GLenum mapping) {
  switch (mapping) {
    case GL_UNSIGNED_IDENTITY_NV: return std::max(0.0, x);
    case GL_UNSIGNED_INVERT_NV: return 1.0 - std::clamp(x, 0.0, 1.0);
    case GL_EXPAND_NORMAL_NV: return 2.0 * std::max(0.0, x) - 1.0;
  }
  ADD_FAILURE() << "mapping " << mapping;
  return 0;
}

// A general combiner's RGB outputs, with the settings the model knows.
struct Output {
  GLenum ab = GL_DISCARD_NV, cd = GL_DISCARD_NV, sum = GL_DISCARD_NV;
  double scale = 1, bias = 0;
  bool abDot = false;
};

Output outputOf(const Call& c) {
  if (GLenum(c.args[1]) != GL_RGB) ADD_FAILURE() << "an output of portion " << c.args[1];
  if (c.args[8] != 0 || c.args[9] != 0) ADD_FAILURE() << "a CD dot product or a mux";
  Output o{GLenum(c.args[2]), GLenum(c.args[3]), GLenum(c.args[4])};
  switch (GLenum(c.args[5])) {
    case GL_NONE: break;
    case GL_SCALE_BY_TWO_NV: o.scale = 2; break;
    default: ADD_FAILURE() << "scale " << c.args[5];
  }
  switch (GLenum(c.args[6])) {
    case GL_NONE: break;
    case GL_BIAS_BY_NEGATIVE_ONE_HALF_NV: o.bias = -0.5; break;
    default: ADD_FAILURE() << "bias " << c.args[6];
  }
  o.abDot = c.args[7] != 0;
  for (GLenum target : {o.ab, o.cd, o.sum})
    if (target != GL_DISCARD_NV && target != GL_SPARE0_NV) ADD_FAILURE() << "output to " << target;
  return o;
}

// Runs the recorded general combiners (as many as GL_NUM_GENERAL_COMBINERS_NV says) and the
// final combiner; returns the final RGB (grey) and alpha.
std::pair<double, double> runRecorded(Registers r) {
  int stages = 0;
  std::map<std::pair<int, int>, std::pair<GLenum, GLenum>> inputs;  // (stage, var) -> input
  std::map<int, Output> outputs;
  std::map<int, std::array<GLenum, 3>> finals;  // variable -> input, mapping, component usage
  for (const Call& c : recorded) {
    if (c.name == "ParameteriNV") {
      if (GLenum(c.args[0]) != GL_NUM_GENERAL_COMBINERS_NV)
        ADD_FAILURE() << "parameter " << c.args[0];
      stages = int(c.args[1]);
    }
    if (c.name == "ParameterfvNV") {
      if (GLenum(c.args[0]) != GL_CONSTANT_COLOR0_NV) ADD_FAILURE() << "parameter " << c.args[0];
      r.constant0 = c.args[1];
      if (c.args[2] != c.args[1] || c.args[3] != c.args[1]) ADD_FAILURE() << "a coloured constant";
    }
    if (c.name == "InputNV") {
      if (GLenum(c.args[1]) != GL_RGB || GLenum(c.args[5]) != GL_RGB)
        ADD_FAILURE() << "an input of portion " << c.args[1] << ", usage " << c.args[5];
      inputs[{int(c.args[0] - GL_COMBINER0_NV), int(c.args[2])}] = {GLenum(c.args[3]),
                                                                   GLenum(c.args[4])};
    }
    if (c.name == "OutputNV") outputs[int(c.args[0] - GL_COMBINER0_NV)] = outputOf(c);
    if (c.name == "FinalNV") {
      // The final combiner takes unsigned mappings only.
      const GLenum mapping = GLenum(c.args[2]);
      if (mapping != GL_UNSIGNED_IDENTITY_NV && mapping != GL_UNSIGNED_INVERT_NV)
        ADD_FAILURE() << "final mapping " << mapping;
      finals[int(c.args[0])] = {GLenum(c.args[1]), mapping, GLenum(c.args[3])};
    }
  }
  auto vectorOf = [&](GLenum source) -> std::array<double, 3> {
    switch (source) {
      case GL_TEXTURE0_ARB: return r.texture0;
      case GL_TEXTURE1_ARB: return r.texture1;
      case GL_TEXTURE3_ARB: return {r.texture3, r.texture3, r.texture3};
      case GL_PRIMARY_COLOR_NV: return {r.primary, r.primary, r.primary};
      case GL_CONSTANT_COLOR0_NV: return {r.constant0, r.constant0, r.constant0};
      case GL_SPARE0_NV: return {r.spare0, r.spare0, r.spare0};
      case GL_ZERO: return {0, 0, 0};
    }
    ADD_FAILURE() << "source " << source;
    return {};
  };
  for (int stage = 0; stage < stages; ++stage) {
    if (!outputs.count(stage)) {
      ADD_FAILURE() << "combiner " << stage << " runs without its outputs set";
      continue;
    }
    const Output& o = outputs.at(stage);
    // A variable the kept outputs read must have been set: it would read earlier state.
    const bool abKept = o.ab != GL_DISCARD_NV || o.sum != GL_DISCARD_NV;
    const bool cdKept = o.cd != GL_DISCARD_NV || o.sum != GL_DISCARD_NV;
    std::array<std::array<double, 3>, 4> v{};
    for (int k = 0; k < 4; ++k) {
      auto it = inputs.find({stage, int(GL_VARIABLE_A_NV) + k});
      if (it == inputs.end()) {
        if (k < 2 ? abKept : cdKept)
          ADD_FAILURE() << "combiner " << stage << " reads variable " << k << ", never set";
        continue;
      }
      auto raw = vectorOf(it->second.first);
      for (int c = 0; c < 3; ++c) v[k][c] = mapInput(raw[c], it->second.second);
    }
    const double ab = o.abDot ? v[0][0] * v[1][0] + v[0][1] * v[1][1] + v[0][2] * v[1][2]
                              : v[0][0] * v[1][0];
    const double cd = v[2][0] * v[3][0];
    auto finish = [&](double x) { return std::clamp((x + o.bias) * o.scale, -1.0, 1.0); };
    if (o.ab == GL_SPARE0_NV) r.spare0 = finish(ab);
    if (o.cd == GL_SPARE0_NV) r.spare0 = finish(cd);
    if (o.sum == GL_SPARE0_NV) r.spare0 = finish(ab + cd);
  }
  auto finalValue = [&](GLenum variable) {
    if (!finals.count(int(variable))) {
      ADD_FAILURE() << "final variable " << variable << " not set";
      return 0.0;
    }
    auto [source, mapping, usage] = finals.at(int(variable));
    if (usage == GL_ALPHA && source != GL_ZERO)
      ADD_FAILURE() << "the alpha of " << source << ", which no RGB portion writes";
    const double value = usage == GL_ALPHA ? 0.0 : vectorOf(source)[2];
    const bool rgbVariable = variable != GL_VARIABLE_G_NV;
    if (rgbVariable ? usage != GL_RGB : usage != GL_ALPHA && usage != GL_BLUE)
      ADD_FAILURE() << "usage " << usage << " of final variable " << variable;
    return mapInput(value, mapping);
  };
  const double e = finalValue(GL_VARIABLE_E_NV), f = finalValue(GL_VARIABLE_F_NV);
  auto finalInput = [&](GLenum variable) {
    if (!finals.count(int(variable)) || finals.at(int(variable))[0] != GL_E_TIMES_F_NV)
      return finalValue(variable);
    auto [source, mapping, usage] = finals.at(int(variable));
    if (usage != GL_RGB) ADD_FAILURE() << "usage " << usage << " of E times F";
    return mapInput(e * f, mapping);
  };
  const double a = finalInput(GL_VARIABLE_A_NV), b = finalInput(GL_VARIABLE_B_NV);
  const double c = finalInput(GL_VARIABLE_C_NV), d = finalInput(GL_VARIABLE_D_NV);
  return {std::clamp(a * b + (1 - a) * c + d, 0.0, 1.0), finalValue(GL_VARIABLE_G_NV)};
}

// A normal straight out of the map, (0, 0, 1), and a half-vector at angle acos(d) from it, both
// encoded as a texture holds them.
Registers withDot(double dot, double specularTexel, double primary) {
  Registers r;
  r.texture0 = {0.5, 0.5, 1.0};
  const double side = std::sqrt(std::max(0.0, 1 - dot * dot));
  r.texture1 = {0.5 + 0.5 * side, 0.5, 0.5 + 0.5 * dot};
  r.texture3 = specularTexel;
  r.primary = primary;
  return r;
}

// The sharpening of the highlight: s1 = clamp(2 (max(d, 0)^2 + 0.04 - 0.5)) from two combiners,
// s = clamp(2 (s1 - 0.5)) from a third.
double onceSharpened(double d) {
  return std::clamp(2 * (std::max(d, 0.0) * std::max(d, 0.0) + 0.04 - 0.5), 0.0, 1.0);
}
double twiceSharpened(double d) { return std::clamp(2 * (onceSharpened(d) - 0.5), 0.0, 1.0); }

// Three combiners run on any driver that has them; a larger driver computes the same.
TEST(RegisterCombiners, HighlightStartsNearDotPoint843AndIsFullAtOne) {
  for (int available : {3, 8}) {
    SCOPED_TRACE(available);
    setSpecularCombiners(recordingCaps(available));
    struct Case {
      double d, s;
    } cases[] = {
        {-0.5, 0.0}, {0.0, 0.0}, {0.8, 0.0}, {0.84, 0.0},
        {0.9, 2 * (2 * (0.81 + 0.04 - 0.5) - 0.5)},    // s1 = 0.70, s = 0.40
        {0.95, 2 * (2 * (0.9025 + 0.04 - 0.5) - 0.5)},  // s1 = 0.885, s = 0.77
        {1.0, 1.0},
    };
    for (const Case& c : cases) {
      auto [rgb, alpha] = runRecorded(withDot(c.d, 0.8, 0.5));
      EXPECT_NEAR(rgb, 0.8 * 0.5 * c.s, 1e-6) << "d = " << c.d;
      EXPECT_DOUBLE_EQ(alpha, 1.0);
    }
    // The threshold: s leaves 0 where max(d, 0)^2 + 0.04 - 0.5 = 0.25.
    const double threshold = std::sqrt(0.71);
    EXPECT_NEAR(threshold, 0.843, 0.001);
    EXPECT_EQ(runRecorded(withDot(threshold - 0.002, 1, 1)).first, 0.0);
    EXPECT_GT(runRecorded(withDot(threshold + 0.002, 1, 1)).first, 0.0);
  }
}

// A driver with only three general combiners has no combiner 3 to program.
TEST(RegisterCombiners, ThreeCombinerDriverLeavesTheFourthAlone) {
  setSpecularCombiners(recordingCaps(3));
  ASSERT_FALSE(recorded.empty());
  for (const Call& call : recorded) {
    if (call.name == "InputNV" || call.name == "OutputNV") {
      EXPECT_NE(call.args[0], double(GL_COMBINER3_NV));
    }
  }
}

// Two combiners leave the once-sharpened factor in alpha, three or more the twice-sharpened one;
// RGB stays black either way.
TEST(RegisterCombiners, AlphaVariantsPutTheSharpenedFactorInAlpha) {
  for (int available : {2, 3, 8}) {
    for (double d : {0.5, 0.75, 0.9, 1.0}) {
      setSpecularAlphaCombiners(recordingCaps(available), available);
      auto [rgb, alpha] = runRecorded(withDot(d, 1, 1));
      const double expected = available >= 3 ? twiceSharpened(d) : onceSharpened(d);
      EXPECT_EQ(rgb, 0.0) << available << " combiners, d = " << d;
      EXPECT_NEAR(alpha, expected, 1e-6) << available << " combiners, d = " << d;
    }
  }
}

}  // namespace
}  // namespace dravik
