// The table-driven reciprocal square root of face_frame.h, four and eight values at a time. Each
// lane performs exactly the operations of inlineInverseSqrt, so the results are the same floats.
//
// The eight-wide forms are compiled for AVX2 alone (no fused multiply-add, so nothing is
// contracted) and may only run where processorHasAvx2() says so.
#pragma once

#include "model/face_frame.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DRAVIK_AVX2_PATH 1
#include <immintrin.h>
#define DRAVIK_AVX2 __attribute__((target("avx2")))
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

#if defined(DRAVIK_AVX2_PATH)
inline bool processorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The table widened to 32-bit entries, for the gather.
struct WideInverseSqrtTable {
  int32_t entries[128];
  WideInverseSqrtTable() {
    const InverseSqrtTable& table = inverseSqrtTable();
    for (int k = 0; k < 128; ++k) entries[k] = table.entries[k];
  }
};

inline const WideInverseSqrtTable& wideInverseSqrtTable() {
  static const WideInverseSqrtTable table;
  return table;
}

// One Newton step of 1 / sqrt(x) from the estimate y, in double precision.
DRAVIK_AVX2 inline __m256d inverseSqrtNewton4d(__m256d y, __m256d x) {
  return _mm256_mul_pd(
      _mm256_mul_pd(y, _mm256_sub_pd(_mm256_set1_pd(3.0), _mm256_mul_pd(_mm256_mul_pd(y, y), x))),
      _mm256_set1_pd(0.5));
}

// inlineInverseSqrt of eight values.
DRAVIK_AVX2 inline __m256 inverseSqrt8(const WideInverseSqrtTable& table, __m256 x) {
  const __m256i bits = _mm256_castps_si256(x);
  const __m256i e = _mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xFF));
  const __m256i k = _mm256_and_si256(_mm256_srli_epi32(bits, 17), _mm256_set1_epi32(0x7F));
  const __m256i entries = _mm256_i32gather_epi32(table.entries, k, 4);
  const __m256i scale =
      _mm256_and_si256(_mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(380), e), 22),
                       _mm256_set1_epi32(static_cast<int>(0xFF800000u)));
  const __m256 y0 = _mm256_castsi256_ps(_mm256_or_si256(scale, _mm256_slli_epi32(entries, 15)));
  const __m256d low = inverseSqrtNewton4d(_mm256_cvtps_pd(_mm256_castps256_ps128(y0)),
                                          _mm256_cvtps_pd(_mm256_castps256_ps128(x)));
  const __m256d high = inverseSqrtNewton4d(_mm256_cvtps_pd(_mm256_extractf128_ps(y0, 1)),
                                           _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)));
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)),
                              _mm256_cvtpd_ps(high), 1);
}

// inverseLength of eight squared lengths.
DRAVIK_AVX2 inline __m256 inverseLength8(const WideInverseSqrtTable& table, __m256 x) {
  return _mm256_and_ps(inverseSqrt8(table, x),
                       _mm256_cmp_ps(x, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ));
}
#endif

}  // namespace dravik
