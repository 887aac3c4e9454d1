// Rotation helpers of posing, against rotations built independently in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "anim/anim_math.h"

namespace dravik {
namespace {

// Checks the rotation helpers against matrices and quaternions worked out here in double
// precision. axisRotation builds the reference rotation from an angle and an axis, and
// expectMatrixNear compares two matrices element by element within a tolerance. The tests use
// these for Euler angles, transposing, conversion to quaternions and interpolation. Half turns get
// special handling, since both directions round the axis are then equally short.
constexpr double kPi = 3.14159265358979323846;

// Rotation by `degrees` about the axis (normalised here), right-handed, column-major.
Mat4 axisRotation(double degrees, double x, double y, double z) {
  // The axis may have any length except zero, which would divide by zero.
  const double length = std::sqrt(x * x + y * y + z * z);
  x /= length, y /= length, z /= length;
  const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a), t = 1 - c;
  // This is the axis-angle formula, indexed as row and then column. The loop below turns it into
  // column-major order, so r[1][0] lands in m[1] and r[0][1] in m[4].
  const double r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                          {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                          {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  Mat4 m;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) m.m[4 * column + row] = static_cast<float>(r[row][column]);
  return m;
}

void expectMatrixNear(const Mat4& a, const Mat4& b, float tolerance, const std::string& what) {
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(a.m[k], b.m[k], tolerance) << what << " element " << k;
}

TEST(AnimMath, EulerIsYawThenPitchThenRoll) {
  // The cases include negative angles, one just short of a full turn, and 720 degrees, which must
  // give the identity again.
  struct Case {
    float yaw, pitch, roll;
  } cases[] = {{0, 0, 0}, {90, 0, 0}, {0, 90, 0}, {0, 0, 90}, {30, -45, 60}, {-170, 10, 359}, {720, 0, 0}};
  for (const Case& c : cases) {
    // Yaw turns about z, pitch about y and roll about x. Matrix products do not commute, so the
    // order of the factors is part of what is tested.
    const Mat4 expected = multiply(multiply(axisRotation(c.yaw, 0, 0, 1), axisRotation(c.pitch, 0, 1, 0)),
                                   axisRotation(c.roll, 1, 0, 0));
    expectMatrixNear(eulerToMatrix(c.yaw, c.pitch, c.roll), expected, 2e-6f,
                     "euler " + std::to_string(c.yaw) + " " + std::to_string(c.pitch) + " " +
                         std::to_string(c.roll));
  }
}

TEST(AnimMath, TransposeRotationDropsTheTranslation) {
  Mat4 m = axisRotation(33, 1, 2, 3);
  // A translation that is not zero is needed here, or the zero checks below would pass even if it
  // were kept.
  m.m[12] = 5, m.m[13] = 6, m.m[14] = 7;
  const Mat4 t = transposeRotation(m);
  // Transposing moves numbers without calculating, so exact equality is right here.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      EXPECT_EQ(t.m[4 * column + row], m.m[4 * row + column]);
  EXPECT_EQ(t.m[12], 0);
  EXPECT_EQ(t.m[13], 0);
  EXPECT_EQ(t.m[14], 0);
  EXPECT_EQ(t.m[15], 1);
  EXPECT_EQ(t.m[3], 0);
}

TEST(AnimMath, CrossProduct) {
  const Vec3 c = cross({1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(c.z, 1);
  // By hand: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
  const Vec3 d = cross({1, 2, 3}, {4, 5, 6});
  EXPECT_FLOAT_EQ(d.x, -3);
  EXPECT_FLOAT_EQ(d.y, 6);
  EXPECT_FLOAT_EQ(d.z, -3);
}

// matrixToQuat gives the rotation's quaternion with w >= 0, including half turns, where the
// axis must come out right for any axis (not only x).
TEST(AnimMath, MatrixToQuatTable) {
  struct Case {
    double degrees, x, y, z;
  } cases[] = {
      {0, 1, 0, 0},      {90, 1, 0, 0},       {90, 0, 1, 0},   {-90, 0, 0, 1},  {45, 1, 2, 3},
      {180, 1, 0, 0},    {180, 0, 1, 0},      {180, 0, 0, 1},  {180, 1, 1, 0},  {180, 1, -1, 1},
      {179.9, 0, 1, 0},  {-179.9, 0.3, 0, 1}, {200, 0, 0, 1},  {359, 1, 1, 1},  {170, 2, 1, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.degrees) + " about " + std::to_string(c.x) + " " +
                             std::to_string(c.y) + " " + std::to_string(c.z);
    const Quat q = matrixToQuat(axisRotation(c.degrees, c.x, c.y, c.z));
    const double length = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    // Dividing by 360 instead of 180 gives half the angle in radians, which is what a quaternion
    // stores.
    double half = c.degrees * kPi / 360, sign = 1;
    // For 200 degrees about z the half angle is 100 degrees and its cosine negative, so the sign
    // flips and the result is 160 degrees about -z. The small threshold keeps rounding noise at an
    // exact half turn from counting as negative.
    if (std::cos(half) < -1e-12) sign = -1;  // w >= 0: the shorter way round
    const double s = std::sin(half) * sign;
    EXPECT_GE(q.w, 0) << what;
    EXPECT_NEAR(q.w, std::abs(std::cos(half)), 2e-4) << what;
    const double expected[3] = {s * c.x / length, s * c.y / length, s * c.z / length};
    const double got[3] = {q.x, q.y, q.z};
    // An exact half turn has both signs of the axis; compare up to sign then.
    const double flip = (std::abs(std::cos(half)) < 1e-6 &&
                         got[0] * expected[0] + got[1] * expected[1] + got[2] * expected[2] < 0)
                            ? -1
                            : 1;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k] * flip, expected[k], 2e-4) << what << " axis " << k;
  }
}

TEST(AnimMath, InterpolationReachesBothEndsTheShortWay) {
  struct Case {
    Mat4 r0, r1;
    Mat4 halfway;
  } cases[] = {
      {axisRotation(0, 1, 0, 0), axisRotation(90, 1, 0, 0), axisRotation(45, 1, 0, 0)},
      {axisRotation(170, 0, 0, 1), axisRotation(-170, 0, 0, 1), axisRotation(180, 0, 0, 1)},
      {axisRotation(10, 0, 1, 0), axisRotation(300, 0, 1, 0), axisRotation(-25, 0, 1, 0)},
      {axisRotation(30, 1, 2, 3), axisRotation(30, 1, 2, 3), axisRotation(30, 1, 2, 3)},
      // A turn too small for the float arc cosine of w still arrives at r1.
      {axisRotation(10, 0, 0, 1), axisRotation(10.03, 0, 0, 1), axisRotation(10.015, 0, 0, 1)},
      // Half turns apart: any axis must still land on r1.
      {axisRotation(0, 1, 0, 0), axisRotation(180, 0, 1, 0), axisRotation(90, 0, 1, 0)},
      {axisRotation(0, 1, 0, 0), axisRotation(180, 0, 0, 1), axisRotation(90, 0, 0, 1)},
      {axisRotation(20, 1, 0, 0), multiply(axisRotation(180, 0, 0, 1), axisRotation(20, 1, 0, 0)),
       multiply(axisRotation(90, 0, 0, 1), axisRotation(20, 1, 0, 0))},
  };
  int index = 0;
  for (const Case& c : cases) {
    // The index is raised here, so it is one ahead of the case name below: the test for 6 or more
    // starts at the case named 5, the first half turn.
    const std::string what = "case " + std::to_string(index++);
    expectMatrixNear(interpolateRotation(c.r0, c.r1, 0), c.r0, 1e-5f, what + " f=0");
    expectMatrixNear(interpolateRotation(c.r0, c.r1, 1), c.r1, 2e-6f, what + " f=1");
    // The short way from 170 to -170 degrees passes through 180, not 0. From 10 to 300, which
    // equals -60, the middle is -25.
    const Mat4 half = interpolateRotation(c.r0, c.r1, 0.5f);
    // Halfway on the half-turn cases may go either way round; compare the distance instead.
    if (index >= 6) {
      // The transpose of a rotation is its inverse, so this product is the turn from r0 to the
      // halfway matrix. A quarter turn has w = cos(45 degrees), about 0.7071, whichever way round
      // it went.
      const Quat d0 = matrixToQuat(multiply(half, transposeRotation(c.r0)));
      EXPECT_NEAR(d0.w, std::cos(kPi / 4), 2e-4) << what << " halfway turns a quarter";
    } else {
      expectMatrixNear(half, c.halfway, 2e-6f, what + " f=0.5");
    }
  }
}

}  // namespace
}  // namespace dravik
