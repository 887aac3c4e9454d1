/*
 * Builds the shadow volume of one model for one light and counts it into the stencil buffer.
 * markSilhouettes sizes the shared scratch arrays, then appends the caps, sides and outline of
 * each casting mesh; the draw functions send those arrays as they stand, so it has to run first
 * for the same model, pose and light. Counting happens where the depth test fails: back faces add
 * one and front faces take one away, which leaves 0 where the surface is lit. The light must be in
 * the same space as the posed vertices, since extrusion subtracts one from the other.
 */
#include "render/shadow_volumes.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cassert>
#include <new>

#include "base/log.h"
#include "model/model.h"
#include "render/finite_check.h"
#include "render/gl_caps.h"
#include "render/light_vectors.h"

namespace dravik {

namespace {

// Leaves out meshes with a specular but no diffuse map. The sizing loop and the building loop both
// ask this; if they disagreed, the builder would write past the arrays.
bool casts(const Mesh& mesh) {
  return mesh.header.visible && mesh.skinnable && !(mesh.hasSpecular && !mesh.hasDiffuse) &&
         mesh.triangleCount() > 0;
}

// Buffers never shrink, so their size says nothing about the content; the vertex counts in the
// scratch do.
template <typename T>
void growTo(std::vector<T>& buffer, size_t n) {
  if (buffer.size() < n) buffer.resize(n);
}

// Returns the next free place. w = 1 makes a point, w = 0 a direction, which is a point at
// infinity.
inline float* put(float* out, const Vec3& p, float w) {
  out[0] = p.x, out[1] = p.y, out[2] = p.z, out[3] = w;
  return out + 4;
}

// Writes one mesh's caps, sides and lines behind what earlier meshes wrote.
void buildMeshVolume(const PosedMesh& posed, const Vec3& light, ShadowScratch& s) {
  const Mesh& mesh = posed.mesh;
  markFacingTriangles(posed, light, s.facesLight.data());
  // Needs the facing flags just written. Both flag arrays are reused by the next mesh.
  markSilhouetteEdges(mesh, s.facesLight.data(), s.edgeFlags.data());

  const Vertex* vertices = posed.vertices.data();
  const uint8_t* lit = s.facesLight.data();
  // The counts are in vertices of four floats, so 6 vertices from earlier meshes put the first
  // write at float 24.
  float* far = s.farCaps.data() + 4 * static_cast<size_t>(s.farCapVertices);
  float* near = s.nearCaps.data() + 4 * static_cast<size_t>(s.nearCapVertices);
  const float* farStart = far;
  const int triangleCount = mesh.triangleCount();
  for (int t = 0; t < triangleCount; ++t) {
    if (!lit[t]) continue;
    const Triangle& tri = mesh.triangles[t];
    const Vec3& c0 = vertices[tri.corner[0]].position;
    const Vec3& c1 = vertices[tri.corner[1]].position;
    const Vec3& c2 = vertices[tri.corner[2]].position;
    // Skips corners that are not finite, or whose extrusion is not (a light at a finite place
    // keeps finite points finite, up to an overflow near the float limit).
    if (!finitePoint((c0 - light) + (c1 - light) + (c2 - light))) continue;
    // The far cap turned the other way round, at infinity away from the light.
    far = put(far, c0 - light, 0);
    far = put(far, c2 - light, 0);
    far = put(far, c1 - light, 0);
    near = put(near, c0, 1);
    near = put(near, c1, 1);
    near = put(near, c2, 1);
  }
  // Each accepted triangle writes three vertices to both caps, so one count serves for both: two
  // triangles move `far` by 24 floats, which is 6 vertices.
  const int capVertices = static_cast<int>((far - farStart) / 4);
  s.farCapVertices += capVertices;
  s.nearCapVertices += capVertices;

  float* side = s.sides.data() + 4 * static_cast<size_t>(s.sideVertices);
  float* line = s.lines.data() + 3 * static_cast<size_t>(s.lineVertices);
  const float* sideStart = side;
  const float* lineStart = line;
  const uint8_t* flags = s.edgeFlags.data();
  for (int e = 0; e < mesh.edgeCount(); ++e) {
    if (!flags[e]) continue;
    const Edge& edge = mesh.edges[e];
    const Vec3& a = vertices[edge.a].position;
    const Vec3& b = vertices[edge.b].position;
    if (!finitePoint((a - light) + (b - light))) continue;
    // Wound so that the side faces away from the lit triangle's interior.
    if (lit[edge.triangle0]) {
      // The two branches list the same four corners in opposite directions, so the winding follows
      // which neighbour of the edge is lit. Each quad runs from the edge itself out to infinity.
      side = put(side, b, 1);
      side = put(side, a, 1);
      side = put(side, a - light, 0);
      side = put(side, b - light, 0);
    } else {
      side = put(side, a, 1);
      side = put(side, b, 1);
      side = put(side, b - light, 0);
      side = put(side, a - light, 0);
    }
    // The outline keeps just the edge, at three floats a vertex.
    line[0] = a.x, line[1] = a.y, line[2] = a.z;
    line[3] = b.x, line[4] = b.y, line[5] = b.z;
    line += 6;
  }
  s.sideVertices += static_cast<int>((side - sideStart) / 4);
  s.lineVertices += static_cast<int>((line - lineStart) / 3);
}

// The whole volume once: the first far cap under the set-up's GL_LESS, every near cap under
// GL_LESS (a near cap on its own lit surface fails and is counted), the rest under GL_LEQUAL.
void sendVolume(const ShadowScratch& s) {
  assert(finiteFloats(s.farCaps.data(), 4, s.farCapVertices) &&
         finiteFloats(s.nearCaps.data(), 4, s.nearCapVertices) &&
         finiteFloats(s.sides.data(), 4, s.sideVertices));
  if (s.farCapVertices > 0) {
    glVertexPointer(4, GL_FLOAT, 0, s.farCaps.data());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDepthFunc(GL_LESS);
    glVertexPointer(4, GL_FLOAT, 0, s.nearCaps.data());
    glDrawArrays(GL_TRIANGLES, 0, s.nearCapVertices);
    glDepthFunc(GL_LEQUAL);
    glVertexPointer(4, GL_FLOAT, 0, s.farCaps.data());
    // With 9 far vertices, the first draw took 0 to 2 and this one takes 3 to 8. With a single
    // triangle the count is 0 and nothing is drawn.
    glDrawArrays(GL_TRIANGLES, 3, s.farCapVertices - 3);
  }
  if (s.sideVertices > 0) {
    glVertexPointer(4, GL_FLOAT, 0, s.sides.data());
    glDrawArrays(GL_QUADS, 0, s.sideVertices);
  }
}

}  // namespace

bool markSilhouettes(const Model& model, const ModelPose* pose, const Vec3& light,
                     ShadowScratch& scratch) {
  // Reset before any return, so a model without arrays or a failed allocation leaves an empty
  // volume rather than the previous one.
  scratch.farCapVertices = scratch.nearCapVertices = 0;
  scratch.sideVertices = scratch.lineVertices = 0;
  if (!model.hasMeshArrays()) return true;
  const int meshCount = model.meshCount();

  // The flags serve one mesh at a time and need room for the largest; the geometry of all casting
  // meshes piles up and needs the totals.
  size_t triangles = 0, edges = 0, largestTriangles = 0, largestEdges = 0;
  for (int m = 0; m < meshCount; ++m) {
    const Mesh& mesh = model.meshes[m];
    if (!casts(mesh)) continue;
    triangles += mesh.triangleCount();
    edges += mesh.edges.size();
    largestTriangles = std::max(largestTriangles, static_cast<size_t>(mesh.triangleCount()));
    largestEdges = std::max(largestEdges, mesh.edges.size());
  }
  try {
    growTo(scratch.facesLight, largestTriangles);
    growTo(scratch.edgeFlags, largestEdges);
    growTo(scratch.farCaps, 12 * triangles);
    growTo(scratch.nearCaps, 12 * triangles);
    growTo(scratch.sides, 16 * edges);
    growTo(scratch.lines, 6 * edges);
  } catch (const std::bad_alloc&) {
    if (scratch.log) scratch.log->text("couldn't allocate space for the shadow volume\n");
    return false;
  }

  for (int m = 0; m < meshCount; ++m)
    if (casts(model.meshes[m])) buildMeshVolume(posedMesh(model, pose, m), light, scratch);
  return true;
}

StencilMethod stencilMethod(const GlCaps& caps) {
  // The one-pass methods use the wrapping operations, so both require stencil wrap. The two-pass
  // fallback can do without it.
  if (caps.hasStencilWrap && caps.hasStencilTwoSide) return StencilMethod::TwoSidedExt;
  if (caps.hasStencilWrap && caps.hasAtiSeparateStencil) return StencilMethod::SeparateAti;
  return StencilMethod::TwoPass;
}

void drawShadowVolumes(const Model& model, bool debug, const GlCaps& caps,
                       const ShadowScratch& scratch) {
  if (!model.hasMeshArrays()) return;
  // The winding that counts as front depends on whether the model has joints. With the wrong one,
  // adding and subtracting would trade places.
  glFrontFace(model.jointCount() > 0 ? GL_CW : GL_CCW);
  glDisable(GL_TEXTURE_2D);
  if (debug) {
    glColor3f(0.03f, 0.04f, 1.0f);
    glColorMask(GL_TRUE, GL_TRUE, GL_FALSE, GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
  } else {
    // Outside debug mode the volume touches nothing but the stencil buffer.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
  }
  glDisable(GL_ALPHA_TEST);
  // The volume is tested against the scene's depth and must not replace it, or later parts of the
  // volume would be compared with earlier ones.
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDepthFunc(GL_LESS);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0, ~0u);
  glStencilMask(~0u);
  // Keeps the volume from being cut open at the near and far planes, where missing pieces would
  // upset the count.
  if (caps.hasDepthClamp) glEnable(GL_DEPTH_CLAMP_NV);

  glEnableClientState(GL_VERTEX_ARRAY);
  switch (stencilMethod(caps)) {
    case StencilMethod::TwoSidedExt:
      glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
      // Stencil function, operation and mask are kept per face by this extension, so all three are
      // set once for each.
      caps.glActiveStencilFaceEXT(GL_BACK);
      glStencilOp(GL_KEEP, GL_INCR_WRAP_EXT, GL_KEEP);
      glStencilMask(~0u);
      glStencilFunc(GL_ALWAYS, 0, ~0u);
      caps.glActiveStencilFaceEXT(GL_FRONT);
      glStencilOp(GL_KEEP, GL_DECR_WRAP_EXT, GL_KEEP);
      glStencilMask(~0u);
      glStencilFunc(GL_ALWAYS, 0, ~0u);
      // Both orientations have to arrive in the single send, so culling is off around it.
      glDisable(GL_CULL_FACE);
      sendVolume(scratch);
      glEnable(GL_CULL_FACE);
      glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
      break;
    case StencilMethod::SeparateAti:
      caps.glStencilFuncSeparateATI(GL_ALWAYS, GL_ALWAYS, 0, ~0u);
      caps.glStencilOpSeparateATI(GL_BACK, GL_KEEP, GL_INCR_WRAP_EXT, GL_KEEP);
      caps.glStencilOpSeparateATI(GL_FRONT, GL_KEEP, GL_DECR_WRAP_EXT, GL_KEEP);
      glDisable(GL_CULL_FACE);
      sendVolume(scratch);
      glEnable(GL_CULL_FACE);
      break;
    case StencilMethod::TwoPass: {
      const bool wrap = caps.hasStencilWrap != 0;
      // Culling front faces leaves the back faces, which add. This branch does not switch culling
      // on itself; it relies on GL_CULL_FACE being enabled already.
      glCullFace(GL_FRONT);
      // Adding comes first because the operations without wrap stop at 0. One back and one front
      // layer give 0, 1, 0 in this order; subtracting first would give 0, 0, 1 and a false shadow.
      glStencilOp(GL_KEEP, wrap ? GL_INCR_WRAP_EXT : GL_INCR, GL_KEEP);
      sendVolume(scratch);
      glCullFace(GL_BACK);
      glStencilOp(GL_KEEP, wrap ? GL_DECR_WRAP_EXT : GL_DECR, GL_KEEP);
      sendVolume(scratch);
      break;
    }
  }
  glDisableClientState(GL_VERTEX_ARRAY);

  if (caps.hasDepthClamp) glDisable(GL_DEPTH_CLAMP_NV);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Turns off the test but keeps the counts, which the light pass reads as its mask.
  glDisable(GL_STENCIL_TEST);
  glDepthFunc(GL_LEQUAL);
  glColor3f(1, 1, 1);
  glDepthMask(GL_TRUE);
}

void drawSilhouetteEdges(const ShadowScratch& scratch) {
  // Uses the outline of the last markSilhouettes call and draws it in the current colour.
  if (scratch.lineVertices <= 0) return;
  glLineWidth(1);
  glEnableClientState(GL_VERTEX_ARRAY);
  assert(finiteFloats(scratch.lines.data(), 3, scratch.lineVertices));
  glVertexPointer(3, GL_FLOAT, 0, scratch.lines.data());
  glDrawArrays(GL_LINES, 0, scratch.lineVertices);
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace dravik
