/*
 * Advances several vectors of Julia orbits for a fixed number of rounds, once with AVX-512 and
 * once with AVX2 instructions. Both functions start from the same points, carry the squares of one
 * step into the next, and fold the final state into one number so the work cannot be dropped as
 * unused. AVX-512 counts in doubles and tracks live lanes in mask registers; AVX2 counts in 64-bit
 * integers and uses full-width lane masks.
 */
#include "StepCeiling.h"

#include <immintrin.h>

#include <cstdint>

namespace ceiling {

namespace {

// Orbits that stay bounded: z starts near the attracting fixed point of -0.1 + 0.1i.
constexpr double kCr = -0.1;
constexpr double kCi = 0.1;

}  // namespace

// Nothing here checks the processor: the caller must know it has AVX-512F.
__attribute__((target("avx512f"))) double JuliaStepsAvx512(long iterations) {
  constexpr int S = kAvx512Vectors;
  __m512d zr[S], zi[S], zr2[S], zi2[S], count[S], nearest[S];
  __mmask8 active[S];
  const __m512d cr = _mm512_set1_pd(kCr), ci = _mm512_set1_pd(kCi), two = _mm512_set1_pd(2.0),
                four = _mm512_set1_pd(4.0), one = _mm512_set1_pd(1.0),
                nearOrigin = _mm512_set1_pd(0.01);
  for (int j = 0; j < S; ++j) {
    // Starting points 0.001 apart keep the vectors from being one computation repeated.
    zr[j] = _mm512_set1_pd(-0.09 + 0.001 * j);
    zi[j] = _mm512_set1_pd(0.08);
    zr2[j] = _mm512_mul_pd(zr[j], zr[j]);
    zi2[j] = _mm512_mul_pd(zi[j], zi[j]);
    count[j] = _mm512_setzero_pd();
    nearest[j] = _mm512_set1_pd(50.0);
    active[j] = 0xff;
  }
  for (long i = 0; i < iterations; ++i) {
#pragma GCC unroll 8
    for (int j = 0; j < S; ++j) {
      // Taken before zr changes, because the new zi needs the old zr.
      const __m512d p = _mm512_mul_pd(zr[j], zi[j]);
      zr[j] = _mm512_add_pd(_mm512_sub_pd(zr2[j], zi2[j]), cr);
      zi[j] = _mm512_fmadd_pd(p, two, ci);
      zr2[j] = _mm512_mul_pd(zr[j], zr[j]);
      zi2[j] = _mm512_mul_pd(zi[j], zi[j]);
      const __m512d m = _mm512_add_pd(zr2[j], zi2[j]);
      const __mmask8 near = _mm512_cmp_pd_mask(m, nearOrigin, _CMP_LT_OQ);
      nearest[j] = _mm512_mask_min_pd(nearest[j], near, nearest[j], count[j]);
      // Masked by its own old value, so a lane that has passed 4 never becomes active again.
      active[j] = _mm512_mask_cmp_pd_mask(active[j], m, four, _CMP_NGT_UQ);
      count[j] = _mm512_mask_add_pd(count[j], active[j], count[j], one);
    }
  }
  double sum = 0.0;
  for (int j = 0; j < S; ++j) {
    double lanes[8];
    _mm512_storeu_pd(lanes, _mm512_add_pd(_mm512_add_pd(count[j], nearest[j]), zr2[j]));
    for (const double lane : lanes) sum += lane;
    sum += active[j];
  }
  return sum;
}

__attribute__((target("avx2,fma"))) double JuliaStepsAvx2(long iterations) {
  constexpr int S = kAvx2Vectors;
  __m256d zr[S], zi[S], zr2[S], zi2[S], count[S], nearest[S], active[S];
  const __m256d cr = _mm256_set1_pd(kCr), ci = _mm256_set1_pd(kCi), two = _mm256_set1_pd(2.0),
                four = _mm256_set1_pd(4.0), nearOrigin = _mm256_set1_pd(0.01);
  for (int j = 0; j < S; ++j) {
    zr[j] = _mm256_set1_pd(-0.09 + 0.001 * j);
    zi[j] = _mm256_set1_pd(0.08);
    zr2[j] = _mm256_mul_pd(zr[j], zr[j]);
    zi2[j] = _mm256_mul_pd(zi[j], zi[j]);
    count[j] = _mm256_setzero_pd();
    nearest[j] = _mm256_castsi256_pd(_mm256_set1_epi64x(50));
    active[j] = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  }
  for (long i = 0; i < iterations; ++i) {
#pragma GCC unroll 8
    for (int j = 0; j < S; ++j) {
      const __m256d p = _mm256_mul_pd(zr[j], zi[j]);
      zr[j] = _mm256_add_pd(_mm256_sub_pd(zr2[j], zi2[j]), cr);
      zi[j] = _mm256_fmadd_pd(p, two, ci);
      zr2[j] = _mm256_mul_pd(zr[j], zr[j]);
      zi2[j] = _mm256_mul_pd(zi[j], zi[j]);
      const __m256d m = _mm256_add_pd(zr2[j], zi2[j]);
      // Lanes not near the origin become all ones, which never win the unsigned minimum; near
      // lanes keep their count. Counts below 2^32 have a zero upper half, so a 32-bit minimum
      // serves for 64-bit lanes.
      const __m256d far = _mm256_or_pd(count[j], _mm256_cmp_pd(m, nearOrigin, _CMP_NLT_UQ));
      nearest[j] = _mm256_castsi256_pd(
          _mm256_min_epu32(_mm256_castpd_si256(far), _mm256_castpd_si256(nearest[j])));
      active[j] = _mm256_andnot_pd(_mm256_cmp_pd(m, four, _CMP_GT_OQ), active[j]);
      // An active lane is all ones, or -1 as an integer, so subtracting it adds 1.
      count[j] = _mm256_castsi256_pd(
          _mm256_sub_epi64(_mm256_castpd_si256(count[j]), _mm256_castpd_si256(active[j])));
    }
  }
  double sum = 0.0;
  for (int j = 0; j < S; ++j) {
    std::int64_t lanes[4];
    // The OR only mixes the bits: count 100 and nearest 50 give 118.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes),
                        _mm256_castpd_si256(_mm256_or_pd(count[j], nearest[j])));
    double magnitudes[4];
    _mm256_storeu_pd(magnitudes, zr2[j]);
    for (int l = 0; l < 4; ++l) sum += static_cast<double>(lanes[l]) + magnitudes[l];
  }
  return sum;
}

}  // namespace ceiling
