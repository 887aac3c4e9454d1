// Whole frames with point lights: every lighting path forced by lowering the capabilities, the
// specular highlight, stencil shadows with each stencil method, and bad geometry. Expected
// colours follow from the lighting maths.
//
// The camera looks straight down from (0, 0, 100) onto a floor at z = 0 (top_down_frame.h).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "gl/render_test_util.h"
#include "gl/top_down_frame.h"
#include "model/model.h"
#include "render/frame.h"
#include "render/lookup_textures.h"
#include "render/shadow_volumes.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {
namespace {

constexpr int kSize = test::kFrameSize;
using test::kHalfView;
using test::pixelOf;

double worldOf(int pixel) { return ((pixel + 0.5) / (kSize / 2) - 1) * kHalfView; }

GLuint texture(uint8_t r, uint8_t g, uint8_t b) { return test::solidTexture(r, g, b); }

using test::addQuadMesh;

struct Maps {
  bool diffuse = true, normal = true, specular = false;
};

class LightsTest : public test::TopDownFrame {
 public:  // the cases take member pointers to the capability changes
  void SetUp() override {
    TopDownFrame::SetUp();
    if (HasFatalFailure()) return;
    state.shadowMode = ShadowOff;
    scene.displayLights = 0;
    for (int i = 0; i < 4; ++i) scene.ambientColor[i] = 0.25f;
  }

  Model& addModel(float x0, float y0, float x1, float y1, float z, Maps maps = {}) {
    auto model = std::make_unique<Model>();
    addQuadMesh(*model, x0, y0, x1, y1, z);
    Mesh& mesh = model->meshes[0];
    MeshTextures names;
    if (maps.diffuse) mesh.hasDiffuse = 1, names.diffuse = diffuseTexel;
    if (maps.normal) mesh.hasLocalNormals = 1, names.normal = normalTexel;
    if (maps.specular) mesh.hasSpecular = 1, names.specular = specularTexel;
    resources.useMeshTextures(*model, 0, names);
    ModelSlot& slot = addModelSlot(scene);
    slot.model = std::move(model);
    return *slot.model;
  }
  Light& addLight(float x, float y, float z, std::array<float, 3> diffuse,
                  std::array<float, 3> specular = {0, 0, 0}) {
    Light light;
    setLightDefaults(light);
    light.position[0] = x, light.position[1] = y, light.position[2] = z, light.position[3] = 1;
    for (int i = 0; i < 3; ++i) light.diffuse[i] = diffuse[i], light.specular[i] = specular[i];
    scene.lights.push_back(light);
    return scene.lights.back();
  }
  test::Pixels render() { return drawFrame(); }
  // Capabilities lowered to one path.
  void useTwoUnits() { caps.maxTextureUnits = 2; }
  void usePerVertex() { caps.hasDot3 = 0; }

  static void expectColour(const uint8_t* p, double r, double g, double b, double tolerance,
                           const char* what) {
    EXPECT_NEAR(p[0], r, tolerance) << what;
    EXPECT_NEAR(p[1], g, tolerance) << what;
    EXPECT_NEAR(p[2], b, tolerance) << what;
  }

  GLuint diffuseTexel = texture(200, 160, 120);
  GLuint normalTexel = texture(128, 128, 255);  // the flat normal
  GLuint specularTexel = texture(180, 200, 220);
};

TEST_F(LightsTest, TestContextOffersTheExtendedPaths) {
  // The rest of this file forces the weaker paths by lowering these.
  EXPECT_TRUE(detected.hasDot3 && detected.hasCubeMap && detected.hasMultitexture);
  EXPECT_GE(detected.maxTextureUnits, 4);
  EXPECT_TRUE(detected.hasCombine4OrCrossbar);
  EXPECT_TRUE(detected.hasStencilWrap);
  EXPECT_NE(resources.lookup.normalisationCubeMap, 0u);
}

// Diffuse on a flat normal map: ambient x texel + N.L x light diffuse x texel, per path. The
// two-unit path takes the light's specular colour for its diffuse part.
TEST_F(LightsTest, DiffuseFollowsNDotLOnEveryPath) {
  struct Case {
    const char* name;
    void (LightsTest::*lower)();
  } cases[] = {{"three units", nullptr},
               {"two units", &LightsTest::useTwoUnits},
               {"per vertex", &LightsTest::usePerVertex}};
  const double texel[3] = {200, 160, 120};
  const float diffuse[3] = {0.8f, 0.6f, 0.4f}, specular[3] = {0.3f, 0.9f, 0.5f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    caps = detected;
    if (c.lower) (this->*c.lower)();
    scene = SceneSettings{};
    for (int i = 0; i < 4; ++i) scene.ambientColor[i] = 0.25f;
    scene.displayLights = 0;
    addModel(-40, -40, 40, 40, 0);
    addLight(0, 0, 20, {diffuse[0], diffuse[1], diffuse[2]}, {0, 0, 0});
    // The per-vertex path has its own highlight; the two-unit path's diffuse needs a colour.
    const bool twoUnits = c.lower == &LightsTest::useTwoUnits;
    if (twoUnits)
      for (int i = 0; i < 3; ++i) scene.lights[0].specular[i] = specular[i];
    const float* colour = twoUnits ? specular : diffuse;

    test::Pixels p = render();
    // Per pixel N.L is 1 below the light; per vertex it is the corners' N.L, 20 / 60,
    // interpolated across the quad.
    const bool perPixel = c.lower != &LightsTest::usePerVertex;
    const int centre = pixelOf(0);
    const double below = perPixel ? 1.0 : 20.0 / 60.0;
    for (int i = 0; i < 3; ++i) {
      const double expected = texel[i] * (0.25 + colour[i] * below);
      EXPECT_NEAR(p.at(centre, centre)[i], std::min(255.0, expected), 6) << "below, channel " << i;
    }
    // 20 units aside: N.L = cos of about 45 degrees.
    const int side = pixelOf(20);
    const double x = worldOf(side), y = worldOf(centre);
    const double nDotL = perPixel ? 20 / std::sqrt(x * x + y * y + 400) : 20.0 / 60.0;
    for (int i = 0; i < 3; ++i) {
      const double expected = texel[i] * (0.25 + colour[i] * nDotL);
      EXPECT_NEAR(p.at(side, centre)[i], expected, 7) << "aside, channel " << i;
    }
  }
}

// A normal map that leans along the tangent: the light on that side lights the plane, on the
// other side (N.L < 0) only the ambient part is left.
TEST_F(LightsTest, NormalMapDecidesWhereTheLightFalls) {
  normalTexel = texture(217, 128, 217);  // (0.707, 0, 0.707) in tangent space
  for (auto [path, lower] : {std::pair{"three units", (void (LightsTest::*)()) nullptr},
                             std::pair{"two units", &LightsTest::useTwoUnits}}) {
    SCOPED_TRACE(path);
    caps = detected;
    if (lower) (this->*lower)();
    for (float side : {1.0f, -1.0f}) {
      scene = SceneSettings{};
      for (int i = 0; i < 4; ++i) scene.ambientColor[i] = 0.25f;
      scene.displayLights = 0;
      addModel(-40, -40, 40, 40, 0);
      addLight(side * 40, 0, 0.5f, {1, 1, 1}, {1, 1, 1});
      test::Pixels p = render();
      const uint8_t* centre = p.at(pixelOf(0), pixelOf(0));
      if (side > 0)
        EXPECT_GT(centre[0], 200 * 0.25 + 60) << "lit from the side the normals lean to";
      else
        expectColour(centre, 200 * 0.25, 160 * 0.25, 120 * 0.25, 2, "turned away: ambient");
    }
  }
}

// The highlight: nothing below the threshold, specular texel x light specular at N.H = 1.
TEST_F(LightsTest, SpecularHighlightIsSharp) {
  diffuseTexel = texture(0, 0, 0);  // only the highlight shows
  const float specular[3] = {1.0f, 0.8f, 0.6f};
  for (auto [path, lower] : {std::pair{"three units", (void (LightsTest::*)()) nullptr},
                             std::pair{"two units", &LightsTest::useTwoUnits}}) {
    SCOPED_TRACE(path);
    caps = detected;
    if (lower) (this->*lower)();
    for (int shadowMode : {ShadowOff, ShadowNormal}) {
      scene = SceneSettings{};
      scene.displayLights = 0;
      for (int i = 0; i < 4; ++i) scene.ambientColor[i] = 0;
      addModel(-40, -40, 40, 40, 0, {true, true, true});
      // Light and eye both straight above the centre: N.H = 1 there.
      addLight(0, 0, 10, {0, 0, 0}, {specular[0], specular[1], specular[2]});
      state.shadowMode = shadowMode;
      test::Pixels p = render();
      const uint8_t* top = p.at(pixelOf(0), pixelOf(0));
      expectColour(top, 180 * specular[0], 200 * specular[1], 220 * specular[2], 6, "N.H = 1");
      // At the corner (40, 40) N.H is 0.58: below where either path's highlight starts (0.72
      // with one sharpening step, about 0.9 with two). The half-angle vector is interpolated
      // between vertices, so the check stays next to one.
      expectColour(p.at(pixelOf(39.5), pixelOf(39.5)), 0, 0, 0, 1, "N.H = 0.58");
      state.specularOn = 0;
      expectColour(render().at(pixelOf(0), pixelOf(0)), 0, 0, 0, 1, "specular off");
      state.specularOn = 1;
    }
  }
  state.shadowMode = ShadowOff;
}

// The texture-environment highlight is sharpened a second time only where the diffuse map runs
// the third unit; a mesh without a diffuse map keeps the once-sharpened, wider highlight.
TEST_F(LightsTest, HighlightWithoutADiffuseMapIsSharpenedOnce) {
  diffuseTexel = texture(0, 0, 0);  // only the highlight shows
  ASSERT_FALSE(caps.hasRegisterCombiners) << "the texture-environment variant is under test";
  auto litPixels = [&](bool diffuse) {
    scene = SceneSettings{};
    scene.displayLights = 0;
    for (int i = 0; i < 4; ++i) scene.ambientColor[i] = 0;
    addModel(-40, -40, 40, 40, 0, {diffuse, true, true});
    addLight(0, 0, 10, {0, 0, 0}, {1, 1, 1});
    const test::Pixels p = render();
    int lit = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) lit += p.at(x, y)[0] > 8;
    // Straight below the light N.H = 1 either way: the full specular texel.
    expectColour(p.at(pixelOf(0), pixelOf(0)), 180, 200, 220, 6, "N.H = 1");
    return lit;
  };
  const int twice = litPixels(true);
  const int once = litPixels(false);
  EXPECT_GT(twice, 0);
  // Once sharpened the highlight starts at N.H = 0.72, twice at about 0.9.
  EXPECT_GT(once, twice * 3 / 2) << "twice sharpened: " << twice << " pixels, once: " << once;
}

// With shadows off a triangle turned away from the light gets no highlight, even where its
// normal map would give one.
TEST_F(LightsTest, TrianglesFacingAwayGetNoHighlight) {
  diffuseTexel = texture(0, 0, 0);
  normalTexel = texture(217, 128, 217);
  for (float lightZ : {1.0f, -1.0f}) {
    scene = SceneSettings{};
    scene.displayLights = 0;
    for (int i = 0; i < 4; ++i) scene.ambientColor[i] = 0;
    addModel(-40, -40, 40, 40, 0, {true, true, true});
    addLight(80, 0, lightZ, {0, 0, 0}, {1, 1, 1});
    const test::Pixels frame = render();  // the pixels must outlive the pointer into them
    const uint8_t* centre = frame.at(pixelOf(0), pixelOf(0));
    if (lightZ > 0)
      EXPECT_GT(centre[0], 100) << "facing the light: the leaning normals catch the highlight";
    else
      expectColour(centre, 0, 0, 0, 0, "turned away from the light");
  }
}

// A light at (-20, 0, 30) and a small quad at z = 10 over x in [-5, 5]: its shadow on the floor
// covers x in [2.5, 17.5], y in [-7.5, 7.5].
class ShadowTest : public LightsTest {
 protected:
  void shadowScene() {
    scene = SceneSettings{};
    scene.displayLights = 0;
    for (int i = 0; i < 4; ++i) scene.ambientColor[i] = 0.25f;
    addModel(-40, -40, 40, 40, 0);
    addModel(-5, -5, 5, 5, 10);
    addLight(-20, 0, 30, {1, 1, 1}, {0, 0, 0});
    state.shadowMode = ShadowNormal;
  }
};

TEST_F(ShadowTest, OccluderLeavesAmbientOnlyAndItsNeighbourLit) {
  shadowScene();
  test::Pixels p = render();
  const int row = pixelOf(0);
  expectColour(p.at(pixelOf(12), row), 200 * 0.25, 160 * 0.25, 120 * 0.25, 2, "in the shadow");
  EXPECT_GT(p.at(pixelOf(24), row)[0], 200 * 0.25 + 40) << "beside the shadow";
  EXPECT_GT(p.at(pixelOf(-12), row)[0], 200 * 0.25 + 40) << "on the light's side";
  EXPECT_GT(p.at(pixelOf(0), row)[0], 200 * 0.25 + 40) << "the occluder itself is lit";

  state.shadowMode = ShadowOff;
  EXPECT_GT(render().at(pixelOf(12), row)[0], 200 * 0.25 + 40) << "shadows off";
}

// Each light counts its own volumes: a second light at (20, 0, 30) throws the occluder's shadow
// onto x in [-17.5, -2.5] and lights the first light's shadow, and the other way round.
TEST_F(ShadowTest, EachLightCastsItsOwnShadow) {
  shadowScene();
  // Dimmer lights, so that where both add nothing saturates.
  for (int i = 0; i < 3; ++i) scene.lights[0].diffuse[i] = 0.3f;
  addLight(20, 0, 30, {0.3f, 0.3f, 0.3f}, {0, 0, 0});
  const test::Pixels p = render();
  const int row = pixelOf(0);
  const uint8_t* inFirst = p.at(pixelOf(12), row);
  const uint8_t* inSecond = p.at(pixelOf(-12), row);
  const uint8_t* inNone = p.at(pixelOf(24), row);
  EXPECT_GT(inFirst[0], 200 * 0.25 + 30) << "the first light's shadow, lit by the second";
  EXPECT_GT(inSecond[0], 200 * 0.25 + 30) << "the second light's shadow, lit by the first";
  EXPECT_NEAR(inFirst[0], inSecond[0], 2) << "the scene is symmetric";
  EXPECT_GT(inNone[0], inFirst[0] + 20) << "outside both shadows both lights add";
}

// In stereo a model's volume for a light is built once, for the first view, and the second view
// draws it again: both halves show the shadow, and turning shadows off takes it from both.
TEST_F(ShadowTest, StereoBuildsEachVolumeOnceForBothViews) {
  shadowScene();
  state.stereoMode = StereoParallel;
  auto shadowedPixels = [](const test::Pixels& p, int x0, int x1) {
    int count = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* c = p.at(x, y);
        count += std::abs(c[0] - 50) <= 2 && std::abs(c[1] - 40) <= 2 && std::abs(c[2] - 30) <= 2;
      }
    return count;
  };
  for (int frame = 0; frame < 2; ++frame) {
    const long long before = scratch.volumesBuilt;
    const test::Pixels p = render();
    EXPECT_EQ(scratch.volumesBuilt - before, 2) << "one light, two models, frame " << frame;
    const int half = p.width / 2;
    EXPECT_GT(shadowedPixels(p, 0, half), 8) << "first view, frame " << frame;
    EXPECT_GT(shadowedPixels(p, half, p.width), 8) << "second view, frame " << frame;
  }
  state.shadowMode = ShadowOff;
  const test::Pixels unshadowed = render();
  EXPECT_EQ(shadowedPixels(unshadowed, 0, unshadowed.width), 0);
}

TEST_F(ShadowTest, EyeInsideTheVolumeStillSeesTheShadow) {
  shadowScene();
  // The eye at (10, 0, 5) sits inside the volume below the occluder and sees only floor that
  // lies in the shadow.
  state.cameraPanX = 10;
  state.cameraDistance = 5;
  test::Pixels p = render();
  for (auto [x, y] : {std::pair{32, 32}, {8, 8}, {56, 56}, {8, 56}})
    expectColour(p.at(x, y), 200 * 0.25, 160 * 0.25, 120 * 0.25, 2, "inside the volume");
  state.shadowMode = ShadowOff;
  EXPECT_GT(render().at(32, 32)[0], 200 * 0.25 + 40);
}

TEST_F(ShadowTest, StencilMethodsAgreePixelForPixel) {
  shadowScene();
  ASSERT_EQ(stencilMethod(caps), StencilMethod::TwoSidedExt);
  const test::Pixels reference = render();
  struct Case {
    const char* name;
    int twoSide, ati, wrap;
    StencilMethod method;
  } cases[] = {
      {"separate stencil", 0, 1, 1, StencilMethod::SeparateAti},
      {"two passes, wrapping", 0, 0, 1, StencilMethod::TwoPass},
      {"two passes, clamping", 0, 0, 0, StencilMethod::TwoPass},
  };
  for (const Case& c : cases) {
    caps = detected;
    caps.hasStencilTwoSide = c.twoSide;
    caps.hasAtiSeparateStencil = c.ati && detected.hasAtiSeparateStencil;
    caps.hasStencilWrap = c.wrap;
    if (c.method == StencilMethod::SeparateAti && !detected.hasAtiSeparateStencil) {
      ADD_FAILURE() << "the test context lacks GL_ATI_separate_stencil";
      continue;
    }
    ASSERT_EQ(stencilMethod(caps), c.method) << c.name;
    EXPECT_EQ(render().rgba, reference.rgba) << c.name;
  }
}

TEST_F(ShadowTest, DebugModeAddsFaintVolumesAndKeepsTheShadow) {
  shadowScene();
  const test::Pixels normal = render();
  state.shadowMode = ShadowDebug;
  const test::Pixels debug = render();
  const uint8_t* before = normal.at(pixelOf(12), pixelOf(0));
  const uint8_t* after = debug.at(pixelOf(12), pixelOf(0));
  // Each visible volume face adds 0.03 red and 0.04 green; blue stays, and so does the shadow.
  const int red = after[0] - before[0], green = after[1] - before[1];
  EXPECT_GE(red, 7);
  EXPECT_GT(green, red);
  EXPECT_NEAR(double(green) / red, 0.04 / 0.03, 0.2);
  EXPECT_EQ(after[2], before[2]);
  // The silhouette lines: white over the occluder's border (x = 5 seen from above).
  bool whiteLine = false;
  for (int x = pixelOf(4); x <= pixelOf(7); ++x) {
    const uint8_t* p = debug.at(x, pixelOf(0));
    whiteLine |= p[0] > 240 && p[1] > 240 && p[2] > 240;
  }
  EXPECT_TRUE(whiteLine);
}

// A mesh with a normal and specular map and no diffuse map: only the highlight, never shadowed,
// and it casts nothing.
TEST_F(ShadowTest, HighlightOnlyMeshIsNeverShadowed) {
  const float specular[3] = {1.0f, 0.8f, 0.6f};
  scene = SceneSettings{};
  scene.displayLights = 0;
  for (int i = 0; i < 4; ++i) scene.ambientColor[i] = 0.25f;
  addModel(-40, -40, 40, 40, 0, {false, true, true});
  addModel(11, -2, 14, 2, 20);  // over (12, 0), out of the eye's line to that floor point
  addLight(12, 0, 30, {1, 1, 1}, {specular[0], specular[1], specular[2]});
  state.shadowMode = ShadowNormal;
  test::Pixels p = render();
  expectColour(p.at(pixelOf(12), pixelOf(0)), 180 * specular[0], 200 * specular[1],
               220 * specular[2], 8, "highlight under the occluder");

  // The same floor with a diffuse map is shadowed there.
  scene.modelSlots[0].model->meshes[0].hasDiffuse = 1;
  resources.useMeshTextures(*scene.modelSlots[0].model, 0, {.diffuse = diffuseTexel});
  p = render();
  expectColour(p.at(pixelOf(12), pixelOf(0)), 200 * 0.25, 160 * 0.25, 120 * 0.25, 2,
               "diffuse floor in the shadow");
}

// Degenerate triangles, coordinates at the end of the float range, a light on a vertex, zero tangent frames: the
// frame draws, the GL reports no error, and the sound mesh is still lit.
TEST_F(LightsTest, BadGeometryLeavesTheOtherMeshesLit) {
  scene.displayLights = 0;
  Model& model = addModel(-40, -40, 40, 40, 0);
  addQuadMesh(model, -10, -10, 10, 10, 5);
  Mesh& bad = model.meshes[1];
  bad.hasDiffuse = 1, bad.hasLocalNormals = 1;
  resources.useMeshTextures(model, 1, {.diffuse = diffuseTexel, .normal = normalTexel});
  bad.vertices[1].position = {3e38f, 0, 5};  // readers keep no NaN; this is as far as they go
  bad.vertices[2].position = {1e30f, -1e30f, 5};
  bad.vertices[3].tangent = bad.vertices[3].binormal = bad.vertices[3].normal = {};
  bad.triangles[1].corner[1] = bad.triangles[1].corner[2];  // zero area
  bad.facePlanes[1].normal = {};
  for (int mode : {ShadowOff, ShadowNormal, ShadowDebug}) {
    state.shadowMode = mode;
    scene.lights.clear();
    addLight(-10, -10, 5, {1, 1, 1}, {1, 1, 1});  // exactly on a vertex of the bad mesh
    addLight(30, 30, 20, {1, 1, 1}, {1, 1, 1});
    test::Pixels p = render();
    EXPECT_GT(p.at(pixelOf(30), pixelOf(30))[0], 200 * 0.25 + 40) << "mode " << mode;
  }
}

TEST_F(LightsTest, NoLightsAndMoreThanTheMostLights) {
  addModel(-40, -40, 40, 40, 0);
  test::Pixels p = render();
  expectColour(p.at(pixelOf(0), pixelOf(0)), 200 * 0.25, 160 * 0.25, 120 * 0.25, 2, "no lights");

  for (int i = 0; i < kMaxLights + 10; ++i) addLight(0, 0, 20, {0.01f, 0.01f, 0.01f});
  state.shadowMode = ShadowNormal;
  p = render();
  EXPECT_EQ(ctx.platform().swapCount(), 2);
  // 1034 faint lights add up (2 levels each).
  EXPECT_GT(p.at(pixelOf(0), pixelOf(0))[0], 200 * 0.25 + 40);
}

}  // namespace
}  // namespace dravik
