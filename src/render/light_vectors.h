// The per-light CPU work of the lighting and shadow passes, without GL: the light and half-angle
// vectors of every vertex in its tangent space, the index list of the triangles that face a
// light, and the triangles and edges that make a mesh's shadow silhouette.
//
// Every function writes into arrays the caller sized (the passes' grow-only scratch buffers), so
// nothing here allocates. Inputs are trusted as loading validated them; what can still go wrong
// is the geometry itself (NaN or huge coordinates, zero-length frames, a light sitting on a
// vertex), and none of that turns into a non-finite number in the outputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/pose.h"
#include "model/math.h"

namespace dravik {

// Each function reads a mesh as drawn at its pose (PosedMesh): the vertices and face planes of a
// skeletal mesh's pose, a static mesh's own.

// The most lights one call of a lighting pass takes.
inline constexpr int kMaxLights = 1024;

// For every render vertex i of the mesh (renderVertexCount of them), with l = light - P and
// e = viewer - P taken into the vertex's (tangent, binormal, normal) frame as lt and et:
//   tangentLight[3i..3i+2] = lt (not normalised),
//   tangentHalfAngle[3i..3i+2] = 3 (lt / |lt| + et / |et|).
// A vector that is zero or not finite is written as zero.
void tangentSpaceLightVectors(const PosedMesh& mesh, const Vec3& light, const Vec3& viewer,
                              float* tangentLight, float* tangentHalfAngle);

// The per-vertex data of a light that projects a picture, for every render vertex i with
// d = P - light:
//   cubeTexCoord[3i..3i+2] = (d . axes[0], d . axes[1], d . axes[2]), the direction to the vertex
//     in the light's own frame (not normalised; zero when not finite),
//   vertexColor[4i..4i+3]  = (colour r, g, b, a), where a is the sharpness at the vertex's
//     distance D: 1 below nearRadius, 0 from farRadius on, falling linearly in between. With
//     farRadius <= nearRadius a vertex is fully sharp below farRadius and fully blurred from it.
// A distance that is not finite counts as beyond the far radius.
void cubeLightVertexData(const PosedMesh& mesh, const Vec3& light, const Vec3 axes[3],
                         const float colour[3], float nearRadius, float farRadius,
                         float* vertexColor, float* cubeTexCoord);

// Both of the above for one light in one pass over the vertices: what the cube-map light pass
// needs per light.
void cubeLightVectors(const PosedMesh& mesh, const Vec3& light, const Vec3& viewer,
                      const Vec3 axes[3], const float colour[3], float nearRadius,
                      float farRadius, float* vertexColor, float* cubeTexCoord, float* tangentLight,
                      float* tangentHalfAngle);

// The sharpness factor a for a distance D (see cubeLightVertexData); always within [0, 1].
inline float cubeLightSharpness(float distance, float nearRadius, float farRadius) {
  if (!(distance < farRadius)) return 0.0f;  // also for a NaN distance or radius
  if (distance < nearRadius) return 1.0f;
  const float a = 1.0f - (distance - nearRadius) / (farRadius - nearRadius);
  return a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f;
}

// Appends the render indices of every triangle whose face normal N satisfies
// N . (light - c0) >= 0 (c0 its first corner) to `out`, three per triangle, in triangle order;
// returns how many indices were written (at most 3 * triangleCount). Both tests read the mesh's
// face planes; a mesh that has not been updated yet has none and faces no light.
int lightFacingIndices(const PosedMesh& mesh, const Vec3& light, uint32_t* out);

// The other triangles: the render indices of every triangle lightFacingIndices leaves out (also
// those of a mesh without face planes), three per triangle, in triangle order.
int lightAwayIndices(const PosedMesh& mesh, const Vec3& light, uint32_t* out);

// facesLight[t] = 1 when N . (light - c0) > 0 for triangle t, else 0 (triangleCount entries).
void markFacingTriangles(const PosedMesh& mesh, const Vec3& light, uint8_t* facesLight);

// flags[e] = 1 for a silhouette edge: an open edge of a lit triangle, or an edge between a lit
// and an unlit triangle (edgeCount entries), read from the mesh's edgeFaces. Returns the number
// of flagged edges.
int markSilhouetteEdges(const Mesh& mesh, const uint8_t* facesLight, uint8_t* flags);

// True when all three coordinates are finite.
inline bool finitePoint(const Vec3& p) {
  // x - x is 0 for a finite x and NaN for an infinity or a NaN.
  return (p.x - p.x) + (p.y - p.y) + (p.z - p.z) == 0.0f;
}

}  // namespace dravik
