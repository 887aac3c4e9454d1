// Debug check for the arrays the passes hand to the GL: a NaN or an infinity there makes the
// driver draw garbage or nothing at all, far from the code that produced it. Call sites wrap it
// in assert(), so release builds pay nothing:
//
//   assert(finiteFloats(&base->position.x, 3, vertexCount, sizeof(Vertex)));
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

namespace dravik {

// Whether `count` elements of `components` floats each, the first at `first` and each
// `strideBytes` after the one before (0: packed), are all finite.
inline bool finiteFloats(const float* first, int components, size_t count,
                         size_t strideBytes = 0) {
  if (count == 0) return true;
  if (first == nullptr) return false;
  const size_t stride = strideBytes ? strideBytes : components * sizeof(float);
  const unsigned char* element = reinterpret_cast<const unsigned char*>(first);
  for (size_t i = 0; i < count; ++i, element += stride)
    for (int c = 0; c < components; ++c) {
      float v;
      std::memcpy(&v, element + c * sizeof(float), sizeof v);
      if (!std::isfinite(v)) return false;
    }
  return true;
}

}  // namespace dravik
