// Rendering benchmarks: a 4-channel and an 8-channel song through the real clock, player and
// GF1 stand-in for 60 s of music, as modrender does (WAV output left out: the sink drops the
// frames). `player_bench --write-modules DIR` writes the bench songs (4, 6 and 8
// channels) for compare.sh and same_output.sh instead.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "launcher/player/player.h"
#include "launcher/player/tests/demo_songs.h"
#include "launcher/player/tests/player_rig.h"
#include "platform/machine/audio_sink.h"

namespace zembrot {
namespace {

void render_song(benchmark::State& state, int channels) {
  const std::vector<uint8_t> bytes = testing::demo_song(channels).bytes();
  for (auto _ : state) {
    NullSink sink;
    testing::Rig rig(bytes, &sink);
    player_install(rig.m(), rig.p());
    start_playback(rig.m(), rig.p());
    rig.m().run_until(rig.m().clock().now_ps + 60 * kPicosPerSecond);
    benchmark::DoNotOptimize(rig.host->card->frames_rendered());
  }
  state.counters["music_s_per_s"] = benchmark::Counter(
      60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Render4Channels60s(benchmark::State& state) {
  render_song(state, 4);
}
void BM_Render8Channels60s(benchmark::State& state) {
  render_song(state, 8);
}
BENCHMARK(BM_Render4Channels60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render8Channels60s)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zembrot

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-modules") == 0) {
    const std::string dir = argv[2];
    zembrot::testing::write_file(dir + "/demo4.mod", zembrot::testing::demo_song(4).bytes());
    zembrot::testing::write_file(dir + "/demo6.mod", zembrot::testing::demo_song(6).bytes());
    zembrot::testing::write_file(dir + "/demo8.mod", zembrot::testing::demo_song(8).bytes());
    zembrot::testing::write_file(dir + "/peer4.mod", zembrot::testing::demo_song(4, true).bytes());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
