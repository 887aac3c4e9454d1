/*
 * Turns a node's translation, rotation and scale into a column-major 4x4 matrix, and chains such
 * matrices from parent to child into Z-up model space. The tree walk applies the Y-up to Z-up turn
 * only where a node has no parent, so descendants inherit it through the products. The affine
 * inverse is independent of that walk, and none of the functions keeps state between calls.
 */
#include "model/node_tree.h"

#include <cmath>

namespace dravik {

Mat4 yUpToZUp() {
  Mat4 m;  // columns: x stays, y goes to z, z goes to -y
  m.m[5] = 0, m.m[6] = 1;
  m.m[9] = -1, m.m[10] = 0;
  return m;
}

Mat4 composeTransform(const NodeTransform& t) {
  double x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  // A zero, NaN or infinite length would poison every matrix entry through the division, so such a
  // quaternion becomes no rotation.
  if (n > 0 && std::isfinite(n)) {
    x /= n, y /= n, z /= n, w /= n;
  } else {
    x = y = z = 0, w = 1;
  }
  const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                       2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                       2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
  Mat4 m;
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row)
      m.m[4 * c + row] = static_cast<float>(r[3 * c + row] * t.scale[c]);
  for (int k = 0; k < 3; ++k) m.m[12 + k] = t.translation[k];
  return m;
}

void worldTransforms(const NodeTree& tree, const std::vector<Mat4>& locals, std::vector<Mat4>& worlds) {
  worlds.resize(tree.nodes.size());
  const Mat4 turn = yUpToZUp();
  for (int n : tree.order) {
    const int p = tree.nodes[n].parent;
    // Reads worlds[p], so tree.order must place a parent before its children.
    worlds[n] = multiply(p >= 0 ? worlds[p] : turn, locals[n]);
  }
}

bool invertAffine(const Mat4& m, Mat4& inverse) {
  const double a = m.m[0], b = m.m[4], c = m.m[8];
  const double d = m.m[1], e = m.m[5], f = m.m[9];
  const double g = m.m[2], h = m.m[6], i = m.m[10];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // The negated comparison also refuses a NaN determinant.
  if (!(std::fabs(det) > 1e-30) || !std::isfinite(det)) return false;
  const double inv[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                         (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                         (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
  // inv is row-major: inv[3 * row + column].
  Mat4 out;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) out.m[4 * col + row] = static_cast<float>(inv[3 * row + col]);
  for (int row = 0; row < 3; ++row) {
    double t = 0;
    // The new translation is -(inv * t): scale 2 with translation 6 along x gives 0.5 * -6 = -3.
    for (int k = 0; k < 3; ++k) t -= inv[3 * row + k] * m.m[12 + k];
    out.m[12 + row] = static_cast<float>(t);
  }
  // Assigned last, so inverse may be the same object as m, and a failed call leaves it unchanged.
  inverse = out;
  return true;
}

}  // namespace dravik
