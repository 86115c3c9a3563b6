// SPDX-License-Identifier: MIT
// 16-bit PCM samples from computed values: rounded to the nearest integer with ties to even (the
// processor's own rounding, so that every path that rounds this way gives the same samples) and
// held at the rails, with a count of the samples that met one.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zembrot::pcm16 {

constexpr int32_t kHigh = 32767;
constexpr int32_t kLow = -32768;

inline int32_t round_to_int(double v) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(v));
#else
  return static_cast<int32_t>(std::nearbyint(v));
#endif
}

inline int32_t round_to_int(float v) {
#if defined(__SSE2__)
  return _mm_cvtss_si32(_mm_set_ss(v));
#else
  return static_cast<int32_t>(std::nearbyint(v));
#endif
}

// A rounded value as a sample, held at the rails; `clipped` counts the samples that met one.
inline int16_t saturate(int32_t rounded, uint64_t* clipped) {
  if (rounded < kLow || rounded > kHigh) [[unlikely]] {
    ++*clipped;
    return static_cast<int16_t>(rounded < kLow ? kLow : kHigh);
  }
  return static_cast<int16_t>(rounded);
}

}  // namespace zembrot::pcm16
