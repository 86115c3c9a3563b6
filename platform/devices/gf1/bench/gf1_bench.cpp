// Benchmark of GF1 rendering: 20 active voices, 8 of them playing looped samples at different
// rates and pans, the rest stopped at the silent volume, as while the magazine plays music.
// Reports output frames per CPU second and the multiple of real time at 30,870 frames/s.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/devices/gf1/gf1.h"
#include "platform/devices/gf1/tests/gf1_fixture.h"

namespace {

using namespace zembrot;

void BM_Render20Voices8Looping(benchmark::State& state) {
  Gf1 chip;
  zembrot::testing::Gf1Driver card{chip};
  card.initialise(20);
  for (uint32_t a = 0; a < 8 * 4096; ++a) {
    card.write_card_byte(a, static_cast<uint8_t>((a * 37) ^ (a >> 3)));
  }
  const uint16_t frequencies[] = {138, 276, 552, 1045, 207, 369, 414, 185};
  for (int v = 0; v < 8; ++v) {
    const auto base = static_cast<uint32_t>(v * 4096);
    card.play(v, base, base + 1000, base + 4000, frequencies[v],
              0xF000 + static_cast<uint16_t>(v * 0x120), static_cast<uint8_t>(v * 2), gf1::kVcLoop);
  }
  const auto frames = static_cast<size_t>(state.range(0));
  std::vector<int16_t> out(2 * frames);
  for (auto _ : state) {
    chip.render(out.data(), frames);
    benchmark::DoNotOptimize(out.data());
  }
  const double total = static_cast<double>(state.iterations()) * static_cast<double>(frames);
  state.counters["frames_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(total / chip.frame_rate(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Render20Voices8Looping)->Arg(512)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
