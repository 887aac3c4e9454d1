// The shader light path against the three-unit texture-environment path it follows: the same
// frame drawn both ways agrees within 2 levels per channel, pixel by pixel, over bumpy normal
// maps, patterned diffuse and specular maps, point and cube-map lights, with and without shadows
// and highlights. Also the programs' failures: a shader that does not compile is logged with the
// GL's info log and leaves no program, and a GL without shading-language programs makes none.
//
// The camera looks straight down from (0, 0, 100) onto a floor at z = 0 (top_down_frame.h).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "gl/render_test_util.h"
#include "gl/top_down_frame.h"
#include "model/model.h"
#include "render/light_programs.h"
#include "render/shadow_volumes.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

constexpr int kTexSize = 32;

// A mipmapped, linearly filtered 2D texture from a texel function.
template <typename Fn>
GLuint patternTexture(Fn texel) {
  std::vector<uint8_t> texels(kTexSize * kTexSize * 3);
  for (int y = 0; y < kTexSize; ++y)
    for (int x = 0; x < kTexSize; ++x) texel(x, y, &texels[(y * kTexSize + x) * 3]);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kTexSize, kTexSize, 0, GL_RGB, GL_UNSIGNED_BYTE,
               texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return texture;
}

// Bumps: normals tilted up to about 40 degrees, encoded as the normal maps are.
GLuint bumpyNormalMap() {
  return patternTexture([](int x, int y, uint8_t* out) {
    const double nx = 0.6 * std::sin(x * 0.7) * std::cos(y * 0.45);
    const double ny = 0.6 * std::cos(x * 0.3 + y * 0.8);
    double n[3] = {nx, ny, 1.0};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(127.0 * n[c] / length + 128.0);
  });
}

GLuint stripedTexture(int base, int step) {
  return patternTexture([=](int x, int y, uint8_t* out) {
    out[0] = static_cast<uint8_t>(base + (x * step) % 90);
    out[1] = static_cast<uint8_t>(base + ((x + y) * step) % 70);
    out[2] = static_cast<uint8_t>(base + (y * step) % 110);
  });
}

// A cube map whose faces are colour gradients, so the picture varies across the floor; `shift`
// makes another one.
GLuint gradientCube(int shift) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::vector<uint8_t> texels(16 * 16 * 3);
  for (int f = 0; f < 6; ++f) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        uint8_t* t = &texels[(y * 16 + x) * 3];
        t[0] = static_cast<uint8_t>(40 + 13 * x - shift);
        t[1] = static_cast<uint8_t>(30 + 11 * y + 10 * f + shift);
        t[2] = static_cast<uint8_t>(250 - 12 * x - 2 * shift);
      }
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGB, 16, 16, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, texels.data());
  }
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

int maxDifference(const test::Pixels& a, const test::Pixels& b) {
  int most = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a.at(x, y)[c] - b.at(x, y)[c]));
  return most;
}

int litPixels(const test::Pixels& p, int threshold) {
  int lit = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) lit += p.lit(x, y, threshold);
  return lit;
}

class ShaderLightPath : public test::TopDownFrame {
 protected:
  void SetUp() override {
    TopDownFrame::SetUp();
    if (HasFatalFailure()) return;
    if (!detected.hasShaders) GTEST_SKIP() << "this GL offers no shading-language programs";
    ASSERT_TRUE(makeLightPrograms(caps, made, test::unreadLog()));
    normalMap = bumpyNormalMap();
    diffuseMap = stripedTexture(90, 7);
    specularMap = stripedTexture(120, 11);
    picture = gradientCube(0);
    // Another picture, so a wrong weight between the two shows.
    blurred = gradientCube(30);
  }
  void TearDown() override { releaseLightPrograms(caps, made); }

  struct Case {
    const char* name;
    bool cube = false;
    bool shadows = false;
    bool specular = true;
    bool diffuse = true;
    bool specularMap = true;
    std::array<float, 3> light{12, -8, 45};
    float nearRadius = 20, farRadius = 100;
    bool blocker = false;  // a small quad between the light and the floor
  };

  void setUpScene(const Case& c) {
    scene = SceneSettings{};
    scene.displayLights = 0;
    for (int i = 0; i < 3; ++i) scene.ambientColor[i] = 0.2f;
    scene.ambientColor[3] = 1;
    state.shadowMode = c.shadows ? ShadowNormal : ShadowOff;
    state.specularOn = c.specular ? 1 : 0;
    addFloor(-60, -60, 60, 60, 0, c);
    if (c.blocker) addFloor(-6, -6, 6, 6, 20, c);
    Light light;
    setLightDefaults(light);
    for (int i = 0; i < 3; ++i) light.position[i] = c.light[i];
    light.position[3] = 1;
    const float diffuse[3] = {0.9f, 0.75f, 0.6f}, specular[3] = {1.0f, 0.8f, 0.9f};
    for (int i = 0; i < 3; ++i) light.diffuse[i] = diffuse[i], light.specular[i] = specular[i];
    if (c.cube) {
      light.cubeMap = 1;
      resources.lightCubes = {picture, blurred};
      light.nearRadius = c.nearRadius;
      light.farRadius = c.farRadius;
    }
    scene.lights.push_back(light);
  }

  void addFloor(float x0, float y0, float x1, float y1, float z, const Case& c) {
    auto model = std::make_unique<Model>();
    test::addQuadMesh(*model, x0, y0, x1, y1, z);
    // Finer triangles than the two of a quad would give the facing lists nothing more to do;
    // the bumps come from the normal map.
    Mesh& mesh = model->meshes[0];
    MeshTextures names;
    if (c.diffuse) mesh.hasDiffuse = 1, names.diffuse = diffuseMap;
    mesh.hasLocalNormals = 1, names.normal = normalMap;
    if (c.specularMap) mesh.hasSpecular = 1, names.specular = specularMap;
    resources.useMeshTextures(*model, 0, names);
    model->specularEnabled = c.specular ? 1 : 0;
    ModelSlot& slot = addModelSlot(scene);
    slot.model = std::move(model);
  }

  test::Pixels renderWith(const LightPrograms* with) {
    programs = with;
    return drawFrame();
  }

  LightPrograms made;
  GLuint normalMap = 0, diffuseMap = 0, specularMap = 0, picture = 0, blurred = 0;
};

TEST_F(ShaderLightPath, AgreesWithTheTextureEnvironmentWithinTwoLevels) {
  const Case cases[] = {
      {.name = "point light, diffuse and highlight"},
      {.name = "point light straight above: a broad highlight", .light = {0, 0, 60}},
      {.name = "point light low at the side", .light = {50, 10, 8}},
      {.name = "point light, highlights off", .specular = false},
      {.name = "point light, no specular map", .specularMap = false},
      {.name = "point light, highlight only (no diffuse map)", .diffuse = false},
      {.name = "point light, shadows of a blocker", .shadows = true, .blocker = true},
      {.name = "point light, shadows, highlight only", .shadows = true, .diffuse = false},
      {.name = "cube light, sharp to blurred across the floor", .cube = true, .nearRadius = 40,
       .farRadius = 70},
      {.name = "cube light, all sharp", .cube = true, .nearRadius = 500, .farRadius = 600},
      {.name = "cube light, all blurred", .cube = true, .nearRadius = 1, .farRadius = 2},
      {.name = "cube light, shadows of a blocker", .cube = true, .shadows = true,
       .blocker = true},
      {.name = "cube light, highlights off", .cube = true, .specular = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setUpScene(c);
    const test::Pixels texEnv = renderWith(nullptr);
    const test::Pixels shader = renderWith(&made);
    // A frame with light in it, so the comparison means something.
    EXPECT_GT(litPixels(texEnv, 30), test::kFrameSize * test::kFrameSize / 16);
    const int most = maxDifference(texEnv, shader);
    std::printf("[ shader vs texenv ] %-50s max difference %d\n", c.name, most);
    EXPECT_LE(most, 2);
  }
}

// The comparison above sees the highlight and the shadow: each changes the picture on both paths.
TEST_F(ShaderLightPath, HighlightAndShadowShowOnTheShaderPath) {
  Case plain{.name = "plain", .specular = false};
  Case highlight{.name = "highlight"};
  Case shadowed{.name = "shadowed", .shadows = true, .specular = false, .blocker = true};
  setUpScene(plain);
  const test::Pixels base = renderWith(&made);
  setUpScene(highlight);
  EXPECT_GT(maxDifference(base, renderWith(&made)), 40);
  setUpScene(shadowed);
  // The blocker's own top is lit too; the floor under it is dark in its shadow.
  const test::Pixels shadow = renderWith(&made);
  setUpScene(Case{.name = "unshadowed", .shadows = false, .specular = false, .blocker = true});
  EXPECT_GT(maxDifference(shadow, renderWith(&made)), 40);
}

TEST_F(ShaderLightPath, ShaderThatDoesNotCompileIsLoggedAndLeavesNoProgram) {
  LogCapture said;
  const char* vertex[] = {"#version 110\n", lightVertexShaderText()};
  const char* broken[] = {"#version 110\n", "void main() { gl_FragColor = undeclaredThing; }\n"};
  EXPECT_EQ(buildProgram(caps, vertex, 2, broken, 2, "broken test", said), 0u);
  // A fragment shader that compiles but misses what the vertex shader's outputs need is fine;
  // one whose main is missing does not link.
  const char* noMain[] = {"#version 110\n", "float unused() { return 1.0; }\n"};
  EXPECT_EQ(buildProgram(caps, vertex, 2, noMain, 2, "unlinked test", said), 0u);
  const std::string log = said.contents();
  EXPECT_NE(log.find("light program broken test: the fragment shader does not compile"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("undeclaredThing"), std::string::npos) << "the GL's info log: " << log;
  EXPECT_NE(log.find("light program unlinked test: the program does not link"),
            std::string::npos)
      << log;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderLightPath, NoProgramsWithoutShadingLanguage) {
  GlCaps without = caps;
  without.hasShaders = 0;
  LightPrograms none;
  EXPECT_FALSE(makeLightPrograms(without, none, test::unreadLog()));
  EXPECT_FALSE(none.ready());
  EXPECT_EQ(none.point.program, 0u);
  EXPECT_EQ(none.cube.program, 0u);
}

}  // namespace
}  // namespace dravik
