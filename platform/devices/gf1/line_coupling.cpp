// SPDX-License-Identifier: MIT
// The line output coupling in double precision, a block of four frames at a time (four blocks
// side by side with AVX-512, two with AVX2, one with SSE2, a frame at a time in plain C++). Each
// output is rounded to the nearest integer (ties to even) from y[k] = z[k] + p^(k+1) y_start, where
// z[k] = d[k] + p z[k-1] sums the block's input steps d and y_start is the output before the
// block. The same operations in the same order on every path, with no fused multiply-add (the
// file is built with -ffp-contract=off), give the same samples everywhere, however the frames
// are split into calls: a block's frames take the same expressions whether they come in one
// call or in several. In exact arithmetic this is the recursion y[n] = x[n] - x[n-1] +
// p y[n-1]; the doubles stay within 1e-9 of it.
#include "platform/devices/gf1/line_coupling.h"

#include <cmath>
#include <numbers>

#if ZEMBROT_X86_VECTORS
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/machine/pcm16.h"

namespace zembrot {

namespace {

constexpr double kCornerHz = 2.0;
using pcm16::kHigh;
using pcm16::kLow;

// The pole is 1 - 2 pi fc / rate, the first terms of exp(-2 pi fc / rate) (the rest is below
// 10^-7 here), held to 30 fraction bits: plain arithmetic, so that it comes out the same with
// every maths library.
double coupling_pole(uint32_t rate_millihz) {
  const double rate = static_cast<double>(rate_millihz) / 1000.0;
  constexpr double kOne = static_cast<double>(int64_t{1} << 30);
  return static_cast<double>(
             std::llround((1.0 - 2.0 * std::numbers::pi * kCornerHz / rate) * kOne)) /
         kOne;
}

}  // namespace

LineCoupling::LineCoupling(uint32_t rate_millihz) {
  set_rate(rate_millihz);
}

void LineCoupling::set_rate(uint32_t rate_millihz) {
  const double pole = coupling_pole(rate_millihz);
  pole_power_[0] = 1.0;
  for (unsigned k = 1; k <= kBlock; ++k) pole_power_[k] = pole_power_[k - 1] * pole;
  // The next frame starts a block, from the last output.
  block_start_ = last_output_;
  position_ = 0;
}

void LineCoupling::couple_frame(int16_t* frame) {
  const double pole = pole_power_[1];
  const unsigned k = position_;
  for (unsigned ch = 0; ch < 2; ++ch) {
    const int32_t x = frame[ch];
    const auto step = static_cast<double>(x - last_input_[ch]);
    last_input_[ch] = x;
    block_sum_[ch] = k == 0 ? step : step + pole * block_sum_[ch];
    const double y = block_sum_[ch] + pole_power_[k + 1] * block_start_[ch];
    last_output_[ch] = y;
    if (k == kBlock - 1) block_start_[ch] = y;
    frame[ch] = pcm16::saturate(pcm16::round_to_int(y), &clipped_samples_);
  }
  position_ = (k + 1) % kBlock;
}

void LineCoupling::couple_portable(int16_t* stereo, size_t frames) {
  for (size_t i = 0; i < frames; ++i) couple_frame(stereo + 2 * i);
}

#if ZEMBROT_X86_VECTORS
// Two blocks a step, in registers of four doubles: each holds one frame of both blocks, (left,
// right) of the first block in the low half and of the second in the high half, so that every
// operation of the SSE2 loop below runs once for both, with the same values. Only the output
// before each block (the chain from block to block) is worked out a half at a time. Returns
// the frames done, a multiple of 8.
//
// No conversion instruction is needed either way. A sample s comes in as the double
// 2^52 + s + 32768: its offset-binary bits placed under that exponent. The filter only ever
// takes differences of inputs, and those are the same exact integers either way. Going out,
// adding 1.5 x 2^52 rounds a value to an integer as the conversion instruction does (to
// nearest, ties to even: the sum's last place is 1) and leaves it in the low 32 bits.
__attribute__((target("avx2"))) size_t LineCoupling::couple_pairs_avx2(int16_t* stereo,
                                                                       size_t frames) {
  constexpr double kInputBias = 4503599627370496.0 + 32768.0;  // 2^52 + 32,768
  constexpr double kRoundBias = 6755399441055744.0;            // 1.5 x 2^52
  const __m256d p1 = _mm256_set1_pd(pole_power_[1]), p2 = _mm256_set1_pd(pole_power_[2]),
                p3 = _mm256_set1_pd(pole_power_[3]);
  const __m128d p4 = _mm_set1_pd(pole_power_[4]);
  __m128d start = _mm_loadu_pd(block_start_.data());
  __m128d last_x =
      _mm_add_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<__m128i*>(last_input_.data()))),
                 _mm_set1_pd(kInputBias));
  const __m256i sign = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i exponent = _mm256_set1_epi32(0x43300000);  // the high half of 2^52
  const __m256d round_bias = _mm256_set1_pd(kRoundBias);
  const __m256i high_rail = _mm256_set1_epi16(static_cast<int16_t>(kHigh));
  const __m256i low_rail = _mm256_set1_epi16(static_cast<int16_t>(kLow));
  uint64_t clipped = 0;
  size_t i = 0;
  for (; frames - i >= 2 * kBlock; i += 2 * kBlock) {
    int16_t* pair = stereo + 2 * i;
    // Frames 0 to 3 (the first block) in the low half, 4 to 7 in the high one, offset binary.
    const __m256i v =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair)), sign);
    const __m256i w01 = _mm256_unpacklo_epi16(v, zero);  // frames 0, 1, then 4, 5
    const __m256i w23 = _mm256_unpackhi_epi16(v, zero);  // frames 2, 3, then 6, 7
    const __m256d x0 = _mm256_castsi256_pd(_mm256_unpacklo_epi32(w01, exponent));
    const __m256d x1 = _mm256_castsi256_pd(_mm256_unpackhi_epi32(w01, exponent));
    const __m256d x2 = _mm256_castsi256_pd(_mm256_unpacklo_epi32(w23, exponent));
    const __m256d x3 = _mm256_castsi256_pd(_mm256_unpackhi_epi32(w23, exponent));
    // The input before each block's first frame: the last block's last one, then the first
    // block's.
    const __m256d before =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(last_x), _mm256_castpd256_pd128(x3), 1);
    const __m256d z0 = _mm256_sub_pd(x0, before);
    const __m256d z1 = _mm256_add_pd(_mm256_sub_pd(x1, x0), _mm256_mul_pd(p1, z0));
    const __m256d z2 = _mm256_add_pd(_mm256_sub_pd(x2, x1), _mm256_mul_pd(p1, z1));
    const __m256d z3 = _mm256_add_pd(_mm256_sub_pd(x3, x2), _mm256_mul_pd(p1, z2));
    const __m128d mid = _mm_add_pd(_mm256_castpd256_pd128(z3), _mm_mul_pd(p4, start));
    const __m128d next = _mm_add_pd(_mm256_extractf128_pd(z3, 1), _mm_mul_pd(p4, mid));
    const __m256d starts = _mm256_insertf128_pd(_mm256_castpd128_pd256(start), mid, 1);
    const __m256d y0 = _mm256_add_pd(z0, _mm256_mul_pd(p1, starts));
    const __m256d y1 = _mm256_add_pd(z1, _mm256_mul_pd(p2, starts));
    const __m256d y2 = _mm256_add_pd(z2, _mm256_mul_pd(p3, starts));
    const __m256d y3 = _mm256_insertf128_pd(_mm256_castpd128_pd256(mid), next, 1);
    start = next;
    last_x = _mm256_extractf128_pd(x3, 1);
    const __m256 r0 = _mm256_castpd_ps(_mm256_add_pd(y0, round_bias));
    const __m256 r1 = _mm256_castpd_ps(_mm256_add_pd(y1, round_bias));
    const __m256 r2 = _mm256_castpd_ps(_mm256_add_pd(y2, round_bias));
    const __m256 r3 = _mm256_castpd_ps(_mm256_add_pd(y3, round_bias));
    // Back in frame order, the low halves picked out: frames 0 and 1 of the first block, then
    // of the second; the saturating pack then gives the first block's four frames, then the
    // second's.
    const __m256i f01 = _mm256_castps_si256(_mm256_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i f23 = _mm256_castps_si256(_mm256_shuffle_ps(r2, r3, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i out = _mm256_packs_epi32(f01, f23);
    // A sample that met a rail shows as one there; only then are the values counted.
    const __m256i at_rail =
        _mm256_or_si256(_mm256_cmpeq_epi16(out, high_rail), _mm256_cmpeq_epi16(out, low_rail));
    if (!_mm256_testz_si256(at_rail, at_rail)) [[unlikely]] {
      alignas(32) int32_t rounded[16];
      _mm256_store_si256(reinterpret_cast<__m256i*>(rounded), f01);
      _mm256_store_si256(reinterpret_cast<__m256i*>(rounded + 8), f23);
      for (const int32_t r : rounded) clipped += static_cast<uint64_t>(r < kLow || r > kHigh);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair), out);
  }
  _mm_storeu_pd(block_start_.data(), start);
  _mm_storeu_pd(last_output_.data(), start);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(last_input_.data()),
                   _mm_cvtpd_epi32(_mm_sub_pd(last_x, _mm_set1_pd(kInputBias))));
  clipped_samples_ += clipped;
  return i;
}
#endif

#if ZEMBROT_X86_VECTORS
// Four blocks a step, in registers of eight doubles, as the AVX2 loop above takes two: block k
// of the step in the register's k-th quarter. The chain from block to block is worked out a
// quarter at a time. Returns the frames done, a multiple of 16.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 headers start some results from an undefined register, which its
// warnings then take for a use of an uninitialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) size_t
LineCoupling::couple_quads_avx512(int16_t* stereo, size_t frames) {
  constexpr double kInputBias = 4503599627370496.0 + 32768.0;  // 2^52 + 32,768
  constexpr double kRoundBias = 6755399441055744.0;            // 1.5 x 2^52
  const __m512d p1 = _mm512_set1_pd(pole_power_[1]), p2 = _mm512_set1_pd(pole_power_[2]),
                p3 = _mm512_set1_pd(pole_power_[3]);
  const __m128d p4 = _mm_set1_pd(pole_power_[4]);
  __m128d start = _mm_loadu_pd(block_start_.data());
  const __m128d last_x =
      _mm_add_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<__m128i*>(last_input_.data()))),
                 _mm_set1_pd(kInputBias));
  // The last input of the block before each block: the last step's fourth, then this step's
  // first three (at the start, the input before the first frame in the top quarter).
  __m512d previous_x3 = _mm512_broadcast_f64x2(last_x);
  const __m512i sign = _mm512_set1_epi16(static_cast<int16_t>(0x8000));
  const __m512i zero = _mm512_setzero_si512();
  const __m512i exponent = _mm512_set1_epi32(0x43300000);
  const __m512d round_bias = _mm512_set1_pd(kRoundBias);
  const __m512i high_rail = _mm512_set1_epi16(static_cast<int16_t>(kHigh));
  const __m512i low_rail = _mm512_set1_epi16(static_cast<int16_t>(kLow));
  uint64_t clipped = 0;
  size_t i = 0;
  for (; frames - i >= 4 * kBlock; i += 4 * kBlock) {
    int16_t* quad = stereo + 2 * i;
    // Each quarter holds a block's four frames, offset binary, and then its frames k as
    // (left, right) doubles.
    const __m512i v = _mm512_xor_si512(_mm512_loadu_si512(quad), sign);
    const __m512i w01 = _mm512_unpacklo_epi16(v, zero);
    const __m512i w23 = _mm512_unpackhi_epi16(v, zero);
    const __m512d x0 = _mm512_castsi512_pd(_mm512_unpacklo_epi32(w01, exponent));
    const __m512d x1 = _mm512_castsi512_pd(_mm512_unpackhi_epi32(w01, exponent));
    const __m512d x2 = _mm512_castsi512_pd(_mm512_unpacklo_epi32(w23, exponent));
    const __m512d x3 = _mm512_castsi512_pd(_mm512_unpackhi_epi32(w23, exponent));
    const __m512d before = _mm512_castsi512_pd(
        _mm512_alignr_epi64(_mm512_castpd_si512(x3), _mm512_castpd_si512(previous_x3), 6));
    previous_x3 = x3;
    const __m512d z0 = _mm512_sub_pd(x0, before);
    const __m512d z1 = _mm512_add_pd(_mm512_sub_pd(x1, x0), _mm512_mul_pd(p1, z0));
    const __m512d z2 = _mm512_add_pd(_mm512_sub_pd(x2, x1), _mm512_mul_pd(p1, z1));
    const __m512d z3 = _mm512_add_pd(_mm512_sub_pd(x3, x2), _mm512_mul_pd(p1, z2));
    // The output before each block, from the one before it, and the last block's last.
    const __m128d s1 = _mm_add_pd(_mm512_castpd512_pd128(z3), _mm_mul_pd(p4, start));
    const __m128d s2 = _mm_add_pd(_mm512_extractf64x2_pd(z3, 1), _mm_mul_pd(p4, s1));
    const __m128d s3 = _mm_add_pd(_mm512_extractf64x2_pd(z3, 2), _mm_mul_pd(p4, s2));
    const __m128d s4 = _mm_add_pd(_mm512_extractf64x2_pd(z3, 3), _mm_mul_pd(p4, s3));
    const __m512d starts = _mm512_insertf64x4(
        _mm512_castpd256_pd512(_mm256_insertf128_pd(_mm256_castpd128_pd256(start), s1, 1)),
        _mm256_insertf128_pd(_mm256_castpd128_pd256(s2), s3, 1), 1);
    const __m512d y3 = _mm512_insertf64x4(
        _mm512_castpd256_pd512(_mm256_insertf128_pd(_mm256_castpd128_pd256(s1), s2, 1)),
        _mm256_insertf128_pd(_mm256_castpd128_pd256(s3), s4, 1), 1);
    start = s4;
    const __m512d y0 = _mm512_add_pd(z0, _mm512_mul_pd(p1, starts));
    const __m512d y1 = _mm512_add_pd(z1, _mm512_mul_pd(p2, starts));
    const __m512d y2 = _mm512_add_pd(z2, _mm512_mul_pd(p3, starts));
    const __m512 r0 = _mm512_castpd_ps(_mm512_add_pd(y0, round_bias));
    const __m512 r1 = _mm512_castpd_ps(_mm512_add_pd(y1, round_bias));
    const __m512 r2 = _mm512_castpd_ps(_mm512_add_pd(y2, round_bias));
    const __m512 r3 = _mm512_castpd_ps(_mm512_add_pd(y3, round_bias));
    const __m512i f01 = _mm512_castps_si512(_mm512_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m512i f23 = _mm512_castps_si512(_mm512_shuffle_ps(r2, r3, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m512i out = _mm512_packs_epi32(f01, f23);  // each quarter a block's four frames
    if ((_mm512_cmpeq_epi16_mask(out, high_rail) | _mm512_cmpeq_epi16_mask(out, low_rail)) != 0)
        [[unlikely]] {
      alignas(64) int32_t rounded[32];
      _mm512_store_si512(rounded, f01);
      _mm512_store_si512(rounded + 16, f23);
      for (const int32_t r : rounded) clipped += static_cast<uint64_t>(r < kLow || r > kHigh);
    }
    _mm512_storeu_si512(quad, out);
  }
  const __m128d last = _mm512_extractf64x2_pd(previous_x3, 3);
  _mm_storeu_pd(block_start_.data(), start);
  _mm_storeu_pd(last_output_.data(), start);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(last_input_.data()),
                   _mm_cvtpd_epi32(_mm_sub_pd(last, _mm_set1_pd(kInputBias))));
  clipped_samples_ += clipped;
  return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

#if defined(__SSE2__)
void LineCoupling::couple(int16_t* stereo, size_t frames) {
  size_t i = 0;
  for (; i < frames && position_ != 0; ++i) couple_frame(stereo + 2 * i);
#if ZEMBROT_X86_VECTORS
  if (path_ >= Path::kAvx512 && frames - i >= 4 * kBlock)
    i += couple_quads_avx512(stereo + 2 * i, frames - i);
  if (path_ >= Path::kAvx2 && frames - i >= 2 * kBlock)
    i += couple_pairs_avx2(stereo + 2 * i, frames - i);
#endif
  if (path_ >= Path::kSse2 && frames - i >= kBlock) {
    // Left and right side by side in each register.
    const __m128d p1 = _mm_set1_pd(pole_power_[1]), p2 = _mm_set1_pd(pole_power_[2]),
                  p3 = _mm_set1_pd(pole_power_[3]), p4 = _mm_set1_pd(pole_power_[4]);
    __m128d start = _mm_loadu_pd(block_start_.data());
    __m128d last_x =
        _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<__m128i*>(last_input_.data())));
    const __m128i bias = _mm_set1_epi32(-kLow);
    uint64_t clipped = 0;
    for (; frames - i >= kBlock; i += kBlock) {
      int16_t* block = stereo + 2 * i;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
      const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);  // frames 0 and 1
      const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);  // frames 2 and 3
      const __m128d x0 = _mm_cvtepi32_pd(lo), x1 = _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0xEE));
      const __m128d x2 = _mm_cvtepi32_pd(hi), x3 = _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0xEE));
      const __m128d z0 = _mm_sub_pd(x0, last_x);
      const __m128d z1 = _mm_add_pd(_mm_sub_pd(x1, x0), _mm_mul_pd(p1, z0));
      const __m128d z2 = _mm_add_pd(_mm_sub_pd(x2, x1), _mm_mul_pd(p1, z1));
      const __m128d z3 = _mm_add_pd(_mm_sub_pd(x3, x2), _mm_mul_pd(p1, z2));
      const __m128d y0 = _mm_add_pd(z0, _mm_mul_pd(p1, start));
      const __m128d y1 = _mm_add_pd(z1, _mm_mul_pd(p2, start));
      const __m128d y2 = _mm_add_pd(z2, _mm_mul_pd(p3, start));
      start = _mm_add_pd(z3, _mm_mul_pd(p4, start));
      last_x = x3;
      const __m128i a = _mm_unpacklo_epi64(_mm_cvtpd_epi32(y0), _mm_cvtpd_epi32(y1));
      const __m128i b = _mm_unpacklo_epi64(_mm_cvtpd_epi32(y2), _mm_cvtpd_epi32(start));
      // Inside the rails every sample plus 32,768 has no bits above the low 16.
      const __m128i above =
          _mm_srli_epi32(_mm_or_si128(_mm_add_epi32(a, bias), _mm_add_epi32(b, bias)), 16);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(above, _mm_setzero_si128())) != 0xFFFF) [[unlikely]] {
        alignas(16) int32_t rounded[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(rounded), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(rounded + 4), b);
        for (const int32_t r : rounded) clipped += static_cast<uint64_t>(r < kLow || r > kHigh);
      }
      // The saturating pack holds each sample at its rail.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_packs_epi32(a, b));
    }
    _mm_storeu_pd(block_start_.data(), start);
    _mm_storeu_pd(last_output_.data(), start);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(last_input_.data()), _mm_cvtpd_epi32(last_x));
    clipped_samples_ += clipped;
  }
  for (; i < frames; ++i) couple_frame(stereo + 2 * i);
}
#else
void LineCoupling::couple(int16_t* stereo, size_t frames) {
  couple_portable(stereo, frames);
}
#endif

bool LineCoupling::path_available(Path path) {
  switch (path) {
    case Path::kPortable:
      return true;
    case Path::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case Path::kAvx2:
      return gf1::cpu_has_avx2();
    case Path::kAvx512:
      return gf1::cpu_has_avx2() && gf1::cpu_has_avx512();
  }
  return false;
}

LineCoupling::Path LineCoupling::fastest_path() {
  for (const Path path : {Path::kAvx512, Path::kAvx2, Path::kSse2}) {
    if (path_available(path)) return path;
  }
  return Path::kPortable;
}

bool LineCoupling::set_path(Path path) {
  if (!path_available(path)) return false;
  path_ = path;
  return true;
}

}  // namespace zembrot
