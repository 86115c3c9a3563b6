// modtrace FILE [TICKS]: loads a module with the real loader into a GF1 stand-in and runs the
// player through its playback clock, one timer interrupt's step at a time in emulated time but
// without the timer chip or sound, printing one line of integers per player tick.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/player/player.h"
#include "launcher/player/player_host.h"
#include "tools/cli/cli.h"
#include "tools/cli/files.h"

namespace {

constexpr long kDefaultTicks = 1000;

const zembrot::cli::Tool kTool{
    "modtrace",
    {"[OPTIONS] FILE [TICKS]"},
    "Loads the module FILE with the player's own loader into a GF1 stand-in and runs the\n"
    "player tick by tick for TICKS ticks (1000 unless told), without timer or sound, printing\n"
    "one line of integers per tick: tick, order, row, speed, rate, then for each channel its\n"
    "sample, period, volume, frequency value and trigger mode.\n",
    "A file without a module signature the player knows is traced all the same, as a\n"
    "15-sample module, with a warning. Exit codes: 0 done; 1 the module could not be loaded;\n"
    "2 a bad command line.\n"};

}  // namespace

int main(int argc, char** argv) {
  using namespace zembrot;
  const cli::Parsed parsed = cli::parse(argc, argv, kTool, {});
  if (parsed.exit_code) return *parsed.exit_code;
  const std::vector<std::string>& operands = parsed.args.positional;
  if (operands.empty() || operands.size() > 2)
    return cli::usage_error(kTool.name, "needs FILE, and at most TICKS");
  long ticks = kDefaultTicks;
  if (operands.size() == 2 && !cli::parse_int(operands[1], 0, LONG_MAX, &ticks))
    return cli::usage_error(kTool.name,
                            "TICKS must be a whole number of 0 or more, not '" + operands[1] + "'");
  const std::string& path = operands[0];
  std::string error;
  if (!cli::check_input(path, cli::kModuleFile, &error)) {
    std::fprintf(stderr, "modtrace: %s\n", error.c_str());
    return 1;
  }
  const std::string warning = module_signature_warning(path);
  if (!warning.empty()) std::fprintf(stderr, "modtrace: %s\n", warning.c_str());
  auto host = make_player_host(nullptr);
  if (!load_module_file(*host, path, &error)) {
    std::fprintf(stderr, "modtrace: %s\n", error.c_str());
    return 1;
  }
  Machine& m = host->machine();
  PlayerState& p = host->player;
  reset_playback_clock(p);
  std::printf("# modtrace %s: %u channels, song length %u, restart %u\n", cli::shown(path).c_str(),
              unsigned{p.channel_count}, unsigned{p.song.song_length},
              unsigned{p.song.restart_position});
  std::printf(
      "# tick order row speed rate | sample period volume frequency trigger (per channel)\n");
  uint64_t now = m.clock().now_ps;
  for (long t = 1; t <= ticks;) {
    ClockWork work;
    {
      std::lock_guard interrupts_off(m.lock());
      work = playback_clock_step(m, p);
    }
    // The card follows emulated time between the interrupts, so the passes meet real voices.
    now += kPlaybackInterruptPs;
    m.run_until(now);
    if (work != ClockWork::kTick) continue;
    std::printf("%ld %u %u %u %u", t, unsigned{p.order_position}, unsigned{p.row_counter},
                unsigned{p.speed}, unsigned{p.clock.tick_rate});
    for (int k = 0; k < p.channel_count; ++k) {
      const ChannelRecord& ch = p.channels[static_cast<size_t>(k)];
      std::printf(" | %u %u %u %u %u", unsigned{ch.sample_number}, unsigned{ch.period},
                  unsigned{ch.volume}, unsigned{ch.frequency_value}, unsigned{ch.trigger_mode});
    }
    std::printf("\n");
    ++t;
  }
  return 0;
}
