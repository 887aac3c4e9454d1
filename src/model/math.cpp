#include "model/math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace dravik {

namespace {

// One byte of mantissa per entry for f in [0.5, 2), 64 entries per octave.
uint8_t inverseSqrtTable[128];
bool inverseSqrtTableReady = false;

uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

float bitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

}  // namespace

void initInverseSqrtTable() {
  for (uint32_t i = 0; i < 128; ++i) {
    float f = bitsFloat((0x1F80u | i) << 17);
    float r = static_cast<float>(1.0 / std::sqrt(static_cast<double>(f)));
    inverseSqrtTable[i] = static_cast<uint8_t>(((floatBits(r) + 0x2000u) >> 15) & 0xFFu);
  }
  // 1/sqrt(1) rounds up to the next octave; keep it just below instead.
  inverseSqrtTable[64] = 0xFF;
  inverseSqrtTableReady = true;
}

float fastInverseSqrt(float x) {
  if (!inverseSqrtTableReady) initInverseSqrtTable();
  uint32_t u = floatBits(x);
  uint32_t e = (u >> 23) & 0xFFu;
  uint32_t k = (u >> 17) & 0x7Fu;
  float y0 = bitsFloat((((380u - e) << 22) & 0xFF800000u) |
                       (static_cast<uint32_t>(inverseSqrtTable[k]) << 15));
  // One Newton step, evaluated wider than float.
  long double y = y0;
  return static_cast<float>(y * (3.0L - y * y * static_cast<long double>(x)) * 0.5L);
}

AxisAngle quatToAxisAngle(const Quat& q) {
  float w = q.w;
  if (w > 1.0f) w = 1.0f;
  if (w < -1.0f) w = -1.0f;
  return {{q.x, q.y, q.z}, 2.0f * std::acos(w)};
}

Mat4 axisAngleToMatrix(const Vec3& axis, float angle) {
  return rotation(angle * 57.295776f, axis.x, axis.y, axis.z);
}

Mat4 quatToMatrix(const Quat& q) {
  AxisAngle aa = quatToAxisAngle(q);
  return axisAngleToMatrix(aa.axis, aa.angle);
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 p;
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      p.m[col * 4 + row] = a.m[row] * b.m[col * 4] + a.m[4 + row] * b.m[col * 4 + 1] +
                           a.m[8 + row] * b.m[col * 4 + 2] + a.m[12 + row] * b.m[col * 4 + 3];
    }
  }
  return p;
}

Mat4 translation(float x, float y, float z) {
  Mat4 t;
  t.m[12] = x;
  t.m[13] = y;
  t.m[14] = z;
  return t;
}

// Builds the matrix the way the GL's rotation does: single-axis rotations are written directly,
// any other axis is normalised in float, and an axis shorter than 1e-4 leaves the identity.
Mat4 rotation(float degrees, float x, float y, float z) {
  Mat4 r;
  if (degrees == 0.0f) return r;
  const double radians = static_cast<double>(degrees) * M_PI / 180.0;
  const float s = std::sin(static_cast<float>(radians));
  const float c = std::cos(static_cast<float>(radians));
  auto at = [&r](int row, int col) -> float& { return r.m[col * 4 + row]; };

  if (x == 0.0f && y == 0.0f && z != 0.0f) {
    at(0, 0) = c;
    at(1, 1) = c;
    at(0, 1) = z < 0.0f ? s : -s;
    at(1, 0) = z < 0.0f ? -s : s;
    return r;
  }
  if (x == 0.0f && y != 0.0f && z == 0.0f) {
    at(0, 0) = c;
    at(2, 2) = c;
    at(0, 2) = y < 0.0f ? -s : s;
    at(2, 0) = y < 0.0f ? s : -s;
    return r;
  }
  if (x != 0.0f && y == 0.0f && z == 0.0f) {
    at(1, 1) = c;
    at(2, 2) = c;
    at(1, 2) = x < 0.0f ? s : -s;
    at(2, 1) = x < 0.0f ? -s : s;
    return r;
  }

  const float mag = std::sqrt(x * x + y * y + z * z);
  if (!(mag > 1.0e-4f)) return r;
  x /= mag;
  y /= mag;
  z /= mag;
  const float xx = x * x, yy = y * y, zz = z * z;
  const float xy = x * y, yz = y * z, zx = z * x;
  const float xs = x * s, ys = y * s, zs = z * s;
  const float oneC = 1.0f - c;
  at(0, 0) = (oneC * xx) + c;
  at(0, 1) = (oneC * xy) - zs;
  at(0, 2) = (oneC * zx) + ys;
  at(1, 0) = (oneC * xy) + zs;
  at(1, 1) = (oneC * yy) + c;
  at(1, 2) = (oneC * yz) - xs;
  at(2, 0) = (oneC * zx) - ys;
  at(2, 1) = (oneC * yz) + xs;
  at(2, 2) = (oneC * zz) + c;
  return r;
}

}  // namespace dravik
