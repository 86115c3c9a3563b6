// modtrace FILE [TICKS]: loads a module with the real loader into a GF1 stand-in and runs the
// player tick by tick, without timer or sound, printing one line of integers per player tick.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/player/player.h"
#include "launcher/player/player_host.h"

namespace {

constexpr long kDefaultTicks = 1000;
// Emulated time between the tick and its passes, as the 1000 Hz clock spaces them.
constexpr uint64_t kInterruptPs = zembrot::kPicosPerSecond * 1193 / 1193182;

int usage() {
  std::fprintf(stderr, "usage: modtrace FILE [TICKS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zembrot;
  if (argc < 2 || argc > 3) return usage();
  long ticks = kDefaultTicks;
  if (argc == 3) {
    char* end = nullptr;
    ticks = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || ticks < 0) {
      std::fprintf(stderr, "modtrace: TICKS must be a whole number of 0 or more, not '%s'\n",
                   argv[2]);
      return 2;
    }
  }
  auto host = make_player_host(nullptr);
  std::string error;
  if (!load_module_file(*host, argv[1], &error)) {
    std::fprintf(stderr, "modtrace: %s\n", error.c_str());
    return 1;
  }
  Machine& m = host->machine();
  PlayerState& p = host->player;
  set_tick_rate(p, 50);
  std::printf("# modtrace %s: %u channels, song length %u, restart %u\n", argv[1],
              unsigned{p.channel_count}, unsigned{p.song.song_length},
              unsigned{p.song.restart_position});
  std::printf(
      "# tick order row speed rate | sample period volume frequency trigger (per channel)\n");
  uint64_t tick_start = m.clock().now_ps;
  for (long t = 1; t <= ticks; ++t) {
    {
      std::lock_guard interrupts_off(m.lock());
      player_tick(m, p);
    }
    std::printf("%ld %u %u %u %u", t, unsigned{p.order_position}, unsigned{p.row_counter},
                unsigned{p.speed}, unsigned{p.clock.tick_rate});
    for (int k = 0; k < p.channel_count; ++k) {
      const ChannelRecord& ch = p.channels[static_cast<size_t>(k)];
      std::printf(" | %u %u %u %u %u", unsigned{ch.sample_number}, unsigned{ch.period},
                  unsigned{ch.volume}, unsigned{ch.frequency_value}, unsigned{ch.trigger_mode});
    }
    std::printf("\n");
    // The passes at the 4th and 5th interrupt after the tick, so the card state is real; the
    // next tick after 1000 / rate interrupts' worth of time.
    m.run_until(tick_start + 4 * kInterruptPs);
    ramp_down_pass(m, p);
    m.run_until(tick_start + 5 * kInterruptPs);
    voice_update_pass(m, p);
    tick_start += kPicosPerSecond / std::max<uint16_t>(p.clock.tick_rate, 1);
    m.run_until(tick_start);
  }
  return 0;
}
