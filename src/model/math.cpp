// PLACEHOLDER: replaced by its owner.
#include "model/math.h"
namespace dravik {
void initInverseSqrtTable() {}
float fastInverseSqrt(float x) { return 0; }
AxisAngle quatToAxisAngle(const Quat& q) { return {}; }
Mat4 axisAngleToMatrix(const Vec3& axis, float angle) { return {}; }
Mat4 quatToMatrix(const Quat& q) { return {}; }
Mat4 multiply(const Mat4& a, const Mat4& b) { return {}; }
Mat4 translation(float x, float y, float z) { return {}; }
Mat4 rotation(float degrees, float x, float y, float z) { return {}; }
}  // namespace dravik
