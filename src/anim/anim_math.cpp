#include "anim/anim_math.h"

#include <cmath>

namespace dravik {

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

inline float at(const Mat4& m, int row, int column) { return m.m[4 * column + row]; }

// Quaternion of a rotation near a half turn, where the trace formula loses its precision (or
// its radicand drops to zero): built from the largest diagonal element instead.
Quat quatFromDiagonal(const Mat4& m) {
  const float m00 = at(m, 0, 0), m11 = at(m, 1, 1), m22 = at(m, 2, 2);
  Quat q;
  if (m00 >= m11 && m00 >= m22) {
    const float s = 2.0f * std::sqrt(std::fmax(0.0f, 1.0f + m00 - m11 - m22));
    q = {0.25f * s, (at(m, 0, 1) + at(m, 1, 0)) / s, (at(m, 0, 2) + at(m, 2, 0)) / s,
         (at(m, 2, 1) - at(m, 1, 2)) / s};
  } else if (m11 >= m22) {
    const float s = 2.0f * std::sqrt(std::fmax(0.0f, 1.0f + m11 - m00 - m22));
    q = {(at(m, 0, 1) + at(m, 1, 0)) / s, 0.25f * s, (at(m, 1, 2) + at(m, 2, 1)) / s,
         (at(m, 0, 2) - at(m, 2, 0)) / s};
  } else {
    const float s = 2.0f * std::sqrt(std::fmax(0.0f, 1.0f + m22 - m00 - m11));
    q = {(at(m, 0, 2) + at(m, 2, 0)) / s, (at(m, 1, 2) + at(m, 2, 1)) / s, 0.25f * s,
         (at(m, 1, 0) - at(m, 0, 1)) / s};
  }
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!std::isfinite(length) || length == 0) return {0, 0, 0, 1};  // not a rotation at all
  // q and -q are the same orientation; w >= 0 keeps the turn at most a half turn.
  const float scale = (q.w < 0 ? -1.0f : 1.0f) / length;
  return {q.x * scale, q.y * scale, q.z * scale, q.w * scale};
}

}  // namespace

Mat4 eulerToMatrix(float yaw, float pitch, float roll) {
  const float cy = std::cos(yaw * kDegToRad), sy = std::sin(yaw * kDegToRad);
  const float cp = std::cos(pitch * kDegToRad), sp = std::sin(pitch * kDegToRad);
  const float cr = std::cos(roll * kDegToRad), sr = std::sin(roll * kDegToRad);
  Mat4 r;
  r.m[0] = cy * cp;
  r.m[1] = sy * cp;
  r.m[2] = -sp;
  r.m[4] = cy * sp * sr - sy * cr;
  r.m[5] = sy * sp * sr + cy * cr;
  r.m[6] = cp * sr;
  r.m[8] = cy * sp * cr + sy * sr;
  r.m[9] = sy * sp * cr - cy * sr;
  r.m[10] = cp * cr;
  return r;
}

Mat4 transposeRotation(const Mat4& m) {
  Mat4 t;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) t.m[4 * column + row] = at(m, column, row);
  return t;
}

Quat matrixToQuat(const Mat4& m) {
  const float radicand = at(m, 0, 0) + at(m, 1, 1) + at(m, 2, 2) + at(m, 3, 3);
  // Below this the rotation is within a few degrees of a half turn: the differences of the
  // off-diagonal elements vanish there, so they no longer tell the axis.
  if (!(radicand > 0.01f)) return quatFromDiagonal(m);
  const float s = std::sqrt(radicand);
  Quat q{(at(m, 2, 1) - at(m, 1, 2)) / (2 * s), (at(m, 0, 2) - at(m, 2, 0)) / (2 * s),
         (at(m, 1, 0) - at(m, 0, 1)) / (2 * s), s / 2};
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  q = {q.x / length, q.y / length, q.z / length, q.w / length};
  return q;
}

Mat4 interpolateRotation(const Mat4& r0, const Mat4& r1, float f) {
  const Quat q = matrixToQuat(multiply(r1, transposeRotation(r0)));
  // The angle 2·acos(w) of the quaternion, taken as 2·atan2(|xyz|, w): the same angle, but
  // acos of a float w loses small turns entirely (below about 0.05 degrees w rounds to 1), which
  // would make a slowly turning joint stand still and then jump at the next frame.
  const float sine = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  const float angle = 2.0f * std::atan2(sine, q.w);
  return multiply(axisAngleToMatrix({q.x, q.y, q.z}, angle * f), r0);
}

}  // namespace dravik
