// Pieces the point-light and cube-map light passes share: the texture-unit helpers, the draws of
// one mesh from its own vertex array and the scratch buffers, the light-vector and facing-list
// preparation, the specular parts and the clean-up of the bump paths, and the immediate-mode
// triangles of the per-vertex draws. Only the two passes include this.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/model.h"
#include "render/finite_check.h"
#include "render/gl_caps.h"
#include "render/gl_resources.h"
#include "render/light_programs.h"
#include "render/point_light.h"
#include "render/texture_combine.h"

namespace dravik {

struct Light;

namespace lightpass {

struct Units {
  const GlCaps& caps;
  void active(int unit) const { caps.glActiveTextureARB(GL_TEXTURE0_ARB + unit); }
  void client(int unit) const { caps.glClientActiveTextureARB(GL_TEXTURE0_ARB + unit); }
};

inline bool hasNormalMap(const Mesh& mesh) { return mesh.hasHeight || mesh.hasLocalNormals; }

// What one draw of a mesh needs.
struct MeshDraw {
  const Mesh& mesh;
  const PosedMesh& posed;        // the mesh as drawn at its pose; base is its vertices
  const MeshTextures& textures;  // the mesh's texture names
  const Vertex* base;
  int vertexCount;  // V
  int triangleCount;
  const PointLightScratch& scratch;

  // Each is handed to the GL as a texture-coordinate array.
  const float* tangentLight(int light) const {
    const float* v = scratch.tangentLight.data() + 3 * static_cast<size_t>(light) * vertexCount;
    assert(finiteFloats(v, 3, vertexCount));
    return v;
  }
  const float* tangentHalfAngle(int light) const {
    const float* v = scratch.tangentHalfAngle.data() + 3 * static_cast<size_t>(light) * vertexCount;
    assert(finiteFloats(v, 3, vertexCount));
    return v;
  }
  void positions() const {
    glEnableClientState(GL_VERTEX_ARRAY);
    assert(finiteFloats(&base->position.x, 3, vertexCount, sizeof(Vertex)));
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &base->position);
  }
  void textureCoordinates() const {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    assert(finiteFloats(&base->u, 2, vertexCount, sizeof(Vertex)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &base->u);
  }
  static void vectors(const float* perVertex) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, perVertex);
  }
  void all() const {
    glDrawElements(GL_TRIANGLES, 3 * triangleCount, GL_UNSIGNED_INT, mesh.renderIndices.data());
  }
  // The facing list of the light when shadows are off, else every triangle (the stencil masks
  // the ones turned away).
  void facingOrAll(bool shadows, int light) const {
    if (shadows) return all();
    const int count = scratch.facingCounts[light];
    if (count > 0)
      glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                     scratch.facingIndices.data() + 3 * static_cast<size_t>(light) * triangleCount);
  }
};

// Fills the tangent-space light and half-angle vectors of every light (the buffers must already
// hold 3 V lightCount floats), then the facing lists as below.
bool prepareLightVectors(const Model& model, const PosedMesh& mesh, bool shadows,
                         const Vec3* lightPositions, int lightCount, const Vec3& viewer,
                         const GlCaps& caps, PointLightScratch& scratch);
// When a highlight will be drawn with shadows off, the light-facing index lists of every light.
// Returns false, after logging, when they cannot be had.
bool prepareFacingLists(const Model& model, const PosedMesh& mesh, bool shadows,
                        const Vec3* lightPositions, int lightCount, const GlCaps& caps,
                        PointLightScratch& scratch);

// Grows tangentLight and tangentHalfAngle (and `alongside` when given) to n floats each; logs
// `failure` and returns false when they cannot be had.
bool growLightVectors(PointLightScratch& scratch, size_t n, std::vector<float>* alongside,
                      const char* failure);

// Leaves no client array pointing into the mesh or the scratch buffers.
void disableArrays(const Units& units, int unitCount);
// Unit 0: the normal map dotted with the normalisation cube map of unit 1.
void dot3WithUnit1(const Units& units, unsigned normalTexture);
// Makes `unit` active with 2D off and `cubeMap` bound and enabled.
void bindCubeMap(const Units& units, int unit, unsigned cubeMap);

// The sharpened highlight on four units, and the clean-up after the bump paths of three or more
// units.
void threeUnitSpecular(const Units& units, const MeshDraw& draw, bool shadows,
                       const Light* lights, int lightCount, unsigned cubeMap);
void threeUnitCleanUp(const Units& units);
// Whether the specular part of the two-unit path can run.
bool twoUnitSpecularAvailable(const GlCaps& caps);
// The highlight of one light on two units, through destination alpha.
void twoUnitSpecular(const Units& units, const MeshDraw& draw, bool shadows, const Light& light,
                     int j, unsigned cubeMap);
// The two-unit base state, and the state after all lights.
void twoUnitBegin(const Units& units);
void twoUnitEnd(const Units& units);
// Writes N.L of light j into destination alpha (two units).
void twoUnitNDotLToAlpha(const Units& units, const MeshDraw& draw, int j, unsigned cubeMap);

// What the shader path draws for one light besides the mesh's maps.
struct ShaderLightInput {
  const LightProgram& program;
  const Light& light;
  Vec3 position;                        // in the model's space, for the facing lists
  bool specularOn;                      // the model's highlights are on
  // A cube-map light's per-vertex colours and directions and its pictures; none for a point
  // light.
  const float* vertexColor = nullptr;
  const float* cubeTexCoord = nullptr;
  unsigned sharpPicture = 0, blurredPicture = 0;
};
// Whether the shader path lights this mesh with these capabilities.
bool shaderPathRuns(const GlCaps& caps, const LightPrograms* programs);
// Light j's whole contribution in one additive pass of its program (tangentLight and
// tangentHalfAngle of light j filled); the facing lists it needs are made here.
void shaderLightPass(const Units& units, const MeshDraw& draw, bool shadows, int j,
                     const ShaderLightInput& input, unsigned normalisationCubeMap,
                     PointLightScratch& scratch);

// Every triangle in immediate mode with its normals, texture coordinates (per corner for a
// static model) and positions.
void immediateTriangles(const Model& model, const PosedMesh& mesh);

}  // namespace lightpass
}  // namespace dravik
