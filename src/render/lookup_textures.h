// Textures the lighting passes need that do not come from the models: the normalisation cube
// map, the two render targets of the glow, and the two light cube maps read from data/.
//
// Made once at start-up under their capability conditions; the renderer's table of GL objects
// (render/gl_resources.h) holds and deletes them.
#pragma once

#include <cstdint>
#include <vector>

namespace dravik {

class ArchiveSet;
class Log;
class Platform;
struct GlCaps;
struct SceneSettings;

struct LookupTextures {
  unsigned normalisationCubeMap = 0;
  unsigned glowFrame = 0;  // 1024 x 1024 copy of the frame
  unsigned glowBlur = 0;   // 64 x 64 minified sum
};

// The two pictures every cube-map light projects (0: none loaded).
struct LightCubeMaps {
  unsigned sharp = 0;
  unsigned blurred = 0;
};

inline constexpr int kNormalisationCubeSize = 128;
inline constexpr int kGlowFrameSize = 1024;
inline constexpr int kGlowBlurSize = 64;

// Texels of one face (0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z) of a normalisation cube map of size N:
// N * N RGB byte triples, row after row, each the unit vector through the texel centre encoded as
// floor(127 * c + 128).
std::vector<uint8_t> normalisationFaceTexels(int face, int size);

// Builds the normalisation cube map on texture unit 1 when dot3, cube maps and multitexture are
// all available; returns 0 otherwise. Leaves unit 0 active.
unsigned makeNormalisationCubeMap(const GlCaps& caps);

// Makes the glow's frame copy and blur target when combine and multitexture are available.
void makeGlowTextures(const GlCaps& caps, LookupTextures& textures);

// Reads the sharp and blurred light cube maps from data/ (in the scene's folder; an image
// missing there is looked up in `archives`, the base folder's, when given) when cube maps are
// available and at least one light has cubeMap 1; every light with a cube map shows them.
// A set with a missing image gets the box "couldn't find cubemap texture". Nothing is made (both
// names 0) otherwise.
LightCubeMaps loadLightCubeMaps(const GlCaps& caps, const SceneSettings& scene, Platform& platform,
                                Log& log, const ArchiveSet* archives = nullptr);

}  // namespace dravik
