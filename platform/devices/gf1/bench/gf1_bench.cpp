// Benchmark of GF1 rendering: a chip with a given number of active voices, of which a given
// number play looped samples at different rates and pans while the rest sit stopped at the
// silent volume, as between the notes of a song. Arguments: active voices, playing voices.
// Reports output frames per CPU second and the multiple of real time at the chip's own rate
// (617,400 / active voices frames per second). BM_RenderPath renders the same with each way of
// mixing 8-bit voices that this processor runs (0 plain C++, 1 SSE2, 2 AVX2). BM_LineCoupling
// puts a second of noise through the card's line output coupling, in the card's chunks of 512
// frames, in plain C++ (0), with SSE2 where the build has it (1) and with AVX2 (2) and
// AVX-512 (3) where the processor has them: items are frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "platform/devices/gf1/gf1.h"
#include "platform/devices/gf1/line_coupling.h"
#include "platform/devices/gf1/tests/gf1_fixture.h"

namespace {

using namespace zembrot;

void render(benchmark::State& state, int voices, int playing, gf1::MixPath path) {
  Gf1 chip;
  if (!chip.set_mix_path(path)) {
    state.SkipWithError("this processor lacks that mixing path");
    return;
  }
  zembrot::testing::Gf1Driver card{chip};
  card.initialise(voices);
  constexpr uint32_t kSampleBytes = 4096;
  for (uint32_t a = 0; a < 8 * kSampleBytes; ++a) {
    card.write_card_byte(a, static_cast<uint8_t>((a * 37) ^ (a >> 3)));
  }
  // Note frequencies from the player's table, from the lowest octave to the top one.
  const uint16_t frequencies[] = {138, 276, 552, 1045, 207, 369, 414, 185};
  for (int v = 0; v < playing; ++v) {
    const auto base = static_cast<uint32_t>(v % 8) * kSampleBytes;
    card.play(v, base, base + 1000, base + 4000, frequencies[v % 8],
              static_cast<uint16_t>(0xE000 + (v % 16) * 0x100), static_cast<uint8_t>(v % 16),
              gf1::kVcLoop);
  }
  const auto frames = static_cast<size_t>(512);
  std::vector<int16_t> out(2 * frames);
  for (auto _ : state) {
    chip.render(out.data(), frames);
    benchmark::DoNotOptimize(out.data());
  }
  const double total = static_cast<double>(state.iterations()) * static_cast<double>(frames);
  state.counters["frames_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(total / chip.frame_rate(), benchmark::Counter::kIsRate);
  state.SetLabel(gf1::mix_path_name(path));
}

void BM_Render(benchmark::State& state) {
  render(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
         gf1::fastest_mix_path());
}

void BM_RenderPath(benchmark::State& state) {
  render(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
         static_cast<gf1::MixPath>(state.range(2)));
}

void BM_LineCoupling(benchmark::State& state) {
  constexpr size_t kFrames = 30720;
  constexpr size_t kChunk = 512;
  std::vector<int16_t> in(2 * kFrames);
  uint32_t seed = 1;
  for (int16_t& v : in) {
    seed = seed * 1103515245 + 12345;
    v = static_cast<int16_t>(static_cast<int>(seed >> 16) % 20000 - 10000);
  }
  zembrot::LineCoupling coupling(30'870'000);
  const bool portable = state.range(0) == 0;
  if (!coupling.set_path(static_cast<LineCoupling::Path>(state.range(0)))) {
    state.SkipWithError("this processor lacks that path");
    return;
  }
  std::vector<int16_t> chunk(2 * kChunk);
  for (auto _ : state) {
    for (size_t at = 0; at < kFrames; at += kChunk) {
      std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(2 * at), 2 * kChunk, chunk.begin());
      if (portable) {
        coupling.couple_portable(chunk.data(), kChunk);
      } else {
        coupling.couple(chunk.data(), kChunk);
      }
      benchmark::DoNotOptimize(chunk.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}

BENCHMARK(BM_Render)
    ->ArgNames({"voices", "playing"})
    ->Args({1, 1})
    ->Args({4, 4})
    ->Args({14, 14})
    ->Args({20, 20})
    ->Args({32, 32})
    ->Args({20, 8})
    ->Args({20, 0})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_RenderPath)
    ->ArgNames({"voices", "playing", "path"})
    ->ArgsProduct({{20}, {20}, {0, 1, 2}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_LineCoupling)
    ->ArgName("simd")
    ->DenseRange(0, 3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
