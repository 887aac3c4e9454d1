// The reciprocal square root of the model's normalisations and the frame of one triangle, shared
// by mesh preparation and the per-frame update.
//
// The table gives one byte of mantissa per entry for f in [0.5, 2), 64 entries per octave; one
// Newton step follows. With an 8-bit table value every product of the step is exact in double
// precision, so evaluating it in double is as good as any wider evaluation.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "model/math.h"

namespace dravik {

struct InverseSqrtTable {
  uint8_t entries[128];
  InverseSqrtTable();
};

// Filled on first use.
const InverseSqrtTable& inverseSqrtTable();

inline float inlineInverseSqrt(const InverseSqrtTable& table, float x) {
  uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  const uint32_t e = (u >> 23) & 0xFFu;
  const uint32_t k = (u >> 17) & 0x7Fu;
  const uint32_t bits =
      (((380u - e) << 22) & 0xFF800000u) | (static_cast<uint32_t>(table.entries[k]) << 15);
  float y0f;
  std::memcpy(&y0f, &bits, sizeof y0f);
  const double y0 = y0f;
  return static_cast<float>(y0 * (3.0 - y0 * y0 * static_cast<double>(x)) * 0.5);
}

// 1/length for a squared length; a length that overflowed (absurd geometry) scales to 0 instead
// of to an infinity.
inline float inverseLength(const InverseSqrtTable& table, float lengthSquared) {
  return lengthSquared <= FLT_MAX ? inlineInverseSqrt(table, lengthSquared) : 0.0f;
}

inline Vec3 normalized(const InverseSqrtTable& table, const Vec3& v) {
  return v * inverseLength(table, dot(v, v));
}

struct FaceFrame {
  Vec3 normal, tangent, binormal;
};

// The unit normal, tangent and binormal of the triangle (p0, p1, p2) with texture coordinates
// (u, v) at its corners. The tangent and binormal are turned so that they follow the texture's
// own orientation; static models wind the other way, so their normal is negated (normalSign -1).
inline FaceFrame faceFrame(const InverseSqrtTable& table, const Vec3& p0, const Vec3& p1,
                           const Vec3& p2, float u0, float v0, float u1, float v1, float u2,
                           float v2, float normalSign) {
  const Vec3 e1 = p1 - p0, e2 = p0 - p2;
  const float du1 = u1 - u0, du2 = u0 - u2;
  const float dv1 = v0 - v1, dv2 = v2 - v0;
  Vec3 tangent = e1 * dv2 - e2 * dv1;
  Vec3 binormal = e2 * du1 - e1 * du2;
  if (dv2 * du1 - dv1 * du2 < 0) {
    tangent = tangent * -1.0f;
    binormal = binormal * -1.0f;
  }
  const Vec3 n = crossProduct(e1, e2);
  return {n * (inverseLength(table, dot(n, n)) * normalSign), normalized(table, tangent),
          normalized(table, binormal)};
}

}  // namespace dravik
