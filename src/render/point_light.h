// The point-light pass: adds one light's diffuse and specular part of one mesh to the frame,
// additively over the ambient pass, inside the stencil mask of the light's shadow volumes when
// shadows are on.
//
// Paths, picked from GlCaps and the mesh's maps:
// - three units or more: per-pixel N.L through the dot3 combiner and the normalisation cube map
//   times the diffuse map; with four units a sharpened N.H highlight times the specular map,
//   through NV register combiners (three general combiners) or texture-environment combiners;
// - two units: the same factors computed into destination alpha first, then the colour added
//   with GL_DST_ALPHA blending;
// - otherwise (or without a normal map) per-vertex GL lighting with one light;
// and, ahead of the bump paths where the GL offers shading-language programs, the shader path:
// the three-unit arithmetic, diffuse and highlight, in one pass per light (light_programs.h).
// The light has no distance attenuation here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/log.h"
#include "model/math.h"
#include "render/gl_resources.h"
#include "render/light_vectors.h"

namespace dravik {

class Model;
struct GlCaps;
struct Light;
struct LightPrograms;

// The pass's buffers, reused from call to call and only grown.
struct PointLightScratch {
  // Per light j and render vertex i, at 3 (j V + i): the vector to the light in tangent space,
  // and 3 (l + e) of the unit vectors to the light and the viewer. Grown together.
  std::vector<float> tangentLight;
  std::vector<float> tangentHalfAngle;
  // Per light j, from 3 j T: the render indices of the triangles that face it (shadows off).
  std::vector<uint32_t> facingIndices;
  std::array<int, kMaxLights> facingCounts{};
  // The shader path's other half of a light's triangles, those turned away from it (3 T).
  std::vector<uint32_t> awayIndices;
  // Where running out of memory is said (the cube-map pass's too); none: not said.
  Log* log = nullptr;
};

// Which way a mesh is lit with these capabilities.
enum class PointLightPath { ThreeUnit, TwoUnit, PerVertex };
PointLightPath pointLightPath(const GlCaps& caps, bool hasNormalMap, unsigned normalisationCubeMap);

// Lights mesh `meshIndex` of `model` at `pose` (null: as the mesh holds it), drawn with
// `textures`, by lights[0 .. lightCount) (at most kMaxLights), whose positions in the model's own
// space are lightPositions; `viewer` is the eye in that space.
// Expects the model's placement on the modelview stack and, when `shadows` is set, the stencil
// test set to pass where the stencil is 0.
// With `programs` ready and caps.hasShaders set, a mesh the bump paths would light takes the
// shader path instead: each light in one additive pass.
void drawPointLight(const Model& model, const ModelPose* pose, int meshIndex,
                    const MeshTextures& textures, bool shadows, const Light* lights,
                    const Vec3* lightPositions, int lightCount, const Vec3& viewer,
                    const GlCaps& caps, unsigned normalisationCubeMap, PointLightScratch& scratch,
                    const LightPrograms* programs = nullptr);

}  // namespace dravik
