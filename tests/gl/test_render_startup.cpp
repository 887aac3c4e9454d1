// Start-up pieces of the renderer on a real context: the capability report, the display check,
// the normalisation cube map upload and the light cube maps from data/.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/log.h"
#include "gl/render_test_util.h"
#include "image_encode.h"
#include "model/tga.h"
#include "render/lookup_textures.h"
#include "render/renderer.h"
#include "scene/scene.h"
#include "scratch_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::GlTestContext;

// Runs the test body in its own temporary working directory (the log and data/ live there).
class RenderStartupTest : public ::testing::Test {
 protected:
  // The data folder is made before the context is checked, and a context that failed to start ends
  // the test here with its own error text, before the body makes any GL call.
  void SetUp() override {
    fs::create_directories(dir / "data");
    ASSERT_TRUE(ctx.ok()) << ctx.error();
  }
  // Fills every byte with one value, so each channel of each texel reads back the same and row
  // order cannot matter. An 8x8 face takes 8 * 8 * 24 / 8 = 192 bytes at 24 bits and 256 at 32,
  // where the alpha byte gets the value too.
  void writeFace(const std::string& name, int size, int bits, uint8_t value) {
    std::vector<uint8_t> pixels(size_t(size) * size * bits / 8, value);
    ASSERT_TRUE(writeTga((dir / "data" / name).string(), size, size, bits, pixels.data()));
  }
  // Gives each face its own grey, 40 * (f + 1): east 40, west 80, down 120, up 160, north 200,
  // south 240. The tests tell from these which image landed on which GL face, so reordering the
  // names changes the values they expect. The largest, 240, still fits a byte. Only east takes
  // eastBits.
  void writeSet(const std::string& prefix, int eastBits, int otherBits) {
    const char* faces[6] = {"east", "west", "down", "up", "north", "south"};
    for (int f = 0; f < 6; ++f)
      writeFace(prefix + faces[f] + ".tga", 8, f == 0 ? eastBits : otherBits, 40 * (f + 1));
  }
  Light cubeLight(int cubeMap) {
    Light light;
    setLightDefaults(light);
    light.cubeMap = cubeMap;
    return light;
  }

  // Declaration order matters: dir is initialised from scratch, and since members are destroyed in
  // reverse, the GL context goes away before the scratch directory does.
  test::ScratchDir scratch{test::ScratchDir::Cwd::Enter};
  const fs::path dir = scratch.path();
  GlTestContext ctx{32, 32};
};

TEST_F(RenderStartupTest, ReportListsLimitsAndClearsFragmentProgram) {
  LogCapture said;
  Renderer renderer;
  // The capture has to be attached before startupCapabilities runs, as the report is written
  // during that call.
  renderer.setLog(said);
  ASSERT_TRUE(startupCapabilities(renderer, ctx.platform()));
  std::string log = said.contents();
  std::string units = std::to_string(renderer.caps.maxTextureUnits);
  // The expected number comes from the detected caps because it depends on the GL in use. The
  // newlines on both sides pin a whole line of the report.
  EXPECT_NE(log.find("\nMax. Texture Units: " + units + "\n"), std::string::npos);
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // The four program limits are expected only where the driver lists the extension.
  if (hasExtension(extensions, "GL_ARB_fragment_program")) {
    for (const char* line : {"MAX_PROGRAM_MATRICES_ARB: ", "MAX_PROGRAM_ALU_INSTRUCTIONS_ARB: ",
                             "MAX_PROGRAM_TEX_INSTRUCTIONS_ARB: ",
                             "MAX_PROGRAM_TEX_INDIRECTIONS_ARB: "})
      EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // The flag must be 0 even when the extension is present and its limits were just reported.
  EXPECT_EQ(renderer.caps.hasFragmentProgram, 0);
  EXPECT_NE(log.find(std::string(extensions) + "\n"), std::string::npos);
  // llvmpipe has everything the hardware warning asks for.
  EXPECT_TRUE(ctx.platform().messageBoxes().empty());
}

TEST_F(RenderStartupTest, DisplayCheckBoxes) {
  Renderer renderer;
  detectCapabilities(renderer.caps, ctx.platform());
  ctx.platform().setColorDepthOverride(16);
  // A 16-bit display is fatal: one box and a false result.
  EXPECT_FALSE(checkDisplay(renderer.caps, ctx.platform()));
  ASSERT_EQ(ctx.platform().messageBoxes().size(), 1u);
  EXPECT_EQ(ctx.platform().messageBoxes()[0].title, "Color Depth Error");
  EXPECT_EQ(ctx.platform().messageBoxes()[0].text,
            "Please switch your display to 32-bit color mode.");

  // Without this the box from the 16-bit check would still be counted below.
  ctx.platform().clearBoxes();
  ctx.platform().setColorDepthOverride(32);
  renderer.caps.maxTextureUnits = 1;
  // A single texture unit only warns: the box appears, yet the check still returns true.
  EXPECT_TRUE(checkDisplay(renderer.caps, ctx.platform()));
  ASSERT_EQ(ctx.platform().messageBoxes().size(), 1u);
  EXPECT_EQ(ctx.platform().messageBoxes()[0].title, "Hardware Capabilities");
}

TEST_F(RenderStartupTest, NormalisationCubeMapHoldsTheComputedTexels) {
  GlCaps caps = test::detectTestCaps(ctx.platform());
  ASSERT_TRUE(bumpPathsAvailable(caps));
  unsigned texture = makeNormalisationCubeMap(caps);
  ASSERT_NE(texture, 0u);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  // The upload has to leave unit 0 active for whatever binds textures next.
  EXPECT_EQ(active, GL_TEXTURE0);
  caps.glActiveTextureARB(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
  // glGetTexImage is not told the buffer's size, so this must hold a full 128x128 RGB level, 49152
  // bytes.
  std::vector<uint8_t> read(128 * 128 * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int f = 0; f < 6; ++f) {
    // The six face enums are consecutive (+X, -X, +Y, -Y, +Z, -Z), so f selects the GL face and
    // the computed face alike.
    glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGB, GL_UNSIGNED_BYTE, read.data());
    EXPECT_EQ(read, normalisationFaceTexels(f, 128)) << "face " << f;
  }
  caps.glActiveTextureARB(GL_TEXTURE0_ARB);

  // With the dot3 flag cleared in this local copy of the caps, no texture is made and the result
  // is 0.
  caps.hasDot3 = 0;
  EXPECT_EQ(makeNormalisationCubeMap(caps), 0u);
}

TEST_F(RenderStartupTest, LightCubeMapsAreReadForACubeMapLight) {
  writeSet("normal_", 24, 24);
  writeSet("blurred_", 24, 24);
  GlCaps caps = test::detectTestCaps(ctx.platform());
  SceneSettings scene;
  // One light with cubeMap 1 is enough to have both sets read, whatever the other lights hold.
  scene.lights = {cubeLight(1), cubeLight(0), cubeLight(2)};
  const LightCubeMaps maps = loadLightCubeMaps(caps, scene, ctx.platform(), test::unreadLog());
  EXPECT_TRUE(ctx.platform().messageBoxes().empty());
  EXPECT_NE(maps.sharp, 0u);
  EXPECT_NE(maps.blurred, 0u);
  EXPECT_NE(maps.sharp, maps.blurred);

  // The down image is the positive Y face, the up image the negative one.
  glBindTexture(GL_TEXTURE_CUBE_MAP, maps.sharp);
  uint8_t texel[8 * 8 * 3];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
  // Down is index 2 in writeSet, so 40 * 3 = 120; up is index 3, so 160.
  EXPECT_EQ(texel[0], 120);
  glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
  EXPECT_EQ(texel[0], 160);
}

TEST_F(RenderStartupTest, CubeMapFacesConvertedToPngOrJpegStillLoad) {
  writeSet("normal_", 24, 24);
  writeSet("blurred_", 24, 24);
  // The down face as PNG and the up face as JPEG, with their TGA files gone.
  const std::vector<uint8_t> down(8 * 8 * 3, 120), up(8 * 8 * 3, 160);
  // With the TGA files removed, the values read back below can only come from the PNG and the
  // JPEG.
  fs::remove(dir / "data" / "normal_down.tga");
  fs::remove(dir / "data" / "normal_up.tga");
  test::writeFile(dir / "data" / "normal_down.png", test::encodePng(8, 8, 3, down.data()));
  test::writeFile(dir / "data" / "normal_up.jpg", test::encodeJpeg(8, 8, 3, up.data()));
  GlCaps caps = test::detectTestCaps(ctx.platform());
  SceneSettings scene;
  scene.lights = {cubeLight(1)};
  const LightCubeMaps maps = loadLightCubeMaps(caps, scene, ctx.platform(), test::unreadLog());
  EXPECT_TRUE(ctx.platform().messageBoxes().empty());
  ASSERT_NE(maps.sharp, 0u);
  glBindTexture(GL_TEXTURE_CUBE_MAP, maps.sharp);
  uint8_t texel[8 * 8 * 3];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
  EXPECT_EQ(texel[0], 120);
  glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
  // JPEG is lossy, so the up face may be off by 2 levels, while the PNG face must match exactly.
  EXPECT_NEAR(texel[0], 160, 2);
}

TEST_F(RenderStartupTest, OnlyCubeMapTwoReadsNothing) {
  GlCaps caps = test::detectTestCaps(ctx.platform());
  SceneSettings scene;
  scene.lights = {cubeLight(2)};
  const LightCubeMaps maps = loadLightCubeMaps(caps, scene, ctx.platform(), test::unreadLog());  // no images exist: no box either
  // A cubeMap 1 light with images missing does raise boxes, so an empty list here shows that
  // nothing was looked for.
  EXPECT_TRUE(ctx.platform().messageBoxes().empty());
  EXPECT_EQ(maps.sharp, 0u);
  EXPECT_EQ(maps.blurred, 0u);
}

TEST_F(RenderStartupTest, ThirtyTwoBitEastMakesEveryFaceRgba) {
  // Only the sharp set's east image has alpha; the other five faces are 24-bit.
  writeSet("normal_", 32, 24);
  writeSet("blurred_", 24, 24);
  GlCaps caps = test::detectTestCaps(ctx.platform());
  SceneSettings scene;
  scene.lights = {cubeLight(1)};
  const LightCubeMaps maps = loadLightCubeMaps(caps, scene, ctx.platform(), test::unreadLog());
  glBindTexture(GL_TEXTURE_CUBE_MAP, maps.sharp);
  for (int f = 0; f < 6; ++f) {
    GLint alphaBits = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_TEXTURE_ALPHA_SIZE,
                             &alphaBits);
    EXPECT_GT(alphaBits, 0) << "face " << f;
  }
  // A 24-bit face under an RGBA internal format still holds its own colour.
  uint8_t texel[8 * 8 * 4];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  // Negative X is the west image, 40 * 2 = 80. Its file has no alpha channel, so GL supplies full
  // alpha, 255.
  EXPECT_EQ(texel[0], 80);
  EXPECT_EQ(texel[3], 255);
}

TEST_F(RenderStartupTest, MissingImageShowsOneBoxPerSet) {
  // The blurred set is deliberately never written, so all six of its images are missing.
  writeSet("normal_", 24, 24);
  fs::remove(dir / "data" / "normal_up.tga");
  GlCaps caps = test::detectTestCaps(ctx.platform());
  SceneSettings scene;
  scene.lights = {cubeLight(1)};
  const LightCubeMaps maps = loadLightCubeMaps(caps, scene, ctx.platform(), test::unreadLog());
  auto boxes = ctx.platform().messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);  // the sharp set lacks one image, the blurred set all of them
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, "couldn't find cubemap texture");
    EXPECT_EQ(box.title, "Dravik Startup");
  }
  // A missing face does not void the set: the sharp texture still gets a name.
  EXPECT_NE(maps.sharp, 0u);
}

}  // namespace
}  // namespace dravik
