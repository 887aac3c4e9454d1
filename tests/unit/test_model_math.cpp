// The model's math helpers: the table-driven reciprocal square root, quaternion to axis-angle
// to matrix, and the matrix products the renderer and animation build on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "model/math.h"

namespace dravik {
namespace {

// Copying the bytes with memcpy reads the float's bit pattern without the undefined behaviour of a
// pointer cast. floatOf is the inverse.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float floatOf(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

TEST(ModelMath, FastInverseSqrtKnownValues) {
  initInverseSqrtTable();
  struct Case {
    float x, expected;
  } cases[] = {{1.0f, 1.0f}, {4.0f, 0.5f}, {0.25f, 2.0f}, {100.0f, 0.1f}, {1e-20f, 1e10f}};
  // Dividing by the expected value makes the tolerance relative, so 1e-4 is equally strict for a
  // result of 1e10 and one of 0.1.
  for (const Case& c : cases) EXPECT_NEAR(fastInverseSqrt(c.x) / c.expected, 1.0, 1e-4) << c.x;
  EXPECT_FLOAT_EQ(fastInverseSqrt(2.0f), 0.70710677f);
}

TEST(ModelMath, FastInverseSqrtWithinOneTenThousandthEverywhere) {
  // Every table entry in many octaves, plus random floats over the whole positive range.
  for (uint32_t exponent = 1; exponent < 255; exponent += 3) {
    for (uint32_t k = 0; k < 128; ++k) {
      // The table index is the exponent's lowest bit followed by the top six mantissa bits.
      // Exponents step by 3, so their parity alternates (1, 4, 7) and both halves of the table are
      // reached. 0x5555 places x inside an entry's interval, not on its edge.
      const float x = floatOf((exponent << 23) | ((k & 0x3F) << 17) | 0x5555);
      const double exact = 1.0 / std::sqrt(static_cast<double>(x));
      const float got = fastInverseSqrt(x);
      if (!std::isfinite(exact) || exact > 3e38) continue;
      ASSERT_NEAR(got / exact, 1.0, 1e-4) << x;
    }
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    // The sum runs from 0x00800000, the smallest normal float, to 0x7F7FFFFF, the largest finite
    // one, so zero, denormals, infinity and NaN never occur.
    const float x = floatOf((rng() % 0x7F000000u) + 0x00800000u);  // normal positive floats
    const double exact = 1.0 / std::sqrt(static_cast<double>(x));
    ASSERT_NEAR(fastInverseSqrt(x) / exact, 1.0, 1e-4) << x;
  }
}

// The table written out from its definition, to check the function bit for bit.
float referenceInverseSqrt(float x) {
  static uint8_t table[128];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 128; ++i) {
      // 0x1F80 << 17 is 0x3F000000, or 0.5. Entries 0 to 63 therefore sample [0.5, 1) and entries
      // 64 to 127 sample [1, 2), which covers both exponent parities.
      const float f = floatOf((0x1F80u | i) << 17);
      const float r = static_cast<float>(1.0 / std::sqrt(static_cast<double>(f)));
      // Keeps the top eight mantissa bits of the root. Adding 0x2000, a quarter of the 0x8000
      // step, rounds up only when the dropped bits are at least 0x6000.
      table[i] = static_cast<uint8_t>(((bitsOf(r) + 0x2000u) >> 15) & 0xFF);
    }
    // Entry 64 samples exactly 1.0, whose root has a zero mantissa. Odd exponents get a result
    // exponent one lower, so a stored 0 would give a first guess of 0.5 for x = 1; 0xFF gives
    // 0.998.
    table[64] = 0xFF;
    ready = true;
  }
  const uint32_t u = bitsOf(x);
  const uint32_t e = (u >> 23) & 0xFF, k = (u >> 17) & 0x7F;
  // Shifting by 22 instead of 23 halves the negated exponent, and the mask drops the leftover half
  // bit. For x = 4, e is 129 and k is 64: 251 << 22 masks to 0x3E800000 (0.25), and the 0xFF
  // mantissa raises the guess to about 0.499.
  const long double y0 = floatOf((((380u - e) << 22) & 0xFF800000u) | (uint32_t(table[k]) << 15));
  // One Newton step refines the guess. The arithmetic stays in long double and is narrowed to
  // float only at the end, because an extra rounding could change the last bit.
  return static_cast<float>(y0 * (3.0L - y0 * y0 * x) * 0.5L);
}

TEST(ModelMath, FastInverseSqrtIsBitExactToItsTable) {
  for (uint32_t exponent : {100u, 126u, 127u, 128u, 150u}) {
    for (uint32_t k = 0; k < 128; ++k) {
      // The first and last mantissa values that share a table entry.
      for (uint32_t low : {0u, 0x1FFFFu}) {
        // Doubling x for k of 64 and above flips the exponent's parity, so each listed exponent
        // reaches all 128 entries.
        const float x = floatOf((exponent << 23) | ((k & 0x3F) << 17) | low) *
                        ((k & 0x40) ? 2.0f : 1.0f);
        ASSERT_EQ(bitsOf(fastInverseSqrt(x)), bitsOf(referenceInverseSqrt(x))) << x;
      }
    }
  }
  // x = 0 is not guarded: a finite (meaningless) scale.
  EXPECT_TRUE(std::isfinite(fastInverseSqrt(0.0f)));
}

// The angle is 2 * acos(w), and acos is undefined outside [-1, 1]. A w of 1.5 must act as 1 (angle
// 0) and -2 as -1 (angle 2 pi).
TEST(ModelMath, QuatToAxisAngleClampsW) {
  struct Case {
    Quat q;
    float angle;
  } cases[] = {
      {{0, 0, 0, 1.5f}, 0.0f},
      {{0, 0, 0, -2.0f}, 2.0f * static_cast<float>(M_PI)},
      {{0.6f, 0, 0, 0.8f}, 2.0f * std::acos(0.8f)},
  };
  for (const Case& c : cases) {
    AxisAngle aa = quatToAxisAngle(c.q);
    EXPECT_FLOAT_EQ(aa.angle, c.angle);
    EXPECT_EQ(aa.axis.x, c.q.x);  // not normalised
  }
}

TEST(ModelMath, QuatToMatrixIsTheQuaternionsRotation) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-1, 1);
  for (int i = 0; i < 1000; ++i) {
    float x = d(rng), y = d(rng), z = d(rng), w = d(rng);
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    // The expected formulas below hold only for a unit quaternion.
    x /= n, y /= n, z /= n, w /= n;
    const Mat4 m = quatToMatrix({x, y, z, w});
    // Listed column by column to match the storage order; the indices in the next table skip 3, 7
    // and 11, the bottom row.
    const float expected[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y),
                               2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                               2 * (x * z + w * y),     2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    const int at[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int k = 0; k < 9; ++k) ASSERT_NEAR(m.m[at[k]], expected[k], 2e-4) << i << " " << k;
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_EQ(m.m[12], 0.0f);
  }
}

void expectIdentity(const Mat4& m) {
  // Multiples of 5 are the diagonal of a 4x4 matrix. The comparison is exact, with no rounding
  // tolerance.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

TEST(ModelMath, ZeroOrTinyAxisGivesIdentity) {
  expectIdentity(axisAngleToMatrix({0, 0, 0}, 1.0f));
  expectIdentity(axisAngleToMatrix({0.00001f, 0.00002f, 0.00003f}, 1.0f));
  expectIdentity(rotation(0.0f, 1, 2, 3));
  // Here w = -1 gives an angle of 2 pi, so the identity has to come from the zero axis, not from a
  // zero angle.
  expectIdentity(quatToMatrix({0, 0, 0, -1}));  // the identity orientation of MD5 files
}

// Where the rotation sends a point (column-major, upper 3x3).
Vec3 apply(const Mat4& m, const Vec3& p) {
  // The point is treated as having w = 1, so elements 12 to 14 add the translation.
  return {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12],
          m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
          m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]};
}

TEST(ModelMath, RotationsAreRightHandedInDegrees) {
  // Axes such as (-2, 0, 0) and (0, 0, 5) check that an axis's length has no effect while its sign
  // reverses the turn. 120 degrees about (1, 1, 1) cycles x to y to z.
  struct Case {
    float degrees;
    Vec3 axis, point, expected;
  } cases[] = {
      {90, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    {90, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
      {90, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},    {90, {-2, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {90, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},    {90, {0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
      {120, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}},   {180, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}},
      {-90, {0, 0, 5}, {0, 1, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    const Vec3 p = apply(rotation(c.degrees, c.axis.x, c.axis.y, c.axis.z), c.point);
    EXPECT_NEAR(p.x, c.expected.x, 1e-6) << c.degrees;
    EXPECT_NEAR(p.y, c.expected.y, 1e-6) << c.degrees;
    EXPECT_NEAR(p.z, c.expected.z, 1e-6) << c.degrees;
  }
  // axisAngleToMatrix takes radians.
  const Vec3 p = apply(axisAngleToMatrix({0, 0, 1}, static_cast<float>(M_PI / 2)), {1, 0, 0});
  EXPECT_NEAR(p.y, 1.0f, 1e-6);
}

TEST(ModelMath, ProductAppliesTheRightFactorFirst) {
  const Mat4 m = multiply(translation(1, 2, 3), rotation(90, 0, 0, 1));
  const Vec3 p = apply(m, {1, 0, 0});  // rotated to (0, 1, 0), then moved
  // (0, 1, 0) plus (1, 2, 3) is (1, 3, 3).
  EXPECT_NEAR(p.x, 1.0f, 1e-6);
  EXPECT_NEAR(p.y, 3.0f, 1e-6);
  EXPECT_NEAR(p.z, 3.0f, 1e-6);
  const Mat4 other = multiply(rotation(90, 0, 0, 1), translation(1, 2, 3));
  const Vec3 q = apply(other, {1, 0, 0});  // moved to (2, 2, 3), then rotated
  // A quarter turn about z maps (x, y) to (-y, x), so (2, 2, 3) becomes (-2, 2, 3). Swapping the
  // factors thus gives a different result.
  EXPECT_NEAR(q.x, -2.0f, 1e-6);
  EXPECT_NEAR(q.y, 2.0f, 1e-6);
  EXPECT_NEAR(q.z, 3.0f, 1e-6);
}

}  // namespace
}  // namespace dravik
