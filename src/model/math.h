// Value types and the rotation math shared by the model, animation and renderer.
//
// Mat4 is column-major, as the GL loads it; in a product M·N the matrix N applies first.
// Rotations are right-handed, angles in degrees, equal to what the GL's rotation operation builds.
#pragma once

namespace dravik {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

struct Quat {
  float x = 0, y = 0, z = 0, w = 0;
};

struct Mat4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }
  static Mat4 identity() { return Mat4{}; }
};

// Axis (not normalised) and angle in radians of a quaternion.
struct AxisAngle {
  Vec3 axis;
  float angle = 0;
};

// Fills the 128-entry table of fastInverseSqrt. Called once before any model is loaded; the
// first call of fastInverseSqrt fills it too.
void initInverseSqrtTable();

// Table-driven 1/sqrt(x) with one Newton step: within 0.01 % for positive x.
float fastInverseSqrt(float x);

AxisAngle quatToAxisAngle(const Quat& q);
// The rotation the GL's rotation operation builds for the angle (radians) about the axis;
// a zero axis gives the identity.
Mat4 axisAngleToMatrix(const Vec3& axis, float angle);
Mat4 quatToMatrix(const Quat& q);

// Column-major product a·b (b applies first).
Mat4 multiply(const Mat4& a, const Mat4& b);
Mat4 translation(float x, float y, float z);
// Rotation by `degrees` about the axis (x, y, z), as glRotatef builds it.
Mat4 rotation(float degrees, float x, float y, float z);

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 crossProduct(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace dravik
