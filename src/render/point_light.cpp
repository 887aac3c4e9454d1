/*
 * Adds the light of point lights to one mesh, blended on top of the depth and colour an ambient
 * pass has left. drawPointLight() picks a path by the capabilities of the GL: fixed-function
 * lighting where bump mapping cannot run, otherwise tangent-space light and half-angle vectors
 * computed on the CPU into shared scratch arrays, one block per light. Those vectors feed a shader
 * program if one is ready, else three or more texture units, else two. With three units the
 * products are formed in the units and summed by blending; with two, a dot product goes into
 * destination alpha first and a second draw is scaled by it. The vectors, and the lists of
 * triangles facing a light, must be filled before anything is drawn from them.
 */
#include "render/point_light.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <new>

#include "base/log.h"
#include "model/model.h"
#include "render/gl_caps.h"
#include "render/light_pass_parts.h"
#include "render/light_programs.h"
#include "render/register_combiners.h"
#include "scene/scene.h"

namespace dravik {

namespace {

// The highlight of the texture-environment variant: alpha = clamp(4 (d - 0.72)) per unit.
constexpr float kSpecularThreshold = 0.72f;

}  // namespace

namespace lightpass {

// n counts floats, not vertices: 500 vertices under 2 lights ask for 3 x 500 x 2 = 3000. The
// arrays only grow, so their size is a lower bound and callers keep their own counts. A null
// alongside means there is no third array. False means an allocation failed and nothing may be
// drawn from the arrays.
bool growLightVectors(PointLightScratch& scratch, size_t n, std::vector<float>* alongside,
                      const char* failure) {
  if (scratch.tangentLight.size() >= n && scratch.tangentHalfAngle.size() >= n &&
      (!alongside || alongside->size() >= n))
    return true;
  try {
    scratch.tangentLight.resize(n);
    scratch.tangentHalfAngle.resize(n);
    if (alongside) alongside->resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    // A later resize can throw after an earlier one has succeeded. Emptying all the arrays keeps
    // them in step, and the next call finds them too small and tries again.
    scratch.tangentLight = {};
    scratch.tangentHalfAngle = {};
    if (alongside) *alongside = {};
    if (scratch.log) scratch.log->text(failure);
    return false;
  }
}

namespace {

// n counts indices, three per triangle for each light. As with the light vectors, failure leaves
// the list empty and returns false, so the caller gives up the draw.
bool growFacingIndices(PointLightScratch& scratch, size_t n) {
  if (scratch.facingIndices.size() >= n) return true;
  try {
    scratch.facingIndices.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    scratch.facingIndices = {};
    if (scratch.log) scratch.log->text("couldn't allocate space for vertex indices\n");
    return false;
  }
}

}  // namespace

// Leaves no client array pointing into the mesh or the scratch buffers, which may move before
// the next draw.
void disableArrays(const Units& units, int unitCount) {
  // Counting down leaves client unit 0 selected at the end. The vertex, colour and normal arrays
  // do not belong to a texture unit, so disabling them once is enough.
  for (int unit = unitCount - 1; unit >= 0; --unit) {
    units.client(unit);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}

// Unit 0: the normal map dotted with the normalisation cube map of unit 1.
void dot3WithUnit1(const Units& units, unsigned normalTexture) {
  // Unit 0 reads the texel of unit 1, so the cube map and the vectors that index it must be in
  // place on unit 1 before the draw.
  units.active(0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, normalTexture);
  combine(dot3(kTexelColour, {GL_TEXTURE1, GL_SRC_COLOR}));
}

// The unit stays active on return, so the combine() or sharpenAlpha() that follows a call applies
// to it.
void bindCubeMap(const Units& units, int unit, unsigned cubeMap) {
  units.active(unit);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_TEXTURE_CUBE_MAP);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
}

// Units 1 and 2 of the texture-environment highlight: alpha = clamp(4 (alpha in - 0.72)), RGB
// passed on.
void sharpenAlpha() {
  // The primary alpha must hold the threshold when this is drawn. An input of 0.95 gives 4 x (0.95
  // - 0.72) = 0.92, and a second unit makes that 4 x (0.92 - 0.72) = 0.8. Applied twice, inputs up
  // to 0.9 end at 0 and those from 0.9625 at 1, a much narrower highlight than once, where the
  // range is 0.72 to 0.97. The scale of 4 stays in the unit after the draw.
  combine({GL_REPLACE, {kPreviousColour, {GL_PRIMARY_COLOR}}, 1},
          {GL_SUBTRACT, {kPreviousAlpha, kPrimaryAlpha}, 4});
}

bool combinersForThreeUnits(const GlCaps& caps) {
  return caps.hasRegisterCombiners && caps.maxGeneralCombiners >= 3;
}

// Draws with the depth function of the mesh: GL_EQUAL over its own ambient depth, GL_LEQUAL
// (unshadowed) for a highlight-only mesh.
struct DepthForMesh {
  // Set by the callers when the mesh has no diffuse map. begin() and end() must come in pairs,
  // since only this case pushes the attribute stack.
  bool highlightOnly;
  void begin() const {
    if (highlightOnly) {
      // Only the stencil state is pushed, so end() brings back the stencil test but not the depth
      // function, which the next pass or the clean-up has to set.
      glDepthFunc(GL_LEQUAL);
      glPushAttrib(GL_STENCIL_BUFFER_BIT);
      glDisable(GL_STENCIL_TEST);
    } else {
      // Equality passes only where the depth matches exactly, so the positions drawn have to be
      // the same ones the ambient pass used.
      glDepthFunc(GL_EQUAL);
    }
  }
  void end() const {
    if (highlightOnly) glPopAttrib();
  }
};

// --- Three units ---------------------------------------------------------------------------

void threeUnitDiffuse(const Units& units, const MeshDraw& draw, const Light* lights,
                      int lightCount, unsigned cubeMap) {
  const GlCaps& caps = units.caps;
  const Mesh& mesh = draw.mesh;
  const MeshTextures& textures = draw.textures;
  // The units multiply in a chain: N.L on unit 0, the light's diffuse colour on unit 1, the
  // diffuse map on unit 2. With N.L 0.5, a light channel of 0.8 and a texel of 0.5, the light adds
  // 0.2 to that channel.
  dot3WithUnit1(units, textures.normal);

  bindCubeMap(units, 1, cubeMap);
  combine(modulate(kPrimaryColour, kPreviousColour));

  units.active(2);
  // An enabled cube map takes precedence over a 2D texture on the same unit, so it has to be off
  // for the diffuse map to be sampled.
  glDisable(GL_TEXTURE_CUBE_MAP);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, textures.diffuse);
  combine(modulate(kTexelColour, kPreviousColour), replace(kTexelAlpha));

  // A texture still enabled on unit 3 would put that unit's environment after the finished product
  // and change it.
  if (caps.maxTextureUnits > 3) {
    units.active(3);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_CUBE_MAP);
  }

  units.active(0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glDepthFunc(GL_EQUAL);
  glDisable(GL_LIGHTING);
  draw.positions();
  units.client(0);
  draw.textureCoordinates();
  units.client(2);
  draw.textureCoordinates();
  if (caps.maxTextureUnits > 3) {
    units.client(3);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  // Units, positions and texture coordinates are shared by all the lights; only the primary colour
  // and the light vectors on unit 1 change. Blending with one and one sums the lights in the frame
  // buffer.
  for (int j = 0; j < lightCount; ++j) {
    glColor4fv(lights[j].diffuse);
    units.client(1);
    MeshDraw::vectors(draw.tangentLight(j));
    draw.all();
  }
  units.client(2);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Units 0, 1 and 3 of the highlight through register combiners: the normal map, the half-angle
// vectors' normalisation cube map and the specular map; the combiners do the arithmetic.
void specularCombinerUnits(const Units& units, const MeshTextures& textures, unsigned cubeMap) {
  units.active(0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, textures.normal);
  bindCubeMap(units, 1, cubeMap);
  units.active(3);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, textures.specular);
  // While register combiners are enabled the GL ignores the texture environments, so here only the
  // textures bound above count. They have to be disabled again before any pass that relies on an
  // environment.
  glEnable(GL_REGISTER_COMBINERS_NV);
  setSpecularCombiners(units.caps);
}

// The same highlight from the texture environment: N.H on unit 0, sharpened on units 1 and 2,
// times the specular map and the light's specular colour on unit 3.
void specularTexEnvUnits(const Units& units, const Mesh& mesh, const MeshTextures& textures,
                         unsigned cubeMap) {
  dot3WithUnit1(units, textures.normal);
  // Unit 0 named by number, a constant third argument, alpha replaced: none of it reaches the
  // result, as GL_DOT3_RGBA reads two arguments and writes alpha too.
  combineRgb({.args = {{GL_TEXTURE0}, {}, {GL_CONSTANT}}});
  combineAlpha({GL_REPLACE, {{GL_TEXTURE0}}});

  bindCubeMap(units, 1, cubeMap);
  sharpenAlpha();

  // Unit 2 sharpens once more, but only runs with a texture enabled: the diffuse map, whose
  // texel is not used. A mesh without one keeps the once-sharpened, broader highlight.
  units.active(2);
  glDisable(GL_TEXTURE_CUBE_MAP);
  if (mesh.hasDiffuse) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures.diffuse);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  sharpenAlpha();

  units.active(3);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, textures.specular);
  // The highlight does not multiply the colour here. It travels on in alpha, and the blend
  // function GL_SRC_ALPHA, GL_ONE applies it when the fragment is added.
  combine(modulate(kTexelColour, kPrimaryColour), replace(kPreviousAlpha));
}

// Every light's highlight with the units set up: the half-angle vectors on unit 1, the specular
// colour with the threshold in alpha as primary colour.
void drawHighlights(const Units& units, const MeshDraw& draw, bool shadows, const Light* lights,
                    int lightCount) {
  units.active(0);
  glDisable(GL_LIGHTING);
  draw.positions();
  units.client(0);
  draw.textureCoordinates();
  units.client(3);
  draw.textureCoordinates();
  // Unit 2 gets no coordinates: its texel, where it has a texture at all, does not enter the
  // result.
  units.client(2);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  for (int j = 0; j < lightCount; ++j) {
    const float* s = lights[j].specular;
    // The threshold has to travel in the primary alpha because sharpenAlpha() subtracts exactly
    // that value.
    glColor4f(s[0], s[1], s[2], kSpecularThreshold);
    units.client(1);
    MeshDraw::vectors(draw.tangentHalfAngle(j));
    draw.facingOrAll(shadows, j);
  }
  units.client(3);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Adds the specular map times the light's specular colour, weighted by the highlight in alpha. It
// leaves blending factors, depth function, depth mask and unit scales changed, so
// threeUnitCleanUp() must follow.
void threeUnitSpecular(const Units& units, const MeshDraw& draw, bool shadows,
                       const Light* lights, int lightCount, unsigned cubeMap) {
  const Mesh& mesh = draw.mesh;
  glAlphaFunc(GL_GREATER, 0.0f);
  glDisable(GL_ALPHA_TEST);
  // The highlight is only added over what is there; a highlight-only mesh in particular must not
  // leave depth that hides later drawing.
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  // Without a diffuse map the mesh left no depth in the ambient pass: it is drawn over what
  // lies behind it and takes no part in the shadows.
  const DepthForMesh depth{!mesh.hasDiffuse};
  depth.begin();
  units.active(0);
  env(GL_TEXTURE_ENV_MODE, GL_BLEND);

  if (combinersForThreeUnits(units.caps))
    specularCombinerUnits(units, draw.textures, cubeMap);
  else
    specularTexEnvUnits(units, mesh, draw.textures, cubeMap);
  drawHighlights(units, draw, shadows, lights, lightCount);
  depth.end();
}

// Brings back the state other passes start from: depth function GL_LESS with depth writes on,
// white as the current colour, textures off and no client arrays enabled. It has to cope with
// either part of the path having been skipped.
void threeUnitCleanUp(const Units& units) {
  const GlCaps& caps = units.caps;
  if (caps.hasRegisterCombiners && caps.maxGeneralCombiners >= 2) {
    glDisable(GL_REGISTER_COMBINERS_NV);
  } else {
    units.active(1);
    glDisable(GL_TEXTURE_CUBE_MAP);
    env(GL_TEXTURE_ENV_MODE, GL_MODULATE);
    combineRgb(replace({GL_TEXTURE}));
    scalesToOne();
  }
  // sharpenAlpha() leaves an alpha scale of 4 on this unit, which would otherwise multiply the
  // output of later drawing through it.
  units.active(2);
  scalesToOne();
  // GL_BLEND itself stays enabled; with the factors one and zero it writes the source unchanged.
  glBlendFunc(GL_ONE, GL_ZERO);
  glDepthFunc(GL_LESS);
  glAlphaFunc(GL_GREATER, 0.5f);
  glDisable(GL_ALPHA_TEST);
  glDepthMask(GL_TRUE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_CUBE_MAP);
  if (caps.maxTextureUnits > 3) {
    units.active(3);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_2D);
  }
  units.active(1);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glDisable(GL_TEXTURE_2D);
  units.active(0);
  // The path uses units 0 to 3 at most, so on hardware with eight units only four need clearing.
  disableArrays(units, std::min(caps.maxTextureUnits, 4));
  units.client(0);
  env(GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1, 1, 1, 1);
  glDisable(GL_TEXTURE_2D);
}

// The vectors of every light, and the facing lists where they apply, must already be in the
// scratch buffers. The diffuse part and the highlight are independent: a mesh may have either,
// both or neither, and the clean-up runs in each case.
void threeUnitPath(const Units& units, const MeshDraw& draw, bool shadows, bool specularOn,
                   const Light* lights, int lightCount, unsigned cubeMap) {
  const GlCaps& caps = units.caps;
  const Mesh& mesh = draw.mesh;
  units.active(0);
  glDisable(GL_NORMALIZE);
  glDisable(GL_TEXTURE_2D);
  if (mesh.hasDiffuse) threeUnitDiffuse(units, draw, lights, lightCount, cubeMap);
  // The specular map sits on unit 3, so with exactly three units the mesh gets its diffuse part
  // and no highlight.
  if (specularOn && caps.maxTextureUnits > 3 && caps.hasCombine4OrCrossbar && mesh.hasSpecular)
    threeUnitSpecular(units, draw, shadows, lights, lightCount, cubeMap);
  threeUnitCleanUp(units);
}

// --- Two units -----------------------------------------------------------------------------

bool twoUnitSpecularAvailable(const GlCaps& caps) {
  // When register combiners exist, twoUnitSpecular() uses them without looking at the crossbar.
  // Fewer than two general stages therefore rule the highlight out, whatever else is supported.
  if (caps.hasRegisterCombiners) return caps.maxGeneralCombiners >= 2;
  return caps.hasCombine4OrCrossbar != 0;
}

// Adds colour x unit 0's texture, scaled by destination alpha.
void addScaledByDestinationAlpha(const Units& units, const MeshDraw& draw, unsigned texture,
                                 const float colour[4], bool facingOnly, bool shadows, int j) {
  glEnable(GL_BLEND);
  // Alpha is masked off so that the factor written by the previous pass is read for blending and
  // not overwritten.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  // The frame buffer gains source times destination alpha: a stored 0.25, a colour of 0.8 and a
  // texel of 0.5 add 0.1.
  glBlendFunc(GL_DST_ALPHA, GL_ONE);
  units.active(1);
  glDisable(GL_TEXTURE_CUBE_MAP);
  units.active(0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  env(GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4fv(colour);
  units.client(1);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  units.client(0);
  draw.positions();
  draw.textureCoordinates();
  // The highlight's second draw has to cover the same triangles as the first. On any others,
  // destination alpha would still hold N.L from the diffuse part and be taken for a highlight.
  if (facingOnly)
    draw.facingOrAll(shadows, j);
  else
    draw.all();
}

// First half of the diffuse part: stores N.L in destination alpha and leaves the visible colour
// alone. Blending is off, so the value replaces whatever the previous light left there. The path
// depends on a frame buffer with alpha bits.
void twoUnitNDotLToAlpha(const Units& units, const MeshDraw& draw, int j, unsigned cubeMap) {
  glDisable(GL_BLEND);
  dot3WithUnit1(units, draw.textures.normal);
  bindCubeMap(units, 1, cubeMap);
  // Unit 1 is here for its texture, which unit 0 reads, so its own environment just hands on the
  // result of unit 0.
  combine(replace(kPreviousColour), replace(kPreviousAlpha));
  units.active(0);
  glDisable(GL_ALPHA_TEST);
  glDepthMask(GL_FALSE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_EQUAL);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  draw.positions();
  units.client(0);
  draw.textureCoordinates();
  units.client(1);
  MeshDraw::vectors(draw.tangentLight(j));
  draw.all();
}

// The two draws cannot change places, as the second is scaled by the alpha the first one writes.
// Both cover the whole mesh; with facingOnly false, the value passed for shadows is not read.
void twoUnitDiffuse(const Units& units, const MeshDraw& draw, const Light& light, int j,
                    unsigned cubeMap) {
  twoUnitNDotLToAlpha(units, draw, j, cubeMap);
  // Then the diffuse map in the light's colour, scaled by it. This path tints the diffuse part
  // with the light's specular colour.
  addScaledByDestinationAlpha(units, draw, draw.textures.diffuse, light.specular, false, false,
                              j);
}

// Works like the diffuse part with N.H in place of N.L, and overwrites the alpha that part left.
// It must therefore come after both diffuse draws of the same light.
void twoUnitSpecular(const Units& units, const MeshDraw& draw, bool shadows, const Light& light,
                     int j, unsigned cubeMap) {
  const GlCaps& caps = units.caps;
  const Mesh& mesh = draw.mesh;
  const MeshTextures& textures = draw.textures;
  const DepthForMesh depth{!mesh.hasDiffuse};

  // The sharpened N.H into destination alpha.
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  glDepthMask(GL_FALSE);
  glEnable(GL_DEPTH_TEST);
  const bool combiners = caps.hasRegisterCombiners != 0;
  if (combiners) {
    units.active(0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures.normal);
    bindCubeMap(units, 1, cubeMap);
    glEnable(GL_REGISTER_COMBINERS_NV);
    setSpecularAlphaCombiners(caps, caps.maxGeneralCombiners);
  } else {
    dot3WithUnit1(units, textures.normal);
    // The alpha is the threshold sharpenAlpha() subtracts. The colour channels do not matter,
    // because this draw writes alpha only.
    glColor4f(kSpecularThreshold, kSpecularThreshold, kSpecularThreshold, kSpecularThreshold);
    bindCubeMap(units, 1, cubeMap);
    // Both units are taken, so the highlight is sharpened just once: an N.H of 0.9 ends as 0.72,
    // where the second sharpening of the three-unit path would bring it to 0.
    sharpenAlpha();
  }
  units.active(0);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  depth.begin();
  draw.positions();
  units.client(0);
  draw.textureCoordinates();
  units.client(1);
  MeshDraw::vectors(draw.tangentHalfAngle(j));
  draw.facingOrAll(shadows, j);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  depth.end();
  // The next draw multiplies its map and colour through the texture environment, which has no
  // effect while register combiners are enabled.
  if (combiners) {
    glDisable(GL_REGISTER_COMBINERS_NV);
  } else {
    units.active(1);
    // The scale outlives the draw and would multiply the alpha of later drawing through unit 1
    // that does not set its own.
    env(GL_ALPHA_SCALE, 1);
  }

  // The specular map in the light's specular colour, scaled by it.
  depth.begin();
  addScaledByDestinationAlpha(units, draw, textures.specular, light.specular, true, shadows,
                              j);
  depth.end();
}

// Sets up what the first light's draws rely on. Blending and the colour mask change within every
// light, so the passes set those again themselves.
void twoUnitBegin(const Units& units) {
  units.active(0);
  glDisable(GL_NORMALIZE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDisable(GL_LIGHTING);
  glDepthFunc(GL_EQUAL);
}

void twoUnitEnd(const Units& units) {
  units.active(0);
  glDisable(GL_ALPHA_TEST);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  // The last draw of a light leaves alpha writes masked off. The mask also governs glClear, so
  // without this line a later clear would leave the old alpha standing.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  units.active(1);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glDisable(GL_TEXTURE_2D);
  units.active(0);
  glDisable(GL_TEXTURE_2D);
  disableArrays(units, 2);
  units.client(0);
}

// The lights are taken one at a time, diffuse part before highlight, because destination alpha
// holds a single factor that each part overwrites.
void twoUnitPath(const Units& units, const MeshDraw& draw, bool shadows, bool specularOn,
                 const Light* lights, int lightCount, unsigned cubeMap) {
  const Mesh& mesh = draw.mesh;
  twoUnitBegin(units);
  const bool specular = specularOn && mesh.hasSpecular && twoUnitSpecularAvailable(units.caps);
  for (int j = 0; j < lightCount; ++j) {
    if (mesh.hasDiffuse) twoUnitDiffuse(units, draw, lights[j], j, cubeMap);
    if (specular) twoUnitSpecular(units, draw, shadows, lights[j], j, cubeMap);
  }
  twoUnitEnd(units);
}

// --- Shader programs -----------------------------------------------------------------------

bool shaderPathRuns(const GlCaps& caps, const LightPrograms* programs) {
  // The null test comes before ready(), so a caller without programs can pass null and gets the
  // texture-environment paths.
  return caps.hasShaders && programs && programs->ready();
}

namespace {

// Binding is enough here: a program samples its textures whether or not the target is enabled on
// the unit.
void bindUnit(const Units& units, int unit, GLenum target, unsigned texture) {
  units.active(unit);
  glBindTexture(target, texture);
}

// The state the texture-environment paths leave behind them, so the next pass starts alike.
void shaderPassEnd(const Units& units, const MeshDraw& draw, bool cube) {
  const GlCaps& caps = units.caps;
  caps.glUseProgram(0);
  if (cube) {
    units.client(3);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
  }
  // Counts down so that client unit 0 is the one left selected.
  for (int unit = 2; unit >= 0; --unit) {
    units.client(unit);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  (void)draw;
  units.active(0);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDepthFunc(GL_LESS);
  glAlphaFunc(GL_GREATER, 0.5f);
  glDisable(GL_ALPHA_TEST);
  glDepthMask(GL_TRUE);
  // After a draw with the colour array enabled the current colour is undefined, so it is set
  // explicitly.
  glColor4f(1, 1, 1, 1);
}

}  // namespace

// Draws one light's diffuse part and highlight together. The light and half-angle vectors of light
// j must already be in the scratch buffers. The index lists are built here, from the start of the
// arrays, and are overwritten by the next light, unlike the per-light blocks of
// prepareFacingLists().
void shaderLightPass(const Units& units, const MeshDraw& draw, bool shadows, int j,
                     const ShaderLightInput& input, unsigned normalisationCubeMap,
                     PointLightScratch& scratch) {
  const GlCaps& caps = units.caps;
  const Mesh& mesh = draw.mesh;
  const MeshTextures& textures = draw.textures;
  const LightProgram& program = input.program;
  const bool cube = input.cubeTexCoord != nullptr;
  // As the texture-environment paths decide: the diffuse part needs the diffuse map, the
  // highlight the specular map.
  const bool diffusePart = mesh.hasDiffuse != 0;
  const bool specularPart = input.specularOn && mesh.hasSpecular;
  if (!diffusePart && !specularPart) return;

  // With shadows off the highlight lights only the triangles facing the light, as the
  // texture-environment highlight does; the others get the diffuse part alone. Both halves
  // together are the mesh once.
  int facingCount = 0, awayCount = 0;
  const bool split = specularPart && !shadows;
  if (split) {
    // Any share of the triangles may face the light, so each list gets room for the whole mesh.
    const size_t n = 3 * static_cast<size_t>(draw.triangleCount);
    try {
      if (scratch.facingIndices.size() < n) scratch.facingIndices.resize(n);
      if (diffusePart && scratch.awayIndices.size() < n) scratch.awayIndices.resize(n);
    } catch (const std::bad_alloc&) {
      // This return comes before any GL state is touched, so the light is simply left out and
      // nothing needs undoing.
      scratch.facingIndices = {};
      scratch.awayIndices = {};
      if (scratch.log) scratch.log->text("couldn't allocate space for vertex indices\n");
      return;
    }
    facingCount = lightFacingIndices(draw.posed, input.position, scratch.facingIndices.data());
    if (diffusePart)
      awayCount = lightAwayIndices(draw.posed, input.position, scratch.awayIndices.data());
  }

  caps.glUseProgram(program.program);
  bindUnit(units, kNormalMapUnit, GL_TEXTURE_2D, textures.normal);
  bindUnit(units, kNormalisationUnit, GL_TEXTURE_CUBE_MAP, normalisationCubeMap);
  // A missing part gets texture 0 bound, so no map from an earlier mesh stays on its unit.
  bindUnit(units, kDiffuseMapUnit, GL_TEXTURE_2D, diffusePart ? textures.diffuse : 0);
  bindUnit(units, kSpecularMapUnit, GL_TEXTURE_2D, specularPart ? textures.specular : 0);
  if (cube) {
    bindUnit(units, kSharpPictureUnit, GL_TEXTURE_CUBE_MAP, input.sharpPicture);
    bindUnit(units, kBlurredPictureUnit, GL_TEXTURE_CUBE_MAP, input.blurredPicture);
  }
  units.active(0);

  const float* d = input.light.diffuse;
  const float* sp = input.light.specular;
  // The primary colour, as the texture environment reads it; a cube-map light's come per vertex.
  glColor4f(d[0], d[1], d[2], 1);
  // A negative location means the program has no such uniform, so each one is set only where it
  // exists.
  if (program.specularColour >= 0)
    caps.glUniform4f(program.specularColour, sp[0], sp[1], sp[2], kSpecularThreshold);
  if (program.diffusePart >= 0) caps.glUniform1f(program.diffusePart, diffusePart ? 1.0f : 0.0f);
  // The texture environment sharpens a second time on the unit of the diffuse map, which runs
  // only when the mesh has one.
  if (program.sharpenTwice >= 0)
    caps.glUniform1f(program.sharpenTwice, mesh.hasDiffuse ? 1.0f : 0.0f);
  if (program.sharpPart >= 0)
    caps.glUniform1f(program.sharpPart, input.sharpPicture != 0 ? 1.0f : 0.0f);
  if (program.blurredPart >= 0)
    caps.glUniform1f(program.blurredPart, input.blurredPicture != 0 ? 1.0f : 0.0f);
  // Kept apart from the other uniforms because it changes between the two draws of a split mesh.
  auto highlight = [&](bool on) {
    if (program.specularPart >= 0) caps.glUniform1f(program.specularPart, on ? 1.0f : 0.0f);
  };

  glDisable(GL_LIGHTING);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glDepthMask(GL_FALSE);
  const DepthForMesh depth{!mesh.hasDiffuse};
  depth.begin();

  draw.positions();
  units.client(0);
  draw.textureCoordinates();
  units.client(1);
  MeshDraw::vectors(draw.tangentLight(j));
  units.client(2);
  MeshDraw::vectors(draw.tangentHalfAngle(j));
  // A cube-map light adds a third vector per vertex on unit 3 and a colour array, which takes the
  // place of the constant colour set above. Both arrays need an entry for every vertex of the
  // mesh.
  if (cube) {
    units.client(3);
    assert(finiteFloats(input.cubeTexCoord, 3, draw.vertexCount));
    MeshDraw::vectors(input.cubeTexCoord);
    glEnableClientState(GL_COLOR_ARRAY);
    assert(finiteFloats(input.vertexColor, 4, draw.vertexCount));
    glColorPointer(4, GL_FLOAT, 0, input.vertexColor);
  }

  if (!split) {
    highlight(specularPart);
    draw.all();
  } else {
    // The counts are in indices: with 60 of 100 triangles facing the light, 180 indices are drawn
    // with the highlight and the other 120 without.
    highlight(true);
    if (facingCount > 0)
      glDrawElements(GL_TRIANGLES, facingCount, GL_UNSIGNED_INT, scratch.facingIndices.data());
    highlight(false);
    // awayCount stays 0 for a mesh without a diffuse part, whose triangles turned away from the
    // light have nothing to add.
    if (awayCount > 0)
      glDrawElements(GL_TRIANGLES, awayCount, GL_UNSIGNED_INT, scratch.awayIndices.data());
  }
  depth.end();
  shaderPassEnd(units, draw, cube);
}

// --- Per vertex ----------------------------------------------------------------------------

void immediateTriangles(const Model& model, const PosedMesh& posed) {
  const Mesh& mesh = posed.mesh;
  // Static models carry their texture coordinates per corner.
  const int triangleCount = mesh.triangleCount();
  // A vertex shared by several triangles can need different texture coordinates in each. The size
  // test keeps the loop inside faceCorners: 12 triangles need 36 entries, and with fewer the
  // coordinates of the vertices are used.
  const bool perCorner = model.jointCount() == 0 &&
                         mesh.faceCorners.size() >= 3 * static_cast<size_t>(triangleCount);
  const Vertex* vertices = posed.vertices.data();
  const int* indices = mesh.renderIndices.data();
  assert(finiteFloats(&vertices->position.x, 3, mesh.renderVertexCount, sizeof(Vertex)));
  glBegin(GL_TRIANGLES);
  for (int t = 0; t < triangleCount; ++t)
    for (int k = 0; k < 3; ++k) {
      const Vertex& v = vertices[indices[3 * t + k]];
      // glVertex3f emits the vertex with the normal and texture coordinates current at that
      // moment, so both have to be set before it.
      glNormal3f(v.normal.x, v.normal.y, v.normal.z);
      if (perCorner) {
        const FaceCorner& c = mesh.faceCorners[3 * static_cast<size_t>(t) + k];
        glTexCoord2f(c.u, c.v);
      } else {
        glTexCoord2f(v.u, v.v);
      }
      glVertex3f(v.position.x, v.position.y, v.position.z);
    }
  glEnd();
}

// The GL lights the vertices itself with light 0 and the result is added to the frame buffer. It
// takes a single light and needs neither a normal map nor the scratch buffers.
void perVertexPath(const Model& model, const PosedMesh& posed, unsigned diffuseTexture,
                   const Light& light, const Vec3& lightPosition) {
  glColor3f(1, 1, 1);
  if (posed.mesh.hasDiffuse) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, diffuseTexture);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  env(GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_LIGHTING);
  glDepthFunc(GL_EQUAL);
  // Fixed-function lighting expects normals of unit length, which a scale in the model-view matrix
  // would spoil.
  glEnable(GL_NORMALIZE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  // Given under view x placement, so the GL keeps it at the light's eye position.
  const GLfloat position[4] = {lightPosition.x, lightPosition.y, lightPosition.z, 1.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, light.diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, light.specular);
  glLightfv(GL_LIGHT0, GL_AMBIENT, light.ambient);
  glEnable(GL_LIGHT0);

  immediateTriangles(model, posed);
  glDisable(GL_NORMALIZE);
}

// The arrays must already have been grown by growLightVectors() for this many lights. Light j
// starts at float 3 x j x vertexCount: with 500 vertices, light 2 starts at 3000. The result is
// that of prepareFacingLists(), as filling the vectors cannot itself report failure.
bool prepareLightVectors(const Model& model, const PosedMesh& mesh, bool shadows,
                         const Vec3* lightPositions, int lightCount, const Vec3& viewer,
                         const GlCaps& caps, PointLightScratch& scratch) {
  const int vertexCount = mesh.mesh.renderVertexCount;
  for (int j = 0; j < lightCount; ++j) {
    const size_t offset = 3 * static_cast<size_t>(j) * vertexCount;
    tangentSpaceLightVectors(mesh, lightPositions[j], viewer, scratch.tangentLight.data() + offset,
                             scratch.tangentHalfAngle.data() + offset);
  }
  return prepareFacingLists(model, mesh, shadows, lightPositions, lightCount, caps, scratch);
}

// Returns true without building anything when no highlight will use the lists, and false only when
// they could not be allocated. With 100 triangles, light 1 starts at index 300, and facingCounts
// tells how much of its block is filled.
bool prepareFacingLists(const Model& model, const PosedMesh& mesh, bool shadows,
                        const Vec3* lightPositions, int lightCount, const GlCaps& caps,
                        PointLightScratch& scratch) {
  const int triangleCount = mesh.triangleCount();
  // The facing lists serve every highlight drawn with shadows off, register combiners included
  // (they do not need the crossbar to run).
  if (!shadows && model.specularEnabled && mesh.mesh.hasSpecular &&
      (caps.hasCombine4OrCrossbar || caps.hasRegisterCombiners)) {
    if (!growFacingIndices(scratch, 3 * static_cast<size_t>(triangleCount) * lightCount))
      return false;
    for (int j = 0; j < lightCount; ++j)
      scratch.facingCounts[j] = lightFacingIndices(
          mesh, lightPositions[j],
          scratch.facingIndices.data() + 3 * static_cast<size_t>(j) * triangleCount);
  }
  return true;
}

}  // namespace lightpass

using namespace lightpass;

PointLightPath pointLightPath(const GlCaps& caps, bool hasNormalMapArg,
                              unsigned normalisationCubeMap) {
  // Without the normalisation cube map (dot3 switched on after start-up, when it was never
  // made) the bump paths have no light vectors to work with.
  const bool bump = caps.hasDot3 && caps.hasCubeMap && caps.hasMultitexture && hasNormalMapArg &&
                    normalisationCubeMap != 0;
  // A single texture unit fails both tests and ends in per-vertex lighting, because the bump paths
  // need the normal map and the cube map at once.
  if (bump && caps.maxTextureUnits > 2) return PointLightPath::ThreeUnit;
  if (bump && caps.maxTextureUnits == 2) return PointLightPath::TwoUnit;
  return PointLightPath::PerVertex;
}

// Expects the ambient pass to have drawn the mesh in the same pose, since the passes test for
// equal depth where there is a diffuse map. Nothing is drawn for a mesh that is not skinnable or
// is empty, without lights, or when the scratch buffers cannot grow.
void drawPointLight(const Model& model, const ModelPose* pose, int meshIndex,
                    const MeshTextures& textures, bool shadows, const Light* lights,
                    const Vec3* lightPositions, int lightCount, const Vec3& viewer,
                    const GlCaps& caps, unsigned normalisationCubeMap, PointLightScratch& scratch,
                    const LightPrograms* programs) {
  const Mesh& mesh = model.meshes[meshIndex];
  const PosedMesh posed = posedMesh(model, pose, meshIndex);
  if (!mesh.skinnable) return;
  // Lights beyond the limit are dropped, which bounds the index into the per-light facingCounts.
  lightCount = std::min(lightCount, kMaxLights);
  const int vertexCount = mesh.renderVertexCount;
  const int triangleCount = mesh.triangleCount();
  if (lightCount <= 0 || vertexCount <= 0 || triangleCount <= 0) return;

  const bool normalMap = hasNormalMap(mesh);
  const PointLightPath path = pointLightPath(caps, normalMap, normalisationCubeMap);
  // Only the first light is drawn on this path; the others in the array are passed over.
  if (path == PointLightPath::PerVertex) {
    perVertexPath(model, posed, textures.diffuse, lights[0], lightPositions[0]);
    return;
  }

  if (!growLightVectors(scratch, 3 * static_cast<size_t>(vertexCount) * lightCount, nullptr,
                        "couldn\xC2\xB4t allocate mem for dynamic tslight, halight arrays\n"))
    return;
  const bool specularOn = model.specularEnabled != 0;
  const Units units{caps};
  const MeshDraw draw{mesh,          posed,         textures, posed.vertices.data(),
                      vertexCount,   triangleCount, scratch};
  // Programs are preferred to both texture-environment paths, but come after the per-vertex
  // return, so they too need a normal map and the cube map. The vectors are computed here without
  // prepareFacingLists(), as shaderLightPass() makes its own lists.
  if (shaderPathRuns(caps, programs)) {
    for (int j = 0; j < lightCount; ++j) {
      const size_t offset = 3 * static_cast<size_t>(j) * vertexCount;
      tangentSpaceLightVectors(posed, lightPositions[j], viewer,
                               scratch.tangentLight.data() + offset,
                               scratch.tangentHalfAngle.data() + offset);
      shaderLightPass(units, draw, shadows, j,
                      {programs->point, lights[j], lightPositions[j], specularOn},
                      normalisationCubeMap, scratch);
    }
    return;
  }
  if (!prepareLightVectors(model, posed, shadows, lightPositions, lightCount, viewer, caps,
                           scratch))
    return;

  if (path == PointLightPath::ThreeUnit)
    threeUnitPath(units, draw, shadows, specularOn, lights, lightCount, normalisationCubeMap);
  else
    twoUnitPath(units, draw, shadows, specularOn, lights, lightCount, normalisationCubeMap);
}

}  // namespace dravik
