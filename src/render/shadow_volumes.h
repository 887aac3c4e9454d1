// Stencil shadow volumes: for one light, the triangles of each model that face it, the
// silhouette edges between lit and unlit triangles, and the volume they enclose, extruded to
// infinity (w = 0) and counted into the stencil buffer with the depth-fail method, so the count
// stays right with the eye inside a volume. The lighting passes then draw where the stencil is 0.
//
// The volume is built on the CPU into vertex arrays (far caps, near caps, sides) and sent with
// glDrawArrays. Meshes that are hidden, not skinned, or carry a specular map without a diffuse
// map (they leave no depth) cast nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/log.h"
#include "model/math.h"

namespace dravik {

struct ModelPose;

class Model;
struct GlCaps;

// The volume of one model for one light, rebuilt for every light; the buffers only grow.
struct ShadowScratch {
  std::vector<uint8_t> facesLight;  // per triangle of the mesh being marked
  std::vector<uint8_t> edgeFlags;   // per edge of the mesh being marked: a silhouette edge
  // (x, y, z, w) vertices: three per far cap, three per near cap, four per side quad.
  std::vector<float> farCaps, nearCaps, sides;
  std::vector<float> lines;  // (x, y, z) pairs: the silhouette edges
  int farCapVertices = 0, nearCapVertices = 0, sideVertices = 0, lineVertices = 0;
  Log* log = nullptr;  // where running out of memory is said; none: not said
};

// Marks the triangles facing `light` (in the model's own space) and the silhouette edges of
// every casting mesh at `pose` (null: as the meshes hold them), and builds the model's volume and
// silhouette lines into `scratch`.
// Returns false (and says so in scratch.log) when the buffers cannot be grown; the volume is then
// empty.
bool markSilhouettes(const Model& model, const ModelPose* pose, const Vec3& light,
                     ShadowScratch& scratch);

// How the stencil counts are made, from the capabilities.
enum class StencilMethod { TwoSidedExt, SeparateAti, TwoPass };
StencilMethod stencilMethod(const GlCaps& caps);

// Counts the volume built by markSilhouettes into the stencil buffer (model placement on the
// modelview stack). With `debug` the visible parts of the volume also add a faint red-green.
void drawShadowVolumes(const Model& model, bool debug, const GlCaps& caps,
                       const ShadowScratch& scratch);

// The silhouette edges as lines in the current colour and blending (debug mode).
void drawSilhouetteEdges(const ShadowScratch& scratch);

}  // namespace dravik
