// The posing rotations are computed without the GL; here they are checked once against the
// matrices the GL's own rotation, translation and transpose operations build.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "anim/anim_math.h"
#include "gl_test_context.h"
#include "model/math.h"

namespace dravik {
namespace {

Mat4 modelview() {
  Mat4 m;
  glGetFloatv(GL_MODELVIEW_MATRIX, m.m);
  return m;
}

void expectMatrixNear(const Mat4& a, const Mat4& b, float tolerance, const std::string& what) {
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(a.m[k], b.m[k], tolerance) << what << " element " << k;
}

TEST(AnimMathGl, RotationsEqualTheGlMatrices) {
  test::GlTestContext context(16, 16);
  ASSERT_TRUE(context.ok()) << context.error();
  glMatrixMode(GL_MODELVIEW);

  struct Angles {
    float yaw, pitch, roll;
  } table[] = {{0, 0, 0}, {90, 0, 0}, {0, -90, 0}, {0, 0, 180}, {33, 71, -12}, {350, 10, 400}, {-179, 181, 5}};
  for (const Angles& a : table) {
    const std::string what =
        std::to_string(a.yaw) + " " + std::to_string(a.pitch) + " " + std::to_string(a.roll);
    glLoadIdentity();
    glRotatef(a.yaw, 0, 0, 1);
    glRotatef(a.pitch, 0, 1, 0);
    glRotatef(a.roll, 1, 0, 0);
    const Mat4 euler = eulerToMatrix(a.yaw, a.pitch, a.roll);
    expectMatrixNear(euler, modelview(), 2e-6f, "euler " + what);

    glLoadTransposeMatrixf(euler.m);
    expectMatrixNear(transposeRotation(euler), modelview(), 0, "transpose " + what);

    // The shortest-arc step: a rotation by a share of the angle about the axis, applied on top
    // of r0, as the GL would build it with its degree factor.
    const Mat4 r0 = eulerToMatrix(a.roll, a.yaw, a.pitch);
    const float fraction = 0.3f;
    const AxisAngle turn = quatToAxisAngle(matrixToQuat(multiply(euler, transposeRotation(r0))));
    glLoadIdentity();
    glRotatef(turn.angle * fraction * 57.295776f, turn.axis.x, turn.axis.y, turn.axis.z);
    glMultMatrixf(r0.m);
    expectMatrixNear(interpolateRotation(r0, euler, fraction), modelview(), 2e-5f, "interpolate " + what);

    // A posed version-6 joint: parent · translation · rotation.
    Mat4 parent = eulerToMatrix(a.pitch, a.roll, a.yaw);
    parent.m[12] = 3, parent.m[13] = -4, parent.m[14] = 5;
    Mat4 local = euler;
    local.m[12] = 1.5f, local.m[13] = 2, local.m[14] = -7;
    glLoadMatrixf(parent.m);
    glTranslatef(1.5f, 2, -7);
    glMultMatrixf(euler.m);
    expectMatrixNear(multiply(parent, local), modelview(), 2e-5f, "joint " + what);
  }
  glLoadIdentity();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace dravik
