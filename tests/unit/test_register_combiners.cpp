// The register-combiner programs of the specular highlight, checked where the driver has no
// register combiners: the entry points record their calls, the record is compared with the
// required set-up, and a small model of the combiner arithmetic runs the recorded program.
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

Call in(GLenum stage, GLenum variable, GLenum input, GLenum mapping) {
  return {"InputNV", {double(stage), double(GL_RGB), double(variable), double(input),
                      double(mapping), double(GL_RGB)}};
}
Call out(GLenum stage, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLenum bias, bool dot) {
  return {"OutputNV", {double(stage), double(GL_RGB), double(ab), double(cd), double(sum),
                       double(scale), double(bias), dot ? 1.0 : 0.0, 0, 0}};
}
Call fin(GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
  return {"FinalNV", {double(variable), double(input), double(mapping), double(usage)}};
}

// The general combiners 0..2 as the highlight needs them.
std::vector<Call> generalStages(int count) {
  const GLenum A = GL_VARIABLE_A_NV, B = GL_VARIABLE_B_NV, C = GL_VARIABLE_C_NV,
               D = GL_VARIABLE_D_NV;
  const GLenum id = GL_UNSIGNED_IDENTITY_NV, inv = GL_UNSIGNED_INVERT_NV;
  std::vector<Call> calls = {
      in(GL_COMBINER0_NV, A, GL_TEXTURE0_ARB, GL_EXPAND_NORMAL_NV),
      in(GL_COMBINER0_NV, B, GL_TEXTURE1_ARB, GL_EXPAND_NORMAL_NV),
      out(GL_COMBINER0_NV, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, true),
      in(GL_COMBINER1_NV, A, GL_SPARE0_NV, id),
      in(GL_COMBINER1_NV, B, GL_SPARE0_NV, id),
      in(GL_COMBINER1_NV, C, GL_CONSTANT_COLOR0_NV, id),
      in(GL_COMBINER1_NV, D, GL_ZERO, inv),
      out(GL_COMBINER1_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_SCALE_BY_TWO_NV,
          GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, false),
  };
  if (count >= 3) {
    for (const Call& c : {
             in(GL_COMBINER2_NV, A, GL_SPARE0_NV, id),
             in(GL_COMBINER2_NV, B, GL_ZERO, inv),
             in(GL_COMBINER2_NV, C, GL_ZERO, id),
             in(GL_COMBINER2_NV, D, GL_ZERO, id),
             out(GL_COMBINER2_NV, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SCALE_BY_TWO_NV,
                 GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, false),
         })
      calls.push_back(c);
  }
  return calls;
}

std::vector<Call> header(int count) {
  return {{"ParameteriNV", {double(GL_NUM_GENERAL_COMBINERS_NV), double(count)}},
          {"ParameterfvNV",
           {double(GL_CONSTANT_COLOR0_NV), double(0.04f), double(0.04f), double(0.04f), 1.0}}};
}

void expectSameCalls(const std::vector<Call>& expected) {
  ASSERT_EQ(recorded.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(recorded[i], expected[i]) << "call " << i;
}

TEST(RegisterCombiners, ThreeCombinerHighlightIsSetUpCallByCall) {
  const GlCaps caps = recordingCaps(8);
  setSpecularCombiners(caps);
  const GLenum id = GL_UNSIGNED_IDENTITY_NV;
  std::vector<Call> expected = header(3);
  for (const Call& c : generalStages(3)) expected.push_back(c);
  for (const Call& c : {
           in(GL_COMBINER3_NV, GL_VARIABLE_A_NV, GL_SPARE0_NV, id),
           in(GL_COMBINER3_NV, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV),
           in(GL_COMBINER3_NV, GL_VARIABLE_C_NV, GL_SPARE0_NV, id),
           in(GL_COMBINER3_NV, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV),
           out(GL_COMBINER3_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_SCALE_BY_TWO_NV,
               GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, false),
           fin(GL_VARIABLE_A_NV, GL_TEXTURE3_ARB, id, GL_RGB),
           fin(GL_VARIABLE_B_NV, GL_E_TIMES_F_NV, id, GL_RGB),
           fin(GL_VARIABLE_C_NV, GL_ZERO, id, GL_RGB),
           fin(GL_VARIABLE_D_NV, GL_ZERO, id, GL_RGB),
           fin(GL_VARIABLE_E_NV, GL_SPARE0_NV, id, GL_RGB),
           fin(GL_VARIABLE_F_NV, GL_PRIMARY_COLOR_NV, id, GL_RGB),
           fin(GL_VARIABLE_G_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA),
       })
    expected.push_back(c);
  expectSameCalls(expected);
}

// A driver with only three general combiners has no combiner 3 to program.
TEST(RegisterCombiners, ThreeCombinerDriverLeavesTheFourthAlone) {
  const GlCaps caps = recordingCaps(3);
  setSpecularCombiners(caps);
  ASSERT_FALSE(recorded.empty());
  for (const Call& call : recorded) {
    if (call.name == "InputNV" || call.name == "OutputNV") {
      EXPECT_NE(call.args[0], double(GL_COMBINER3_NV));
    }
  }
  // The three that run are programmed as on a larger driver.
  std::vector<Call> expected = header(3);
  for (const Call& c : generalStages(3)) expected.push_back(c);
  ASSERT_GE(recorded.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(recorded[i], expected[i]) << "call " << i;
}

TEST(RegisterCombiners, AlphaVariantsUseTwoOrThreeCombiners) {
  for (int available : {2, 3, 8}) {
    const GlCaps caps = recordingCaps(available);
    setSpecularAlphaCombiners(caps, available);
    const int used = available >= 3 ? 3 : 2;
    std::vector<Call> expected = header(used);
    for (const Call& c : generalStages(used)) expected.push_back(c);
    for (GLenum v : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV, GL_VARIABLE_D_NV,
                     GL_VARIABLE_E_NV, GL_VARIABLE_F_NV})
      expected.push_back(fin(v, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    expected.push_back(fin(GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_BLUE));
    SCOPED_TRACE(available);
    expectSameCalls(expected);
  }
}

// --- The arithmetic of the recorded program -------------------------------------------------

// A grey-scale model of the combiners: every register holds one value per component, and the
// inputs here are grey or vectors whose dot product is all that matters.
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

// Runs the recorded general combiners (as many as GL_NUM_GENERAL_COMBINERS_NV says) and the
// final combiner; returns the final RGB (grey) and alpha.
std::pair<double, double> runRecorded(Registers r) {
  int stages = 0;
  std::map<std::pair<int, int>, std::pair<GLenum, GLenum>> inputs;  // (stage, var) -> input
  std::map<int, std::vector<double>> outputs;
  std::map<int, std::pair<GLenum, GLenum>> finals;
  for (const Call& c : recorded) {
    if (c.name == "ParameteriNV") stages = int(c.args[1]);
    if (c.name == "ParameterfvNV") r.constant0 = c.args[1];
    if (c.name == "InputNV")
      inputs[{int(c.args[0] - GL_COMBINER0_NV), int(c.args[2])}] = {GLenum(c.args[3]),
                                                                   GLenum(c.args[4])};
    if (c.name == "OutputNV") outputs[int(c.args[0] - GL_COMBINER0_NV)] = c.args;
    if (c.name == "FinalNV") finals[int(c.args[0])] = {GLenum(c.args[1]), GLenum(c.args[2])};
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
    std::array<std::array<double, 3>, 4> v{};
    for (int k = 0; k < 4; ++k) {
      auto it = inputs.find({stage, int(GL_VARIABLE_A_NV) + k});
      if (it == inputs.end()) continue;  // an unset variable reads zero
      auto raw = vectorOf(it->second.first);
      for (int c = 0; c < 3; ++c) v[k][c] = mapInput(raw[c], it->second.second);
    }
    const std::vector<double>& o = outputs.at(stage);
    const bool abDot = o[7] != 0;
    double ab = abDot ? v[0][0] * v[1][0] + v[0][1] * v[1][1] + v[0][2] * v[1][2] : v[0][0] * v[1][0];
    double cd = v[2][0] * v[3][0];
    double bias = GLenum(o[6]) == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV ? -0.5 : 0.0;
    double scale = GLenum(o[5]) == GL_SCALE_BY_TWO_NV ? 2.0 : 1.0;
    auto finish = [&](double x) { return std::clamp((x + bias) * scale, -1.0, 1.0); };
    if (GLenum(o[2]) == GL_SPARE0_NV) r.spare0 = finish(ab);
    if (GLenum(o[4]) == GL_SPARE0_NV) r.spare0 = finish(ab + cd);
  }
  auto finalValue = [&](GLenum variable) {
    auto [source, mapping] = finals.at(int(variable));
    return mapInput(vectorOf(source)[2], mapping);  // blue, which is also what alpha reads
  };
  const double e = finalValue(GL_VARIABLE_E_NV), f = finalValue(GL_VARIABLE_F_NV);
  auto finalInput = [&](GLenum variable) {
    auto [source, mapping] = finals.at(int(variable));
    return source == GL_E_TIMES_F_NV ? e * f : finalValue(variable);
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

TEST(RegisterCombiners, HighlightStartsNearDotPoint843AndIsFullAtOne) {
  recordingCaps(3);
  setSpecularCombiners(recordingCaps(3));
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

TEST(RegisterCombiners, AlphaVariantsPutTheSharpenedFactorInAlpha) {
  for (double d : {0.5, 0.75, 0.9, 1.0}) {
    const double s1 = std::clamp(2 * (d * d + 0.04 - 0.5), -1.0, 1.0);
    const double s = std::clamp(2 * (std::max(s1, 0.0) - 0.5), 0.0, 1.0);
    setSpecularAlphaCombiners(recordingCaps(2), 2);
    auto [rgb2, alpha2] = runRecorded(withDot(d, 1, 1));
    EXPECT_EQ(rgb2, 0.0);
    EXPECT_NEAR(alpha2, std::max(s1, 0.0), 1e-6) << "two combiners, d = " << d;
    setSpecularAlphaCombiners(recordingCaps(3), 3);
    auto [rgb3, alpha3] = runRecorded(withDot(d, 1, 1));
    EXPECT_NEAR(alpha3, s, 1e-6) << "three combiners, d = " << d;
  }
}

}  // namespace
}  // namespace dravik
