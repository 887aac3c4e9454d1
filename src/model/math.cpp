/*
 * Converts quaternions and axis-angle pairs to column-major matrices, multiplies matrices, and
 * keeps the lookup table behind the fast inverse square root. A quaternion passes through
 * quatToAxisAngle and axisAngleToMatrix into rotation, which does the trigonometry. The matrix
 * builders start from Mat4's identity default and write just the elements that differ.
 */
#include "model/math.h"

#include "model/face_frame.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace dravik {

InverseSqrtTable::InverseSqrtTable() {
  for (uint32_t i = 0; i < 128; ++i) {
    // Bit 6 of i lands in the exponent's lowest bit, so entries 0-63 sample [0.5, 1) and 64-127
    // sample [1, 2).
    const uint32_t fBits = (0x1F80u | i) << 17;
    float f;
    std::memcpy(&f, &fBits, sizeof f);
    const float r = static_cast<float>(1.0 / std::sqrt(static_cast<double>(f)));
    uint32_t rBits;
    std::memcpy(&rBits, &r, sizeof rBits);
    // Keeps the top eight mantissa bits and drops the exponent: i = 0 gives f = 0.5, r = 1.41421,
    // entry 0x6A.
    entries[i] = static_cast<uint8_t>(((rBits + 0x2000u) >> 15) & 0xFFu);
  }
  entries[64] = 0xFF;  // f = 1.0 would round up into the next octave
}

const InverseSqrtTable& inverseSqrtTable() {
  static const InverseSqrtTable table;
  return table;
}

void initInverseSqrtTable() { (void)inverseSqrtTable(); }

float fastInverseSqrt(float x) { return inlineInverseSqrt(inverseSqrtTable(), x); }

AxisAngle quatToAxisAngle(const Quat& q) {
  float w = q.w;
  // Rounding can push w just past 1, where acos would return NaN.
  if (w > 1.0f) w = 1.0f;
  if (w < -1.0f) w = -1.0f;
  return {{q.x, q.y, q.z}, 2.0f * std::acos(w)};
}

Mat4 axisAngleToMatrix(const Vec3& axis, float angle) {
  // rotation takes degrees, so the radians are converted here.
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

  // Only the sign of z counts here, not its length: (0, 0, -2) turns by the opposite angle.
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
  // Written negated so that a NaN length also returns the identity.
  if (!(mag > 1.0e-4f)) return r;
  x /= mag;
  y /= mag;
  z /= mag;
  const float xx = x * x, yy = y * y, zz = z * z;
  const float xy = x * y, yz = y * z, zx = z * x;
  const float xs = x * s, ys = y * s, zs = z * s;
  const float oneC = 1.0f - c;
  // For 120 degrees about (1, 1, 1), c = -0.5 and oneC * xx = 0.5, so this is 0 and at(1, 0) is 1:
  // X turns into Y.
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
