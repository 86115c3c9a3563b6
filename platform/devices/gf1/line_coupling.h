// SPDX-License-Identifier: MIT
// The card's line output coupling: the capacitor behind the output jack, a first-order
// high-pass with its corner at 2 Hz, far below anything audible (-0.04 dB at 20 Hz), so that a
// level held by stopped voices (each keeps adding the byte under its position) decays within
// about half a second, as it does behind a real card, while the music passes unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/devices/gf1/cpu_features.h"

namespace zembrot {

class LineCoupling {
 public:
  explicit LineCoupling(uint32_t rate_millihz);

  // Couples interleaved stereo frames in place; samples the filter takes beyond the 16-bit
  // rails are held there and counted.
  void couple(int16_t* stereo, size_t frames);
  // The same with no SIMD (what a build without SSE2 runs): the same samples.
  void couple_portable(int16_t* stereo, size_t frames);
  // The ways couple() may go: a frame at a time, or a block at a time with SSE2, two with AVX2
  // or four with AVX-512, each way also taking the narrower ones for what is left. Every way
  // gives the same samples.
  enum class Path : uint8_t { kPortable, kSse2, kAvx2, kAvx512 };
  static bool path_available(Path path);
  static Path fastest_path();
  // Chooses the way couple() goes (the fastest this processor runs unless told); false (and no
  // change) if this build or processor lacks it.
  bool set_path(Path path);
  // From the next frame on the pole is the one for `rate_millihz`; the filter carries on.
  void set_rate(uint32_t rate_millihz);

  uint64_t clipped_samples() const { return clipped_samples_; }

  // Frames whose outputs hang on the same filter state: y[n] = x[n] - x[n-1] + p y[n-1] is
  // evaluated a block at a time, each output from the state before its block, which breaks the
  // chain of one multiply and add per frame that the plain recursion must wait on.
  static constexpr unsigned kBlock = 4;

 private:
  void couple_frame(int16_t* frame);
#if ZEMBROT_X86_VECTORS
  size_t couple_pairs_avx2(int16_t* stereo, size_t frames);
  size_t couple_quads_avx512(int16_t* stereo, size_t frames);
#endif

  // pole_power_[k] = p^k.
  std::array<double, kBlock + 1> pole_power_{};
  // Per channel: the input before the next frame, the output before the block the next frame
  // belongs to, the block's filtered input so far (sum of p^(k-j) (x[j] - x[j-1])) and the last
  // output.
  std::array<int32_t, 2> last_input_{};
  std::array<double, 2> block_start_{};
  std::array<double, 2> block_sum_{};
  std::array<double, 2> last_output_{};
  unsigned position_ = 0;  // of the next frame in its block
  uint64_t clipped_samples_ = 0;
  Path path_ = fastest_path();
};

}  // namespace zembrot
