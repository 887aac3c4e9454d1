// The reciprocal square root of the model's normalisations, inlined for the per-frame loops.
//
// Same table and Newton step as fastInverseSqrt (model/math.h), bit for bit: with an 8-bit table
// value every product of the step is exact in double precision, so evaluating it in double gives
// the same float as the wider evaluation there, without a call and without x87 arithmetic.
#pragma once

#include <cstdint>
#include <cstring>

namespace dravik {

struct InverseSqrtTable {
  uint8_t entries[128];
  InverseSqrtTable();
};

// Filled on first use.
const InverseSqrtTable& inverseSqrtTable();

inline float inlineInverseSqrt(const InverseSqrtTable& table, float x) {
  uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  const uint32_t e = (u >> 23) & 0xFFu;
  const uint32_t k = (u >> 17) & 0x7Fu;
  const uint32_t bits = (((380u - e) << 22) & 0xFF800000u) | (static_cast<uint32_t>(table.entries[k]) << 15);
  float y0f;
  std::memcpy(&y0f, &bits, sizeof y0f);
  const double y0 = y0f;
  return static_cast<float>(y0 * (3.0 - y0 * y0 * static_cast<double>(x)) * 0.5);
}

}  // namespace dravik
