/*
 * Builds, once on first use, the table from which inlineInverseSqrt takes the mantissa of its
 * starting guess.
 */
#include "anim/fast_normalize.h"

#include <cmath>

namespace dravik {

InverseSqrtTable::InverseSqrtTable() {
  for (uint32_t i = 0; i < 128; ++i) {
    // Entries 0 to 63 sample 0.5 up to 1, entries 64 to 127 sample 1 up to 2; i = 32 gives 0.75.
    const uint32_t fBits = (0x1F80u | i) << 17;
    float f;
    std::memcpy(&f, &fBits, sizeof f);
    const float r = static_cast<float>(1.0 / std::sqrt(static_cast<double>(f)));
    uint32_t rBits;
    std::memcpy(&rBits, &r, sizeof rBits);
    entries[i] = static_cast<uint8_t>(((rBits + 0x2000u) >> 15) & 0xFFu);
  }
  entries[64] = 0xFF;  // f = 1.0 would round up into the next octave
}

const InverseSqrtTable& inverseSqrtTable() {
  static const InverseSqrtTable table;
  return table;
}

}  // namespace dravik
