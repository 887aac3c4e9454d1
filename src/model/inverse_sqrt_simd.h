// The table-driven reciprocal square root of face_frame.h, four values at a time. Each lane
// performs exactly the operations of inlineInverseSqrt, so the results are the same floats.
#pragma once

#include "model/face_frame.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace dravik {

#if defined(__SSE2__)
// inlineInverseSqrt of four values.
inline __m128 inverseSqrt4(const InverseSqrtTable& table, __m128 x) {
  const __m128i bits = _mm_castps_si128(x);
  const __m128i e = _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF));
  alignas(16) uint32_t k[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(k),
                  _mm_and_si128(_mm_srli_epi32(bits, 17), _mm_set1_epi32(0x7F)));
  const __m128i entries = _mm_setr_epi32(table.entries[k[0]], table.entries[k[1]],
                                         table.entries[k[2]], table.entries[k[3]]);
  const __m128i scale =
      _mm_and_si128(_mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(380), e), 22),
                    _mm_set1_epi32(static_cast<int>(0xFF800000u)));
  const __m128 y0 = _mm_castsi128_ps(_mm_or_si128(scale, _mm_slli_epi32(entries, 15)));
  auto newton = [](__m128d y, __m128d xd) {
    return _mm_mul_pd(
        _mm_mul_pd(y, _mm_sub_pd(_mm_set1_pd(3.0), _mm_mul_pd(_mm_mul_pd(y, y), xd))),
        _mm_set1_pd(0.5));
  };
  const __m128d low = newton(_mm_cvtps_pd(y0), _mm_cvtps_pd(x));
  const __m128d high =
      newton(_mm_cvtps_pd(_mm_movehl_ps(y0, y0)), _mm_cvtps_pd(_mm_movehl_ps(x, x)));
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// inverseLength of four squared lengths: 0 where a length overflowed.
inline __m128 inverseLength4(const InverseSqrtTable& table, __m128 x) {
  return _mm_and_ps(inverseSqrt4(table, x), _mm_cmple_ps(x, _mm_set1_ps(FLT_MAX)));
}
#endif

}  // namespace dravik
