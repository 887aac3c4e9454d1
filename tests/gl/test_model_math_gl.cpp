// The rotation matrices the model math computes directly are the ones the GL's own rotation
// builds: compared with the modelview matrix read back after glRotatef.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gl/gl_test_context.h"
#include "model/math.h"

namespace dravik {
namespace {

// Needs a current GL context. The identity is loaded first because glRotatef multiplies onto
// whatever the modelview matrix already holds.
Mat4 glRotation(float degrees, float x, float y, float z) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(degrees, x, y, z);
  Mat4 m;
  glGetFloatv(GL_MODELVIEW_MATRIX, m.m);
  return m;
}

// Exact equality with no tolerance: a difference in the last bit fails, though 0 and -0 compare
// equal.
void expectSame(const Mat4& ours, const Mat4& gl, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ours.m[i], gl.m[i]) << what << " element " << i;
}

// The axis need not have unit length, since glRotatef normalises it: {47, 0, -3, 0} turns 47
// degrees about -y.
struct RotationCase {
  float degrees, x, y, z;
};

TEST(ModelMathGl, RotationEqualsGlRotate) {
  test::GlTestContext context(16, 16);
  ASSERT_TRUE(context.ok()) << context.error();
  const RotationCase cases[] = {
      {90, 0, 0, 1},   {90, 0, 0, -1},  {33, 1, 0, 0},    {-33, -1, 0, 0}, {47, 0, 1, 0},
      {47, 0, -3, 0},  {120, 1, 1, 1},  {180, 1, 1, 0},   {10, 1, 2, 3},   {359, -4, 0.5f, 2},
      {0, 1, 2, 3},    {1e-3f, 0, 0, 1}, {720, 0.3f, 0.4f, 0}, {45, 0.00001f, 0, 0.00002f},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " about " << c.x << "," << c.y << "," << c.z);
    expectSame(rotation(c.degrees, c.x, c.y, c.z), glRotation(c.degrees, c.x, c.y, c.z), "rotation");
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-1, 1);
  for (int i = 0; i < 500; ++i) {
    // Angles run from -400 to 400 degrees, past a full turn both ways; the fixed seed repeats the
    // sequence.
    const float degrees = 400 * d(rng), x = d(rng), y = d(rng), z = d(rng);
    SCOPED_TRACE(i);
    expectSame(rotation(degrees, x, y, z), glRotation(degrees, x, y, z), "random rotation");
  }
}

TEST(ModelMathGl, AxisAngleAndQuaternionMatricesEqualGlRotate) {
  test::GlTestContext context(16, 16);
  ASSERT_TRUE(context.ok()) << context.error();
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> d(-1, 1);
  for (int i = 0; i < 300; ++i) {
    // The last component stays -0.5 while the others vary, so the length is generally not 1.
    const Quat q{0.7f * d(rng), 0.7f * d(rng), 0.5f * d(rng), -0.5f};
    const AxisAngle aa = quatToAxisAngle(q);
    // The angle is in radians and glRotatef wants degrees, hence the factor 180/pi.
    const Mat4 gl = glRotation(aa.angle * 57.295776f, aa.axis.x, aa.axis.y, aa.axis.z);
    SCOPED_TRACE(i);
    expectSame(axisAngleToMatrix(aa.axis, aa.angle), gl, "axisAngleToMatrix");
    // Held to the same GL matrix, so it must also equal the route through axis and angle.
    expectSame(quatToMatrix(q), gl, "quatToMatrix");
  }
}

}  // namespace
}  // namespace dravik
