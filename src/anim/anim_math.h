// Rotation helpers of posing: Euler angles, matrix-to-quaternion, shortest-arc interpolation.
//
// Computed directly, not through the GL's matrix stack, so posing runs without a context; the
// results equal the matrices the GL's rotation operation builds (checked by a GL test).
// Mat4 is column-major: element (row r, column c) is m[4c + r].
#pragma once

#include "model/math.h"

namespace dravik {

// Rz(yaw) · Ry(pitch) · Rx(roll), angles in degrees, zero translation.
Mat4 eulerToMatrix(float yaw, float pitch, float roll);

// The upper-left 3x3 transposed; zero translation, last row 0, 0, 0, 1.
Mat4 transposeRotation(const Mat4& m);

// The orientation of the rotation part of m, with w >= 0 (the shorter way round).
Quat matrixToQuat(const Mat4& m);

// From r0 towards r1 along the shortest arc: r0 at f = 0, r1 at f = 1.
Mat4 interpolateRotation(const Mat4& r0, const Mat4& r1, float f);

inline Vec3 cross(const Vec3& a, const Vec3& b) { return crossProduct(a, b); }

}  // namespace dravik
