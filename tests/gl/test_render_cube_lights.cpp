// Whole frames with lights that project a cube-map picture: the blend from the sharp to the
// blurred picture with distance on both per-pixel paths, the picture turning with the joint that
// carries the light, shadows, the fallback on weaker hardware with its one message box, and
// missing pictures. Expected colours follow from the lighting maths.
//
// The camera looks straight down from (0, 0, distance) onto a floor at z = 0, 64 x 64 pixels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "gl/render_test_util.h"
#include "gl/top_down_frame.h"
#include "model/model.h"
#include "render/cube_light.h"
#include "render/frame.h"
#include "render/lookup_textures.h"
#include "scene/scene.h"
#include "scene/viewer_state.h"

namespace dravik {
namespace {

constexpr int kSize = test::kFrameSize;
constexpr double kTanHalfFov = 0.41421356237309503;  // tan(22.5 degrees)

using Rgb = std::array<uint8_t, 3>;

// A cube map whose six faces (+X, -X, +Y, -Y, +Z, -Z) are each one colour.
GLuint faceCube(const std::array<Rgb, 6>& faces) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int f = 0; f < 6; ++f) {
    const Rgb& c = faces[f];
    const uint8_t texels[12] = {c[0], c[1], c[2], c[0], c[1], c[2],
                                c[0], c[1], c[2], c[0], c[1], c[2]};
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGB, 2, 2, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, texels);
  }
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

GLuint solidCube(Rgb c) { return faceCube({c, c, c, c, c, c}); }

class CubeLightsTest : public test::TopDownFrame {
 protected:
  void SetUp() override {
    TopDownFrame::SetUp();
    if (HasFatalFailure()) return;
    state.shadowMode = ShadowOff;
    resetScene();
    red = solidCube({255, 0, 0});
    blue = solidCube({0, 0, 255});
  }

  void resetScene(float ambient = 0) {
    scene = SceneSettings{};
    scene.displayLights = 0;
    for (int i = 0; i < 3; ++i) scene.ambientColor[i] = ambient;
    scene.ambientColor[3] = 1;
  }

  Model& addFloor(float x0, float y0, float x1, float y1, float z) {
    auto model = std::make_unique<Model>();
    test::addQuadMesh(*model, x0, y0, x1, y1, z);
    Mesh& mesh = model->meshes[0];
    mesh.hasDiffuse = 1, mesh.hasLocalNormals = 1;
    resources.useMeshTextures(*model, 0, {.diffuse = diffuseTexel, .normal = normalTexel});
    return addModel(std::move(model));
  }
  Model& addModel(std::unique_ptr<Model> model) {
    ModelSlot& slot = addModelSlot(scene);
    slot.model = std::move(model);
    return *slot.model;
  }
  // A white cube-map light; every cube-map light of the frame shows `sharp` and `blurred`.
  Light& addCubeLight(float x, float y, float z, float nearRadius, float farRadius,
                      GLuint sharp, GLuint blurred) {
    Light light;
    setLightDefaults(light);
    light.position[0] = x, light.position[1] = y, light.position[2] = z, light.position[3] = 1;
    for (int i = 0; i < 3; ++i) light.diffuse[i] = 1, light.specular[i] = 0;
    light.cubeMap = 1;
    resources.lightCubes = {sharp, blurred};
    light.nearRadius = nearRadius;
    light.farRadius = farRadius;
    scene.lights.push_back(light);
    return scene.lights.back();
  }

  test::Pixels render() {
    // Between frames, as the main loop does: the notice about weak hardware.
    noteCubeLightHardware(caps, resources.lookup.normalisationCubeMap, scene, ctx.platform(),
                          noticeShown);
    return drawFrame();
  }

  // The pixel that shows world point (x, y) on the floor.
  const uint8_t* floorAt(const test::Pixels& p, double x, double y) const {
    const double half = state.cameraDistance * kTanHalfFov;
    auto pixel = [&](double w) { return static_cast<int>((w / half + 1) * kSize / 2); };
    return p.at(pixel(x), pixel(y));
  }

  int capabilityBoxes() {
    int count = 0;
    for (const auto& box : ctx.platform().messageBoxes()) {
      if (box.title != kCubeLightCapabilityTitle) continue;
      EXPECT_EQ(box.text, kCubeLightCapabilityText);
      ++count;
    }
    return count;
  }

  static void expectColour(const uint8_t* p, double r, double g, double b, double tolerance) {
    EXPECT_NEAR(p[0], r, tolerance) << "red";
    EXPECT_NEAR(p[1], g, tolerance) << "green";
    EXPECT_NEAR(p[2], b, tolerance) << "blue";
  }

  bool noticeShown = false;
  GLuint diffuseTexel = test::solidTexture(255, 255, 255);
  GLuint normalTexel = test::solidTexture(128, 128, 255);  // the flat normal
  GLuint red = 0, blue = 0;
};

// A small plane straight below the light, so every point of it is at about the light's height:
// sharp (red) inside the near radius, blurred (blue) from the far radius on, mixed linearly
// between. The four-unit path multiplies by the light's colour, the two-unit path does not.
TEST_F(CubeLightsTest, SharpAndBlurredPicturesBlendWithDistance) {
  struct Case {
    float height, nearRadius, farRadius;
    double sharp;  // the expected share of the sharp picture
  } cases[] = {
      {10, 20, 100, 1},   {60, 20, 100, 0.5}, {100, 20, 100, 0}, {150, 20, 100, 0},
      // A far radius below the near one: sharp short of it, blurred from it on.
      {40, 80, 50, 1},    {60, 80, 50, 0},
  };
  for (bool twoUnits : {false, true}) {
    SCOPED_TRACE(twoUnits ? "two units" : "four units");
    caps = detected;
    if (twoUnits) caps.maxTextureUnits = 2;
    for (const Case& c : cases) {
      SCOPED_TRACE("height " + std::to_string(c.height));
      resetScene();
      addFloor(-3, -3, 3, 3, 0);
      Light& light = addCubeLight(0, 0, c.height, c.nearRadius, c.farRadius, red, blue);
      for (int i = 0; i < 3; ++i) light.diffuse[i] = 0.5f;
      test::Pixels p = render();
      // The corners lie sqrt(18) aside: within 0.2 of the height in distance.
      const double colour = twoUnits ? 255 : 127.5;
      const double tolerance = c.sharp == 0.5 ? 6 : 4;
      expectColour(floorAt(p, 0, 0), colour * c.sharp, 0, colour * (1 - c.sharp), tolerance);
      expectColour(floorAt(p, 20, 20), 0, 0, 0, 0);  // off the plane
    }
  }
  EXPECT_EQ(capabilityBoxes(), 0);
}

// The light is carried by a joint of a second model; turning the joint a quarter about z turns
// the picture with it. The faces of the picture have their own colours.
TEST_F(CubeLightsTest, PictureTurnsWithTheJointThatCarriesIt) {
  const Rgb kRed = {255, 0, 0}, kGreen = {0, 255, 0}, kBlue = {0, 0, 255},
            kYellow = {255, 255, 0}, kGrey = {128, 128, 128};
  const GLuint faces = faceCube({kRed, kGreen, kBlue, kYellow, kGrey, kGrey});
  state.cameraDistance = 200;
  for (bool twoUnits : {false, true}) {
    SCOPED_TRACE(twoUnits ? "two units" : "four units");
    caps = detected;
    if (twoUnits) caps.maxTextureUnits = 2;
    for (bool turned : {false, true}) {
      SCOPED_TRACE(turned ? "turned" : "not turned");
      resetScene();
      addFloor(-80, -80, 80, 80, 0);
      auto carrier = std::make_unique<Model>();
      carrier->joints.resize(1);
      carrier->joints[0].name = "hand";
      // Columns: the joint's x and y axes, then its position 30 above the floor's centre.
      const float straight[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 30, 1};
      const float quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 30, 1};
      Mat4 jointAt;
      std::copy(turned ? quarter : straight, (turned ? quarter : straight) + 16, jointAt.m);
      carrier->joints[0].bindPosition = {jointAt.m[12], jointAt.m[13], jointAt.m[14]};
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) carrier->joints[0].bindRotation[3 * c + r] = jointAt.m[4 * c + r];
      addModel(std::move(carrier));
      Light& light = addCubeLight(0, 0, 0, 1000, 2000, faces, faces);
      light.boneName = "hand";
      light.boneModel = 1;
      light.boneOffset = {0, 0, 0};

      test::Pixels p = render();
      // 60 aside and 30 below the light: the direction's largest part is the sideways one.
      // N.L = 30 / sqrt(60^2 + 30^2).
      const double nDotL = 30 / std::sqrt(60.0 * 60 + 30 * 30);
      auto expectFace = [&](double x, double y, Rgb face, const char* where) {
        SCOPED_TRACE(where);
        expectColour(floorAt(p, x, y), face[0] * nDotL, face[1] * nDotL, face[2] * nDotL, 10);
      };
      if (!turned) {
        expectFace(60, 0, kRed, "+x");
        expectFace(-60, 0, kGreen, "-x");
        expectFace(0, 60, kBlue, "+y");
      } else {
        // The light's x axis now points along +y, its y axis along -x.
        expectFace(60, 0, kYellow, "+x");
        expectFace(-60, 0, kBlue, "-x");
        expectFace(0, 60, kRed, "+y");
      }
    }
  }
}

// An occluder between the light and the floor: with shadows on its shadow stays dark.
TEST_F(CubeLightsTest, OccludersShadowThePicture) {
  for (int shadowMode : {ShadowOff, ShadowNormal}) {
    SCOPED_TRACE(shadowMode == ShadowOff ? "shadows off" : "shadows on");
    state.shadowMode = shadowMode;
    resetScene();
    addFloor(-40, -40, 40, 40, 0);
    addFloor(-5, -5, 5, 5, 25);  // shadows the floor within 10 of the centre
    addCubeLight(0, 0, 50, 1000, 2000, red, red);
    test::Pixels p = render();
    // Beside the occluder as the camera sees it, inside its shadow.
    const uint8_t* shadowed = floorAt(p, 8.5, 0);
    if (shadowMode == ShadowNormal)
      expectColour(shadowed, 0, 0, 0, 2);
    else
      EXPECT_GT(shadowed[0], 200);
    // Outside the shadow the floor is lit either way.
    EXPECT_GT(floorAt(p, 20, 0)[0], 150);
  }
}

// A mesh without a normal map takes the unlit fallback, which draws outside the shadows; the
// model's next mesh must still be shadowed by the same light.
TEST_F(CubeLightsTest, FallbackMeshLeavesTheNextMeshShadowed) {
  state.shadowMode = ShadowNormal;
  resetScene();
  auto floor = std::make_unique<Model>();
  test::addQuadMesh(*floor, 30, 30, 38, 38, 0);  // a diffuse-only patch in a corner
  test::addQuadMesh(*floor, -40, -40, 40, 40, 0);
  floor->meshes[0].hasDiffuse = 1;
  floor->meshes[1].hasDiffuse = 1, floor->meshes[1].hasLocalNormals = 1;
  resources.useMeshTextures(*floor, 0, {.diffuse = diffuseTexel});
  resources.useMeshTextures(*floor, 1, {.diffuse = diffuseTexel, .normal = normalTexel});
  addModel(std::move(floor));
  addFloor(-5, -5, 5, 5, 25);  // the occluder
  addCubeLight(0, 0, 50, 1000, 2000, red, red);
  test::Pixels p = render();
  expectColour(floorAt(p, 8.5, 0), 0, 0, 0, 2);
  EXPECT_GT(floorAt(p, 20, 0)[0], 150) << "outside the shadow the floor is lit";
}

// Without four units or dot3 the light adds the unlit diffuse map, and the message box about
// the hardware comes once, however many frames are drawn.
TEST_F(CubeLightsTest, WeakHardwareAddsUnlitDiffuseAndWarnsOnce) {
  struct Case {
    const char* name;
    int units;
    int dot3;
  } cases[] = {{"three units", 3, 1}, {"no dot3", 4, 0}};
  diffuseTexel = test::solidTexture(160, 120, 80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    caps = detected;
    caps.maxTextureUnits = c.units;
    caps.hasDot3 = c.dot3;
    noticeShown = false;  // a new run
    ctx.platform().clearBoxes();
    for (int shadowMode : {ShadowOff, ShadowNormal}) {
      state.shadowMode = shadowMode;
      resetScene(0.25f);
      addFloor(-40, -40, 40, 40, 0);
      addFloor(-5, -5, 5, 5, 25);  // would shadow the floor below it
      addCubeLight(0, 0, 50, 20, 100, red, blue);
      for (int frame = 0; frame < 2; ++frame) {
        test::Pixels p = render();
        // Ambient plus the diffuse texel once, wherever the light is, shadow or not.
        for (double x : {8.5, 30.0}) expectColour(floorAt(p, x, 0), 200, 150, 100, 3);
      }
    }
    EXPECT_EQ(capabilityBoxes(), 1);
  }
}

// Lights without their pictures (none loaded) add nothing, and nothing breaks; nor does a light
// sitting on the plane or with zero or negative radii.
TEST_F(CubeLightsTest, MissingPicturesAndDegenerateLightsAreHarmless) {
  struct Case {
    const char* name;
    float height, nearRadius, farRadius;
    bool pictures;
  } cases[] = {
      {"no pictures", 20, 20, 100, false},
      {"light on the plane", 0, 20, 100, true},
      {"zero radii", 20, 0, 0, true},
      {"negative radii", 20, -5, -50, true},
  };
  for (bool twoUnits : {false, true}) {
    caps = detected;
    if (twoUnits) caps.maxTextureUnits = 2;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (twoUnits ? ", two units" : ", four units"));
      resetScene();
      addFloor(-40, -40, 40, 40, 0);
      addCubeLight(-20, 0, c.height, c.nearRadius, c.farRadius, c.pictures ? red : 0,
                   c.pictures ? blue : 0);
      test::Pixels p = render();
      if (!c.pictures) {
        expectColour(floorAt(p, -20, 0), 0, 0, 0, 0);
      } else if (c.height > 0) {
        // At or beyond any non-positive far radius: blurred only.
        const uint8_t* below = floorAt(p, -20, 0);
        EXPECT_LT(below[0], 4);
        EXPECT_GT(below[2], 200);
      }
    }
  }
  EXPECT_EQ(capabilityBoxes(), 0);
}

}  // namespace
}  // namespace dravik
