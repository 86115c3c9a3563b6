// SPDX-License-Identifier: MIT
// Tests of the line output coupling against the high-pass it stands for, worked out here in
// long double: every sample is the nearest integer to it (or held at a rail, and counted),
// whichever path runs and however the frames are split into calls, across a change of rate;
// and every path gives the plain C++ path's samples bit for bit.
#include "platform/devices/gf1/line_coupling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace zembrot {
namespace {

constexpr uint32_t kRate = 30'870'000;        // mHz, 20 voices
constexpr uint32_t kFasterRate = 41'160'000;  // 15 voices
constexpr size_t kFrames = 20000;
constexpr size_t kRateChangeAt = 12345;

// Steps, rail to rail jumps, a held level and tones with some noise, different on each side.
std::vector<int16_t> signal() {
  std::vector<int16_t> s(2 * kFrames);
  uint32_t seed = 7;
  for (size_t i = 0; i < kFrames; ++i) {
    seed = seed * 1103515245 + 12345;
    const double t = static_cast<double>(i);
    double left = 9000 * std::sin(t * 0.05) + static_cast<double>(seed >> 20) - 2048;
    double right = -12000 * std::sin(t * 0.4) + (i / 3000 % 2 ? 15000 : -15000);
    if (i % 4000 < 40) left = i % 2 ? 32767 : -32768;  // beyond the rails once coupled
    if (i >= 16000) right = 20000;                     // a held level that decays
    s[2 * i] = static_cast<int16_t>(std::lround(std::clamp(left, -32768.0, 32767.0)));
    s[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(right, -32768.0, 32767.0)));
  }
  return s;
}

long double pole(uint32_t rate_millihz) {
  const double one = static_cast<double>(int64_t{1} << 30);
  return std::llround((1.0 - 2.0 * std::numbers::pi * 2.0 * 1000.0 / rate_millihz) * one) /
         static_cast<long double>(one);
}

// y[n] = x[n] - x[n-1] + p y[n-1], p changing at kRateChangeAt.
std::vector<long double> ideal(const std::vector<int16_t>& in) {
  std::vector<long double> y(in.size());
  for (size_t ch = 0; ch < 2; ++ch) {
    long double last_x = 0, last_y = 0;
    for (size_t i = 0; i < kFrames; ++i) {
      const long double p = pole(i < kRateChangeAt ? kRate : kFasterRate);
      const long double x = in[2 * i + ch];
      last_y = x - last_x + p * last_y;
      last_x = x;
      y[2 * i + ch] = last_y;
    }
  }
  return y;
}

struct Split {
  const char* name;
  bool portable;  // couple_portable(), else couple() on `path`
  LineCoupling::Path path;
  std::vector<size_t> calls;  // frames a call, in turn
};

// The signal coupled as `split` says, with the rate changed at kRateChangeAt.
std::vector<int16_t> coupled(const Split& split, uint64_t* clipped) {
  std::vector<int16_t> out = signal();
  LineCoupling coupling(kRate);
  EXPECT_TRUE(coupling.set_path(split.path));
  size_t at = 0, call = 0;
  const auto run = [&](size_t end) {
    while (at < end) {
      const size_t n = std::min(split.calls[call++ % split.calls.size()], end - at);
      if (split.portable) {
        coupling.couple_portable(out.data() + 2 * at, n);
      } else {
        coupling.couple(out.data() + 2 * at, n);
      }
      at += n;
    }
  };
  run(kRateChangeAt);
  coupling.set_rate(kFasterRate);
  run(kFrames);
  *clipped = coupling.clipped_samples();
  return out;
}

class LineCouplingTest : public ::testing::TestWithParam<Split> {};

TEST_P(LineCouplingTest, GivesTheNearestSampleToTheHighPassAndCountsTheRails) {
  if (!LineCoupling::path_available(GetParam().path)) GTEST_SKIP() << "no such path here";
  const std::vector<long double> want = ideal(signal());
  uint64_t clipped = 0;
  const std::vector<int16_t> out = coupled(GetParam(), &clipped);

  uint64_t rails = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const long double y = std::clamp<long double>(want[i], -32768, 32767);
    rails += want[i] < -32768.5L || want[i] > 32767.5L;
    // The doubles stay far closer than this to the exact filter; only a value this near a
    // half could round either way.
    if (std::abs(y - std::floor(y) - 0.5L) > 1e-6L) {
      ASSERT_EQ(out[i], std::lround(y)) << "sample " << i << " of " << want[i];
    } else {
      ASSERT_LE(std::abs(out[i] - y), 0.5L + 1e-6L) << "sample " << i;
    }
  }
  EXPECT_GT(rails, 10u);
  EXPECT_EQ(clipped, rails);
  // The same operations in the same order on every path: the same samples to the bit, also
  // where a value lies so near a half that the check above lets it go either way.
  uint64_t portable_clipped = 0;
  const std::vector<int16_t> portable =
      coupled(Split{"", true, LineCoupling::Path::kPortable, {kFrames}}, &portable_clipped);
  EXPECT_EQ(out, portable);
}

using Path = LineCoupling::Path;
INSTANTIATE_TEST_SUITE_P(
    Splits, LineCouplingTest,
    ::testing::Values(Split{"Whole", false, Path::kSse2, {kFrames}},
                      Split{"OddCalls", false, Path::kSse2, {1, 3, 31, 512, 7, 2, 100}},
                      Split{"FrameByFrame", false, Path::kSse2, {1}},
                      Split{"Avx2Whole", false, Path::kAvx2, {kFrames}},
                      Split{"Avx2OddCalls", false, Path::kAvx2, {1, 3, 31, 512, 7, 2, 100, 9}},
                      Split{"Avx2EightAndFour", false, Path::kAvx2, {8, 4, 12, 5}},
                      Split{"Avx512Whole", false, Path::kAvx512, {kFrames}},
                      Split{"Avx512OddCalls", false, Path::kAvx512, {1, 3, 31, 512, 7, 2, 100, 9}},
                      Split{"Avx512EveryWidth", false, Path::kAvx512, {16, 8, 4, 28, 5, 17}},
                      Split{"PortableWhole", true, Path::kPortable, {kFrames}},
                      Split{"PortableOddCalls", true, Path::kPortable, {5, 31, 2}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zembrot
