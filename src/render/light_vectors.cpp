#include "render/light_vectors.h"

#include <cassert>
#include <cmath>

#include "model/face_frame.h"
#include "model/model.h"

namespace dravik {

namespace {

// v / |v| through the table-driven reciprocal square root; zero for a zero or non-finite v.
inline Vec3 unitOrZero(const InverseSqrtTable& table, const Vec3& v) {
  const float lengthSquared = dot(v, v);
  // Also false for NaN; an overflowed length is not <= FLT_MAX.
  if (!(lengthSquared > 0.0f && lengthSquared <= FLT_MAX)) return {};
  return v * inlineInverseSqrt(table, lengthSquared);
}

inline void store(float* out, const Vec3& v) {
  const bool finite = finitePoint(v);
  out[0] = finite ? v.x : 0.0f;
  out[1] = finite ? v.y : 0.0f;
  out[2] = finite ? v.z : 0.0f;
}

}  // namespace

void tangentSpaceLightVectors(const Mesh& mesh, const Vec3& light, const Vec3& viewer,
                              float* tslight, float* halight) {
  const InverseSqrtTable& table = inverseSqrtTable();
  const int count = mesh.renderVertexCount;
  assert(count <= static_cast<int>(mesh.vertices.size()));
  const Vertex* vertices = mesh.vertices.data();
  for (int i = 0; i < count; ++i) {
    const Vertex& v = vertices[i];
    const Vec3 l = light - v.position;
    const Vec3 e = viewer - v.position;
    Vec3 lt = {dot(l, v.tangent), dot(l, v.binormal), dot(l, v.normal)};
    const Vec3 et = {dot(e, v.tangent), dot(e, v.binormal), dot(e, v.normal)};
    if (!finitePoint(lt)) lt = {};
    const Vec3 h = (unitOrZero(table, lt) + unitOrZero(table, et)) * 3.0f;
    store(tslight + 3 * static_cast<size_t>(i), lt);
    store(halight + 3 * static_cast<size_t>(i), h);
  }
}

void cubeLightVertexData(const Mesh& mesh, const Vec3& light, const Vec3 axes[3],
                         const float colour[3], float nearRadius, float farRadius,
                         float* vertexColor, float* cubeTexCoord) {
  const int count = mesh.renderVertexCount;
  assert(count <= static_cast<int>(mesh.vertices.size()));
  const Vertex* vertices = mesh.vertices.data();
  const Vec3 o0 = axes[0], o1 = axes[1], o2 = axes[2];
  const float r = colour[0], g = colour[1], b = colour[2];
  for (int i = 0; i < count; ++i) {
    const Vec3 d = vertices[i].position - light;
    store(cubeTexCoord + 3 * static_cast<size_t>(i), {dot(d, o0), dot(d, o1), dot(d, o2)});
    // A correctly rounded root, so that a vertex exactly at a radius is on the right side of
    // it; NaN (a non-finite position) counts as beyond the far radius.
    const float distance = std::sqrt(dot(d, d));
    float* c = vertexColor + 4 * static_cast<size_t>(i);
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = cubeLightSharpness(distance, nearRadius, farRadius);
  }
}

int lightFacingIndices(const Mesh& mesh, const Vec3& light, uint32_t* out) {
  const Vertex* vertices = mesh.vertices.data();
  const int* indices = mesh.renderIndices.data();
  const Triangle* triangles = mesh.triangles.data();
  uint32_t* start = out;
  for (int t = 0; t < mesh.triangleCount; ++t) {
    const Triangle& tri = triangles[t];
    const Vec3 toLight = light - vertices[tri.corner[0]].position;
    // Written unconditionally, kept only when facing: no branch to mispredict.
    out[0] = static_cast<uint32_t>(indices[3 * t]);
    out[1] = static_cast<uint32_t>(indices[3 * t + 1]);
    out[2] = static_cast<uint32_t>(indices[3 * t + 2]);
    out += dot(tri.normal, toLight) >= 0.0f ? 3 : 0;
  }
  return static_cast<int>(out - start);
}

void markFacingTriangles(const Mesh& mesh, const Vec3& light, uint8_t* facesLight) {
  const Vertex* vertices = mesh.vertices.data();
  const Triangle* triangles = mesh.triangles.data();
  for (int t = 0; t < mesh.triangleCount; ++t) {
    const Triangle& tri = triangles[t];
    facesLight[t] = dot(light - vertices[tri.corner[0]].position, tri.normal) > 0.0f ? 1 : 0;
  }
}

int markSilhouetteEdges(const Mesh& mesh, const uint8_t* facesLight, uint8_t* flags) {
  const Edge* edges = mesh.edges.data();
  const int count = mesh.edgeCount();
  int flagged = 0;
  for (int e = 0; e < count; ++e) {
    const Edge& edge = edges[e];
    const uint8_t f0 = facesLight[edge.triangle0];
    // An open edge compares with an unlit side: flagged exactly when its triangle is lit.
    const uint8_t f1 = edge.triangle1 >= 0 ? facesLight[edge.triangle1] : 0;
    const uint8_t flag = f0 != f1 ? 1 : 0;
    flags[e] = flag;
    flagged += flag;
  }
  return flagged;
}

}  // namespace dravik
