/*
 * Adds cube-map lights to one mesh by additive blending over depths that are already in the
 * buffer. drawCubeMapLight picks a path from the hardware, fills per-light arrays in a
 * CubeLightScratch kept by the caller, then draws by shader, with four texture units or with two;
 * where none of these fits, a plain fallback adds the diffuse map. The arrays must be grown and
 * filled before any draw, since GL reads them through raw pointers. Each fixed-function path
 * switches combiner operands between the sharp and the blurred picture and puts them back, because
 * that state outlives the call.
 */
#include "render/cube_light.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <new>

#include "base/log.h"
#include "model/model.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/light_pass_parts.h"
#include "scene/scene.h"

namespace dravik {

using namespace lightpass;

namespace {

// Makes room for n floats, growing but not shrinking, so later calls of the same size or less
// allocate nothing. On failure the array is left empty, so the next call tries again, and the
// caller must skip the light.
bool growVertexColor(CubeLightScratch& scratch, size_t n) {
  if (scratch.vertexColor.size() >= n) return true;
  try {
    scratch.vertexColor.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    scratch.vertexColor = {};
    if (scratch.vectors.log)
      scratch.vectors.log->text("couldn\xC2\xB4t allocate mem for dynamic vertexcolor array\n");
    return false;
  }
}

// Which picture of a light a draw adds.
enum class Picture { Sharp, Blurred };

// The texture name may be 0, meaning there is no such picture; the fixed-function callers test for
// that before binding.
unsigned pictureOf(const LightCubeMaps& pictures, Picture picture) {
  return picture == Picture::Sharp ? pictures.sharp : pictures.blurred;
}

// What the fixed-function passes share for one mesh. It holds references and owns nothing, so it
// must not outlive the scratch arrays, and these must not be resized while it is in use.
struct CubeDraw {
  const MeshDraw& draw;
  const CubeLightScratch& scratch;
  const LightCubeMaps& pictures;  // what every cube-map light projects

  // Lights lie one after another, each with four floats per vertex. With 100 vertices, light 2
  // starts at float 4 * 2 * 100 = 800; its cube coordinates, three floats each, start at 600.
  const float* vertexColor(int light) const {
    return scratch.vertexColor.data() + 4 * static_cast<size_t>(light) * draw.vertexCount;
  }
  const float* cubeTexCoord(int light) const {
    return scratch.cubeTexCoord.data() + 3 * static_cast<size_t>(light) * draw.vertexCount;
  }
  // Leaves the colour array enabled; whoever calls this has to disable it once the pictures are
  // drawn.
  void colours(int light) const {
    glEnableClientState(GL_COLOR_ARRAY);
    assert(finiteFloats(vertexColor(light), 4, draw.vertexCount));
    glColorPointer(4, GL_FLOAT, 0, vertexColor(light));
  }
};

// --- Four units ----------------------------------------------------------------------------

// Units 0 to 3 multiply N.L, the vertex colour, the picture and the diffuse texel; alpha is the
// vertex's sharpness a (unit 3), so GL_SRC_ALPHA blending weights the sharp picture by a and,
// with unit 3 reading 1 - a, the blurred one by 1 - a.
void fourUnitPictureUnits(const Units& units, const MeshTextures& textures,
                          unsigned normalisationCubeMap) {
  // Unit 3 is set up before unit 2, so unit 2 is the active one on return; addPictures selects its
  // own units and does not rely on that.
  dot3WithUnit1(units, textures.normal);

  bindCubeMap(units, 1, normalisationCubeMap);
  // Multiplies what unit 0 produced by the vertex colour; unit 1's own texel has no part in this
  // product.
  combine(modulate(kPrimaryColour, kPreviousColour));

  units.active(3);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, textures.diffuse);
  combine(modulate(kTexelColour, kPreviousColour), replace(kPrimaryAlpha));

  units.active(2);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_TEXTURE_CUBE_MAP);
  // The alpha chosen here does not reach the blend, because unit 3 comes later and replaces it
  // with the vertex alpha.
  combine(modulate(kTexelColour, kPreviousColour), replace(kTexelAlpha));
}

// Adds the sharp pictures of every light, then the blurred ones, with the units set up.
void addPictures(const Units& units, const CubeDraw& cube, const Light* lights, int lightCount) {
  const MeshDraw& draw = cube.draw;
  units.active(0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  // Passes just the fragments whose depth is already stored, so hidden surfaces gain no light. It
  // needs an earlier pass that wrote the same depths.
  glDepthFunc(GL_EQUAL);
  glDisable(GL_LIGHTING);
  draw.positions();
  // Units 0 and 3 use the mesh's own texture coordinates, which are the same for every light, so
  // they are set once. Units 1 and 2 get new arrays inside the loop.
  units.client(0);
  draw.textureCoordinates();
  units.client(3);
  draw.textureCoordinates();

  // The two weights sum to one: a vertex with a = 0.75 takes 0.75 of the sharp picture and 0.25 of
  // the blurred one. With the picture as the outer loop, unit 3's operand changes once rather than
  // twice per light.
  for (Picture picture : {Picture::Sharp, Picture::Blurred}) {
    if (picture == Picture::Blurred) {
      units.active(3);
      env(GL_OPERAND0_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    for (int j = 0; j < lightCount; ++j) {
      // A light without this picture adds nothing of it (black).
      const unsigned texture = pictureOf(cube.pictures, picture);
      if (texture == 0) continue;
      units.active(2);
      glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
      glColor4fv(lights[j].diffuse);
      cube.colours(j);
      units.client(2);
      assert(finiteFloats(cube.cubeTexCoord(j), 3, draw.vertexCount));
      MeshDraw::vectors(cube.cubeTexCoord(j));
      units.client(1);
      MeshDraw::vectors(draw.tangentLight(j));
      draw.all();
    }
  }
}

// Unit 3 reads a again; units 2 and 3 off, their arrays and the colours disabled.
void fourUnitPictureEnd(const Units& units) {
  units.active(3);
  // Without this the next mesh would draw its sharp pictures with the weight 1 - a.
  env(GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glDisable(GL_TEXTURE_2D);
  units.client(3);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  units.active(2);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_CUBE_MAP);
  units.client(2);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  units.active(0);
  units.client(0);
}

// The three steps belong together: the last one undoes the operand and the arrays that the second
// leaves set.
void fourUnitPicture(const Units& units, const CubeDraw& cube, const Light* lights,
                     int lightCount, unsigned normalisationCubeMap) {
  fourUnitPictureUnits(units, cube.draw.textures, normalisationCubeMap);
  addPictures(units, cube, lights, lightCount);
  fourUnitPictureEnd(units);
}

// The picture and the specular pass are independent: a mesh without a diffuse map can still get
// its highlights. The clean-up runs even if neither was drawn, and shadows matters here to the
// specular pass alone.
void fourUnitPath(const Units& units, const CubeDraw& cube, bool shadows, bool specularOn,
                  const Light* lights, int lightCount, unsigned normalisationCubeMap) {
  const GlCaps& caps = units.caps;
  const Mesh& mesh = cube.draw.mesh;
  units.active(0);
  glDisable(GL_NORMALIZE);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  if (mesh.hasDiffuse) fourUnitPicture(units, cube, lights, lightCount, normalisationCubeMap);
  if (specularOn && caps.maxTextureUnits > 3 && caps.hasCombine4OrCrossbar && mesh.hasSpecular)
    threeUnitSpecular(units, cube.draw, shadows, lights, lightCount, normalisationCubeMap);
  threeUnitCleanUp(units);
}

// --- Two units -----------------------------------------------------------------------------

// Adds N.L (in destination alpha) x picture x diffuse texel x a, then the blurred picture with
// 1 - a. The light's colour is not applied on this path.
void twoUnitPicture(const Units& units, const CubeDraw& cube, const Light& light, int j) {
  const MeshDraw& draw = cube.draw;
  const unsigned sharp = pictureOf(cube.pictures, Picture::Sharp);
  const unsigned blurred = pictureOf(cube.pictures, Picture::Blurred);
  // Leaves before any GL state is touched.
  if (sharp == 0 && blurred == 0) return;

  glEnable(GL_BLEND);
  glBlendFunc(GL_DST_ALPHA, GL_ONE);
  // Destination alpha holds N.L and both draws below multiply by it, so writing alpha in the first
  // would spoil the second.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  units.active(0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, draw.textures.diffuse);
  combine(modulate(kTexelColour, kPrimaryAlpha), replace(kPrimaryAlpha));
  units.active(1);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_TEXTURE_CUBE_MAP);
  combine(modulate(kTexelColour, kPreviousColour), replace(kPrimaryAlpha));

  units.client(0);
  draw.positions();
  draw.textureCoordinates();
  cube.colours(j);
  units.client(1);
  assert(finiteFloats(cube.cubeTexCoord(j), 3, draw.vertexCount));
  MeshDraw::vectors(cube.cubeTexCoord(j));
  if (sharp != 0) {
    // Goes to unit 1, which was made active above; selecting a client unit for the arrays does not
    // change that.
    glBindTexture(GL_TEXTURE_CUBE_MAP, sharp);
    draw.all();
  }
  if (blurred != 0) {
    units.active(0);
    // Turns unit 0's factor from a into 1 - a, leaving the rest of the set-up in place for the
    // second draw.
    env(GL_OPERAND1_RGB, GL_ONE_MINUS_SRC_ALPHA);
    units.active(1);
    glBindTexture(GL_TEXTURE_CUBE_MAP, blurred);
    draw.all();
  }
  glDisableClientState(GL_COLOR_ARRAY);
  units.active(1);
  env(GL_OPERAND1_RGB, GL_SRC_COLOR);
  units.active(0);
  // Both units read their second colour argument as a colour again; unit 0 was on 1 - a if a
  // blurred picture was drawn.
  env(GL_OPERAND1_RGB, GL_SRC_COLOR);
  units.client(0);
}

void twoUnitPath(const Units& units, const CubeDraw& cube, bool shadows, bool specularOn,
                 const Light* lights, int lightCount, unsigned normalisationCubeMap) {
  const MeshDraw& draw = cube.draw;
  const Mesh& mesh = draw.mesh;
  twoUnitBegin(units);
  const bool specular = specularOn && mesh.hasSpecular && twoUnitSpecularAvailable(units.caps);
  // There is one destination alpha for all lights, so a light's N.L must be written and used up
  // before the next light overwrites it. That is why this path goes light by light, unlike the
  // four-unit one.
  for (int j = 0; j < lightCount; ++j) {
    if (mesh.hasDiffuse) {
      twoUnitNDotLToAlpha(units, draw, j, normalisationCubeMap);
      twoUnitPicture(units, cube, lights[j], j);
    }
    if (specular) twoUnitSpecular(units, draw, shadows, lights[j], j, normalisationCubeMap);
  }
  twoUnitEnd(units);
}

// --- Fallback ------------------------------------------------------------------------------

// The unlit diffuse map added once per light, outside the shadows. The stencil test comes back
// as it was, so the model's later meshes keep their shadows from this light.
void fallbackPath(const Model& model, const PosedMesh& posed, unsigned diffuseTexture,
                  int lightCount) {
  glColor4f(1, 1, 1, 1);
  if (posed.mesh.hasDiffuse) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, diffuseTexture);
  } else {
    // With no texture to modulate, the white set above is what gets added.
    glDisable(GL_TEXTURE_2D);
  }
  env(GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_LIGHTING);
  glDepthFunc(GL_EQUAL);
  glDisable(GL_NORMALIZE);
  glPushAttrib(GL_STENCIL_BUFFER_BIT);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_BLEND);
  // A plain sum: three lights over a texel of 0.2 add 0.6. Neither colour nor position of a light
  // enters.
  glBlendFunc(GL_ONE, GL_ONE);
  for (int j = 0; j < lightCount; ++j) immediateTriangles(model, posed);
  glPopAttrib();
  glDisable(GL_NORMALIZE);
}

}  // namespace

// Tells the user once that the hardware falls short, and just when it matters: some light has a
// cube map and some model is loaded. Until then shown stays false, so a later call can still
// report it.
void noteCubeLightHardware(const GlCaps& caps, unsigned normalisationCubeMap,
                           const SceneSettings& scene, Platform& platform, bool& shown) {
  if (shown || !cubeLightHardwareLacking(caps, normalisationCubeMap)) return;
  bool cubeLight = false, model = false;
  for (const Light& light : scene.lights) cubeLight = cubeLight || light.cubeMap != 0;
  for (int slot = 0; slot < scene.modelCount(); ++slot) model = model || scene.model(slot);
  if (!cubeLight || !model) return;
  // Set before the box opens, since a modal loop can deliver events, and a call arriving from
  // there must not open a second box.
  shown = true;
  platform.messageBox(kCubeLightCapabilityText, kCubeLightCapabilityTitle);
}

// The unit count must be exactly two or at least four; three counts as lacking, as no
// fixed-function path is laid out for it.
bool cubeLightHardwareLacking(const GlCaps& caps, unsigned normalisationCubeMap) {
  const bool extensions = caps.hasDot3 && caps.hasCubeMap && caps.hasMultitexture;
  const bool units = caps.maxTextureUnits > 3 || caps.maxTextureUnits == 2;
  return !extensions || !units || normalisationCubeMap == 0;
}

CubeLightPath cubeLightPath(const GlCaps& caps, bool hasNormalMapArg,
                            unsigned normalisationCubeMap) {
  if (!hasNormalMapArg || cubeLightHardwareLacking(caps, normalisationCubeMap))
    return CubeLightPath::Fallback;
  // Here the count is 2 or above 3: 8 units give FourUnit and 2 give TwoUnit, while 3 has already
  // gone to Fallback.
  return caps.maxTextureUnits > 3 ? CubeLightPath::FourUnit : CubeLightPath::TwoUnit;
}

// The caller supplies lightCount lights and positions, and three axes per light. Lights beyond
// kMaxLights are ignored, and a mesh that is not skinnable gets nothing.
void drawCubeMapLight(const Model& model, const ModelPose* pose, int meshIndex,
                      const MeshTextures& textures, const LightCubeMaps& pictures, bool shadows,
                      const Light* lights, const Vec3* lightPositions, const Vec3* lightAxes,
                      int lightCount, const Vec3& viewer, const GlCaps& caps,
                      unsigned normalisationCubeMap, CubeLightScratch& scratch,
                      const LightPrograms* programs) {
  const Mesh& mesh = model.meshes[meshIndex];
  const PosedMesh posed = posedMesh(model, pose, meshIndex);
  if (!mesh.skinnable) return;

  lightCount = std::min(lightCount, kMaxLights);
  const int vertexCount = mesh.renderVertexCount;
  const int triangleCount = mesh.triangleCount();
  // Also keeps negative counts out of the size_t products below.
  if (lightCount <= 0 || vertexCount <= 0 || triangleCount <= 0) return;

  // Does not depend on the fixed-function path, so hardware with three units can still use the
  // shader if its programs run.
  const bool shader = shaderPathRuns(caps, programs) && hasNormalMap(mesh) &&
                      normalisationCubeMap != 0;
  const CubeLightPath path = cubeLightPath(caps, hasNormalMap(mesh), normalisationCubeMap);
  if (path == CubeLightPath::Fallback && !shader) {
    fallbackPath(model, posed, textures.diffuse, lightCount);
    return;
  }

  const size_t perLight = static_cast<size_t>(vertexCount) * lightCount;
  // If either allocation fails, the light is left out and the mesh stays as it was drawn before.
  // Both must succeed before any pointer into the arrays is taken.
  if (!growVertexColor(scratch, 4 * perLight)) return;
  if (!growLightVectors(
          scratch.vectors, 3 * perLight, &scratch.cubeTexCoord,
          "couldn\xC2\xB4t allocate mem for dynamic tslight, halight, cubemaptexcoord arrays\n"))
    return;
  // Colours, directions and tangent-space vectors in one pass over the vertices per light.
  for (int j = 0; j < lightCount; ++j) {
    // Must match the offsets in CubeDraw: with 500 vertices, light 1 starts at float 1500 here and
    // at 2000 in the colours.
    const size_t three = 3 * static_cast<size_t>(j) * vertexCount;
    cubeLightVectors(posed, lightPositions[j], viewer, lightAxes + 3 * j, lights[j].diffuse,
                     lights[j].nearRadius, lights[j].farRadius,
                     scratch.vertexColor.data() + 4 * static_cast<size_t>(j) * vertexCount,
                     scratch.cubeTexCoord.data() + three,
                     scratch.vectors.tangentLight.data() + three,
                     scratch.vectors.tangentHalfAngle.data() + three);
  }
  const bool specularOn = model.specularEnabled != 0;
  const Units units{caps};
  const MeshDraw draw{mesh,        posed,         textures,       posed.vertices.data(),
                      vertexCount, triangleCount, scratch.vectors};
  if (shader) {
    // One pass per light takes both pictures together, and either may be 0. The facing lists
    // prepared below are for the fixed-function paths.
    for (int j = 0; j < lightCount; ++j) {
      const Light& light = lights[j];
      ShaderLightInput input{programs->cube, light, lightPositions[j], specularOn};
      input.vertexColor = scratch.vertexColor.data() + 4 * static_cast<size_t>(j) * vertexCount;
      input.cubeTexCoord = scratch.cubeTexCoord.data() + 3 * static_cast<size_t>(j) * vertexCount;
      input.sharpPicture = pictureOf(pictures, Picture::Sharp);
      input.blurredPicture = pictureOf(pictures, Picture::Blurred);
      shaderLightPass(units, draw, shadows, j, input, normalisationCubeMap, scratch.vectors);
    }
    return;
  }
  if (!prepareFacingLists(model, posed, shadows, lightPositions, lightCount, caps,
                          scratch.vectors))
    return;

  const CubeDraw cube{draw, scratch, pictures};
  // Fallback cannot arrive here: it has returned above, either by its own path or through the
  // shader.
  if (path == CubeLightPath::FourUnit)
    fourUnitPath(units, cube, shadows, specularOn, lights, lightCount, normalisationCubeMap);
  else
    twoUnitPath(units, cube, shadows, specularOn, lights, lightCount, normalisationCubeMap);
}

}  // namespace dravik
