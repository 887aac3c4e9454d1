// The cube-map light pass: a light that projects a picture. The colour it throws on a surface
// point is looked up in a cube map by the direction from the light to the point, taken in the
// light's own frame (its orientation, which follows a joint when the light is carried by one).
// A sharp and a blurred version of the picture are blended by distance: fully sharp inside the
// light's near radius, fully blurred from its far radius on.
//
// Paths, picked from GlCaps and the mesh's maps:
// - four units or more: per-pixel N.L x picture x diffuse map x light colour, the sharp picture
//   weighted by the per-vertex sharpness a and the blurred one by 1 - a, plus the point light's
//   sharpened highlight;
// - two units: N.L written into destination alpha first, then the pictures added with
//   GL_DST_ALPHA blending (the light's colour is not applied here), plus the two-unit highlight;
// - ahead of these where the GL offers shading-language programs: the four-unit arithmetic,
//   both pictures and the highlight, in one pass per light (light_programs.h);
// - otherwise (three units, no dot3, cube maps or multitexture, or no normal map): the unlit
//   diffuse map added once, unshadowed. When the hardware is the reason, a message box says so,
//   once per run.
#pragma once

#include <vector>

#include "model/math.h"
#include "render/point_light.h"

namespace dravik {

class Model;
class Platform;
struct GlCaps;
struct Light;
struct SceneSettings;

// The pass's own buffers, reused from call to call and only grown.
struct CubeLightScratch {
  // tangentLight, tangentHalfAngle and the facing lists, as the point-light pass keeps them.
  PointLightScratch vectors;
  // Per light j and render vertex i, at 4 (j V + i): the light's diffuse r, g, b and the vertex's
  // sharpness a.
  std::vector<float> vertexColor;
  // Per light j and render vertex i, at 3 (j V + i): the direction from the light to the vertex in
  // the light's frame. Grown with tangentLight and tangentHalfAngle.
  std::vector<float> cubeTexCoord;
};

enum class CubeLightPath { FourUnit, TwoUnit, Fallback };
CubeLightPath cubeLightPath(const GlCaps& caps, bool hasNormalMap, unsigned normalisationCubeMap);

// True when the hardware cannot run either per-pixel path (whatever the mesh's maps).
bool cubeLightHardwareLacking(const GlCaps& caps, unsigned normalisationCubeMap);

inline constexpr const char* kCubeLightCapabilityText =
    "You need a graphics card with at least 4 texture units for this to properly display the "
    "cubemap lighting effects.";
inline constexpr const char* kCubeLightCapabilityTitle = "VGA capabilities";

// Weaker hardware still gets a picture of the scene: says once per run (`shown`), in a box, why
// it is not the real one, when the scene lights a model with a cube-map light that the
// capabilities cannot draw per pixel. Called between frames, never inside a pass.
void noteCubeLightHardware(const GlCaps& caps, unsigned normalisationCubeMap,
                           const SceneSettings& scene, Platform& platform, bool& shown);

// Lights mesh `meshIndex` of `model` at `pose` (null: as the mesh holds it), drawn with
// `textures`, by the cube-map lights lights[0 .. lightCount) (at most kMaxLights), each
// projecting `pictures`. In the model's own space their positions are lightPositions and their
// frames lightAxes (three axes per light: the columns of its orientation turned back through the
// model's placement); `viewer` is the eye there. Expects the model's placement on the modelview
// stack and, when `shadows` is set, the stencil test set to pass where the stencil is 0.
void drawCubeMapLight(const Model& model, const ModelPose* pose, int meshIndex,
                      const MeshTextures& textures, const LightCubeMaps& pictures, bool shadows,
                      const Light* lights, const Vec3* lightPositions, const Vec3* lightAxes,
                      int lightCount, const Vec3& viewer, const GlCaps& caps,
                      unsigned normalisationCubeMap, CubeLightScratch& scratch,
                      const LightPrograms* programs = nullptr);

}  // namespace dravik
