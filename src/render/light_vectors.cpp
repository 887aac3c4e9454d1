#include "render/light_vectors.h"


#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "model/face_frame.h"
#include "model/inverse_sqrt_simd.h"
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


#if defined(__SSE2__)
// Four vertices at once. Every lane performs the operations of the one-at-a-time loops below in
// the same order, so the results are the same floats.

struct Lanes3 {
  __m128 x, y, z;
};

inline __m128 dot4(const Lanes3& a, const Lanes3& b) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

// All-ones in the lanes whose three values are finite ((x - x) + (y - y) + (z - z) == 0).
inline __m128 finite4(const Lanes3& v) {
  const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_sub_ps(v.x, v.x), _mm_sub_ps(v.y, v.y)),
                                _mm_sub_ps(v.z, v.z));
  return _mm_cmpeq_ps(sum, _mm_setzero_ps());
}

inline Lanes3 keep(const Lanes3& v, __m128 mask) {
  return {_mm_and_ps(v.x, mask), _mm_and_ps(v.y, mask), _mm_and_ps(v.z, mask)};
}

// unitOrZero of four vectors.
inline Lanes3 unitOrZero4(const InverseSqrtTable& table, const Lanes3& v) {
  const __m128 lengthSquared = dot4(v, v);
  const __m128 usable = _mm_and_ps(_mm_cmpgt_ps(lengthSquared, _mm_setzero_ps()),
                                   _mm_cmple_ps(lengthSquared, _mm_set1_ps(FLT_MAX)));
  const __m128 scale = _mm_and_ps(inverseSqrt4(table, lengthSquared), usable);
  Lanes3 out = {_mm_mul_ps(v.x, scale), _mm_mul_ps(v.y, scale), _mm_mul_ps(v.z, scale)};
  // A zeroed lane must read 0, not 0 x something non-finite.
  return keep(out, usable);
}

// Four vertices' position, normal, tangent and binormal in lanes.
struct Vertex4 {
  Lanes3 position, normal, tangent, binormal;
};

inline Vertex4 loadVertex4(const Vertex* v) {
  // Each vertex is 16 floats: u v px py | pz nx ny nz | tx ty tz bx | by bz - -.
  __m128 r0[4], r1[4], r2[4], r3[4];
  for (int i = 0; i < 4; ++i) {
    const float* f = &v[i].u;
    r0[i] = _mm_loadu_ps(f);
    r1[i] = _mm_loadu_ps(f + 4);
    r2[i] = _mm_loadu_ps(f + 8);
    r3[i] = _mm_loadu_ps(f + 12);
  }
  _MM_TRANSPOSE4_PS(r0[0], r0[1], r0[2], r0[3]);  // u, v, px, py
  _MM_TRANSPOSE4_PS(r1[0], r1[1], r1[2], r1[3]);  // pz, nx, ny, nz
  _MM_TRANSPOSE4_PS(r2[0], r2[1], r2[2], r2[3]);  // tx, ty, tz, bx
  _MM_TRANSPOSE4_PS(r3[0], r3[1], r3[2], r3[3]);  // by, bz, -, -
  return {{r0[2], r0[3], r1[0]}, {r1[1], r1[2], r1[3]}, {r2[0], r2[1], r2[2]},
          {r2[3], r3[0], r3[1]}};
}

// Four positions only.
inline Lanes3 loadPosition4(const Vertex* v) {
  __m128 r0[4];
  float z[4];
  for (int i = 0; i < 4; ++i) {
    r0[i] = _mm_loadu_ps(&v[i].u);
    z[i] = v[i].position.z;
  }
  _MM_TRANSPOSE4_PS(r0[0], r0[1], r0[2], r0[3]);
  return {r0[2], r0[3], _mm_loadu_ps(z)};
}

// Stores three lanes as four packed (x, y, z) triples: x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3.
inline void storeTriples(float* out, const Lanes3& v) {
  const __m128 xyLow = _mm_unpacklo_ps(v.x, v.y);   // x0 y0 x1 y1
  const __m128 xyHigh = _mm_unpackhi_ps(v.x, v.y);  // x2 y2 x3 y3
  const __m128 z0x1 = _mm_shuffle_ps(v.z, v.x, _MM_SHUFFLE(1, 1, 0, 0));  // z0 z0 x1 x1
  const __m128 y1z1 = _mm_shuffle_ps(v.y, v.z, _MM_SHUFFLE(1, 1, 1, 1));  // y1 y1 z1 z1
  const __m128 z2x3 = _mm_shuffle_ps(v.z, v.x, _MM_SHUFFLE(3, 3, 2, 2));  // z2 z2 x3 x3
  const __m128 y3z3 = _mm_shuffle_ps(v.y, v.z, _MM_SHUFFLE(3, 3, 3, 3));  // y3 y3 z3 z3
  _mm_storeu_ps(out, _mm_shuffle_ps(xyLow, z0x1, _MM_SHUFFLE(2, 0, 1, 0)));
  _mm_storeu_ps(out + 4, _mm_shuffle_ps(y1z1, xyHigh, _MM_SHUFFLE(1, 0, 2, 0)));
  _mm_storeu_ps(out + 8, _mm_shuffle_ps(z2x3, y3z3, _MM_SHUFFLE(2, 0, 2, 0)));
}

inline Lanes3 splat(const Vec3& v) {
  return {_mm_set1_ps(v.x), _mm_set1_ps(v.y), _mm_set1_ps(v.z)};
}
inline Lanes3 sub(const Lanes3& a, const Lanes3& b) {
  return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
}
#endif

}  // namespace

namespace {

// What a light needs per vertex: the tangent-space light and half-angle vectors and, for a
// light that projects a picture, each vertex's colour with its sharpness and the direction to it
// in the light's frame. One pass over the vertices fills whichever is asked for.
struct TangentVectorsOut {
  float* tangentLight;
  float* tangentHalfAngle;
};
struct CubeDataOut {
  Vec3 axes[3];
  float colour[3];
  float nearRadius, farRadius;
  float* vertexColor;
  float* cubeTexCoord;
};

inline void tangentVectors1(const InverseSqrtTable& table, const Vertex& v, const Vec3& light,
                            const Vec3& viewer, const TangentVectorsOut& out, size_t i) {
  const Vec3 l = light - v.position;
  const Vec3 e = viewer - v.position;
  Vec3 lt = {dot(l, v.tangent), dot(l, v.binormal), dot(l, v.normal)};
  const Vec3 et = {dot(e, v.tangent), dot(e, v.binormal), dot(e, v.normal)};
  if (!finitePoint(lt)) lt = {};
  const Vec3 h = (unitOrZero(table, lt) + unitOrZero(table, et)) * 3.0f;
  store(out.tangentLight + 3 * i, lt);
  store(out.tangentHalfAngle + 3 * i, h);
}

inline void cubeData1(const Vertex& v, const Vec3& light, const CubeDataOut& out, size_t i) {
  const Vec3 d = v.position - light;
  store(out.cubeTexCoord + 3 * i, {dot(d, out.axes[0]), dot(d, out.axes[1]), dot(d, out.axes[2])});
  // A correctly rounded root, so that a vertex exactly at a radius is on the right side of it;
  // NaN (a non-finite position) counts as beyond the far radius.
  const float distance = std::sqrt(dot(d, d));
  float* c = out.vertexColor + 4 * i;
  c[0] = out.colour[0];
  c[1] = out.colour[1];
  c[2] = out.colour[2];
  c[3] = cubeLightSharpness(distance, out.nearRadius, out.farRadius);
}

#if defined(__SSE2__)
inline void tangentVectors4(const InverseSqrtTable& table, const Vertex4& v, const Lanes3& light,
                            const Lanes3& viewer, const TangentVectorsOut& out, size_t i) {
  const Lanes3 l = sub(light, v.position);
  const Lanes3 e = sub(viewer, v.position);
  Lanes3 lt = {dot4(l, v.tangent), dot4(l, v.binormal), dot4(l, v.normal)};
  const Lanes3 et = {dot4(e, v.tangent), dot4(e, v.binormal), dot4(e, v.normal)};
  lt = keep(lt, finite4(lt));
  const Lanes3 ul = unitOrZero4(table, lt), ue = unitOrZero4(table, et);
  const __m128 three = _mm_set1_ps(3.0f);
  Lanes3 h = {_mm_mul_ps(_mm_add_ps(ul.x, ue.x), three), _mm_mul_ps(_mm_add_ps(ul.y, ue.y), three),
              _mm_mul_ps(_mm_add_ps(ul.z, ue.z), three)};
  h = keep(h, finite4(h));
  storeTriples(out.tangentLight + 3 * i, lt);
  storeTriples(out.tangentHalfAngle + 3 * i, h);
}

inline void cubeData4(const Lanes3& position, const Lanes3& light, const CubeDataOut& out,
                      size_t i) {
  const Lanes3 d = sub(position, light);
  const Lanes3 direction = {dot4(d, splat(out.axes[0])), dot4(d, splat(out.axes[1])),
                            dot4(d, splat(out.axes[2]))};
  storeTriples(out.cubeTexCoord + 3 * i, keep(direction, finite4(direction)));
  const __m128 distance = _mm_sqrt_ps(dot4(d, d));
  // cubeLightSharpness, lane by lane.
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 nearRadius = _mm_set1_ps(out.nearRadius);
  __m128 a = _mm_sub_ps(one, _mm_div_ps(_mm_sub_ps(distance, nearRadius),
                                        _mm_set1_ps(out.farRadius - out.nearRadius)));
  a = _mm_and_ps(_mm_min_ps(a, one), _mm_cmpgt_ps(a, _mm_setzero_ps()));
  const __m128 inside = _mm_cmplt_ps(distance, nearRadius);
  a = _mm_or_ps(_mm_and_ps(inside, one), _mm_andnot_ps(inside, a));
  a = _mm_and_ps(a, _mm_cmplt_ps(distance, _mm_set1_ps(out.farRadius)));
  alignas(16) float sharpness[4];
  _mm_store_ps(sharpness, a);
  for (int k = 0; k < 4; ++k)
    _mm_storeu_ps(out.vertexColor + 4 * (i + k),
                  _mm_setr_ps(out.colour[0], out.colour[1], out.colour[2], sharpness[k]));
}
#endif

// Fills `vectors` and/or `cube` (either may be null) for every render vertex.
void perVertexLightData(const PosedMesh& mesh, const Vec3& light, const Vec3& viewer,
                        const TangentVectorsOut* vectors, const CubeDataOut* cube) {
  const InverseSqrtTable& table = inverseSqrtTable();
  const int count = mesh.mesh.renderVertexCount;
  assert(count <= static_cast<int>(mesh.vertices.size()));
  const Vertex* vertices = mesh.vertices.data();
  int i = 0;
#if defined(__SSE2__)
  const Lanes3 light4 = splat(light), viewer4 = splat(viewer);
  for (; i + 4 <= count; i += 4) {
    if (vectors) {
      const Vertex4 v = loadVertex4(vertices + i);
      tangentVectors4(table, v, light4, viewer4, *vectors, i);
      if (cube) cubeData4(v.position, light4, *cube, i);
    } else if (cube) {
      cubeData4(loadPosition4(vertices + i), light4, *cube, i);
    }
  }
#endif
  for (; i < count; ++i) {
    if (vectors) tangentVectors1(table, vertices[i], light, viewer, *vectors, i);
    if (cube) cubeData1(vertices[i], light, *cube, i);
  }
}

CubeDataOut cubeOut(const Vec3 axes[3], const float colour[3], float nearRadius,
                    float farRadius, float* vertexColor, float* cubeTexCoord) {
  return {{axes[0], axes[1], axes[2]},
          {colour[0], colour[1], colour[2]},
          nearRadius,
          farRadius,
          vertexColor,
          cubeTexCoord};
}

}  // namespace

void tangentSpaceLightVectors(const PosedMesh& mesh, const Vec3& light, const Vec3& viewer,
                              float* tangentLight, float* tangentHalfAngle) {
  const TangentVectorsOut vectors{tangentLight, tangentHalfAngle};
  perVertexLightData(mesh, light, viewer, &vectors, nullptr);
}

void cubeLightVertexData(const PosedMesh& mesh, const Vec3& light, const Vec3 axes[3],
                         const float colour[3], float nearRadius, float farRadius,
                         float* vertexColor, float* cubeTexCoord) {
  const CubeDataOut cube = cubeOut(axes, colour, nearRadius, farRadius, vertexColor, cubeTexCoord);
  perVertexLightData(mesh, light, light, nullptr, &cube);
}

void cubeLightVectors(const PosedMesh& mesh, const Vec3& light, const Vec3& viewer,
                      const Vec3 axes[3], const float colour[3], float nearRadius,
                      float farRadius, float* vertexColor, float* cubeTexCoord, float* tangentLight,
                      float* tangentHalfAngle) {
  const TangentVectorsOut vectors{tangentLight, tangentHalfAngle};
  const CubeDataOut cube = cubeOut(axes, colour, nearRadius, farRadius, vertexColor, cubeTexCoord);
  perVertexLightData(mesh, light, viewer, &vectors, &cube);
}

// The triangles that have face planes: all of them once the mesh has been updated.
int planedTriangles(const PosedMesh& mesh) {
  return std::min(mesh.triangleCount(), static_cast<int>(mesh.facePlanes.size()));
}

#if defined(__SSE2__)
namespace {

// dot(light - point, normal) of four face planes, in the scalar loop's order of operations.
inline __m128 lightSide4(const FacePlane* planes, const Lanes3& light) {
  // A plane is six floats: nx ny nz px py pz. Rows of (nx ny nz px) and of (nz px py pz),
  // transposed, give every coordinate in lanes.
  static_assert(sizeof(FacePlane) == 6 * sizeof(float));
  __m128 front[4], back[4];
  for (int i = 0; i < 4; ++i) {
    const float* f = &planes[i].normal.x;
    front[i] = _mm_loadu_ps(f);
    back[i] = _mm_loadu_ps(f + 2);
  }
  _MM_TRANSPOSE4_PS(front[0], front[1], front[2], front[3]);  // nx, ny, nz, px
  _MM_TRANSPOSE4_PS(back[0], back[1], back[2], back[3]);      // nz, px, py, pz
  const Lanes3 normal = {front[0], front[1], front[2]};
  const Lanes3 point = {back[1], back[2], back[3]};
  return dot4(sub(light, point), normal);
}

}  // namespace
#endif

namespace {

// The render indices of the triangles on one side of the light: facing it (keepFacing) or
// not. The two lists of a light split the mesh's triangles between them; a triangle without a
// face plane faces no light.
template <bool keepFacing>
int sideIndices(const PosedMesh& mesh, const Vec3& light, uint32_t* out) {
  const FacePlane* planes = mesh.facePlanes.data();
  const int* indices = mesh.mesh.renderIndices.data();
  uint32_t* start = out;
  const int count = planedTriangles(mesh);
  int t = 0;
#if defined(__SSE2__)
  const Lanes3 light4 = splat(light);
  for (; t + 4 <= count; t += 4) {
    const int facing =
        _mm_movemask_ps(_mm_cmpge_ps(lightSide4(planes + t, light4), _mm_setzero_ps()));
    const int kept = keepFacing ? facing : ~facing;
    for (int k = 0; k < 4; ++k) {
      const int* corners = indices + 3 * (t + k);
      out[0] = static_cast<uint32_t>(corners[0]);
      out[1] = static_cast<uint32_t>(corners[1]);
      out[2] = static_cast<uint32_t>(corners[2]);
      out += 3 * ((kept >> k) & 1);
    }
  }
#endif
  for (; t < count; ++t) {
    const FacePlane& plane = planes[t];
    // Written unconditionally, kept only on the wanted side: no branch to mispredict.
    out[0] = static_cast<uint32_t>(indices[3 * t]);
    out[1] = static_cast<uint32_t>(indices[3 * t + 1]);
    out[2] = static_cast<uint32_t>(indices[3 * t + 2]);
    const bool facing = dot(plane.normal, light - plane.point) >= 0.0f;
    out += facing == keepFacing ? 3 : 0;
  }
  if (!keepFacing)
    for (const int total = mesh.triangleCount(); t < total; ++t) {
      out[0] = static_cast<uint32_t>(indices[3 * t]);
      out[1] = static_cast<uint32_t>(indices[3 * t + 1]);
      out[2] = static_cast<uint32_t>(indices[3 * t + 2]);
      out += 3;
    }
  return static_cast<int>(out - start);
}

}  // namespace

int lightFacingIndices(const PosedMesh& mesh, const Vec3& light, uint32_t* out) {
  return sideIndices<true>(mesh, light, out);
}

int lightAwayIndices(const PosedMesh& mesh, const Vec3& light, uint32_t* out) {
  return sideIndices<false>(mesh, light, out);
}

void markFacingTriangles(const PosedMesh& mesh, const Vec3& light, uint8_t* facesLight) {
  const FacePlane* planes = mesh.facePlanes.data();
  const int count = planedTriangles(mesh);
  int t = 0;
#if defined(__SSE2__)
  const Lanes3 light4 = splat(light);
  const __m128i one = _mm_set1_epi32(1);
  for (; t + 4 <= count; t += 4) {
    const __m128 lit = _mm_cmpgt_ps(lightSide4(planes + t, light4), _mm_setzero_ps());
    const __m128i flags32 = _mm_and_si128(_mm_castps_si128(lit), one);
    const __m128i flags16 = _mm_packs_epi32(flags32, flags32);
    const int flags8 = _mm_cvtsi128_si32(_mm_packus_epi16(flags16, flags16));
    std::memcpy(facesLight + t, &flags8, 4);
  }
#endif
  for (; t < count; ++t) {
    const FacePlane& plane = planes[t];
    facesLight[t] = dot(light - plane.point, plane.normal) > 0.0f ? 1 : 0;
  }
  std::fill(facesLight + count, facesLight + std::max(count, mesh.triangleCount()), uint8_t{0});
}

int markSilhouetteEdges(const Mesh& mesh, const uint8_t* facesLight, uint8_t* flags) {
  const EdgeFaces* edges = mesh.edgeFaces.data();
  const int count = std::min(mesh.edgeCount(), static_cast<int>(mesh.edgeFaces.size()));
  int flagged = 0;
  for (int e = 0; e < count; ++e) {
    const EdgeFaces& edge = edges[e];
    const uint8_t f0 = facesLight[edge.triangle0];
    // An open edge compares with an unlit side: flagged exactly when its triangle is lit.
    const uint8_t f1 = edge.triangle1 >= 0 ? facesLight[edge.triangle1] : 0;
    const uint8_t flag = f0 != f1 ? 1 : 0;
    flags[e] = flag;
    flagged += flag;
  }
  std::fill(flags + count, flags + mesh.edgeCount(), uint8_t{0});
  return flagged;
}

}  // namespace dravik
