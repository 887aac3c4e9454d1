// Texels of the normalisation cube map, computed without a GL context.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "render/lookup_textures.h"

namespace dravik {
namespace {

// Checks the byte-encoded directions that normalisationFaceTexels produces, face by face. The
// helper here picks one RGB triple out of a tightly packed, row-major face and does no bounds
// check, so column and row must be below size. The tests go from exact values at a corner and near
// the centre to a sweep over every texel of the six faces.
std::array<int, 3> texel(const std::vector<uint8_t>& face, int size, int column, int row) {
  size_t at = (static_cast<size_t>(row) * size + column) * 3;
  return {face[at], face[at + 1], face[at + 2]};
}

TEST(LookupTexturesTest, CornerTexelOfPositiveX) {
  auto face = normalisationFaceTexels(0, kNormalisationCubeSize);
  ASSERT_EQ(face.size(), 128u * 128u * 3u);
  // 201 decodes to 73 / 127 = 0.575, close to the 1 / sqrt(3) = 0.577 of a cube diagonal.
  EXPECT_EQ(texel(face, 128, 0, 0), (std::array<int, 3>{201, 201, 201}));
}

TEST(LookupTexturesTest, NearCentreTexelsOfAllFaces) {
  const std::array<int, 3> expected[6] = {{254, 127, 127}, {1, 127, 128}, {128, 254, 128},
                                          {128, 1, 127},   {128, 127, 254}, {127, 127, 1}};
  for (int f = 0; f < 6; ++f) {
    auto face = normalisationFaceTexels(f, kNormalisationCubeSize);
    EXPECT_EQ(texel(face, 128, 64, 64), expected[f]) << "face " << f;
  }
}

TEST(LookupTexturesTest, EveryTexelEncodesAUnitVectorPointingOutOfItsFace) {
  // Axis and sign of each face's main direction.
  const int axis[6] = {0, 0, 1, 1, 2, 2};
  const int sign[6] = {1, -1, 1, -1, 1, -1};
  for (int f = 0; f < 6; ++f) {
    auto face = normalisationFaceTexels(f, kNormalisationCubeSize);
    for (size_t at = 0; at < face.size(); at += 3) {
      double v[3], length2 = 0;
      for (int c = 0; c < 3; ++c) {
        EXPECT_GE(face[at + c], 1);
        EXPECT_LE(face[at + c], 254);  // truncation never reaches 255
        // Undoes the encoding: 254 gives 126 / 127 = 0.992 and 1 gives -1. Truncation costs each
        // component less than 1 / 127, hence the 0.03 tolerance.
        v[c] = (face[at + c] - 128.0) / 127.0;
        length2 += v[c] * v[c];
      }
      ASSERT_NEAR(std::sqrt(length2), 1.0, 0.03) << "face " << f << " texel " << at / 3;
      ASSERT_GT(v[axis[f]] * sign[f], 0.5) << "face " << f << " texel " << at / 3;
    }
  }
}

}  // namespace
}  // namespace dravik
