// SPDX-License-Identifier: MIT
// One play of the module, from the start of playback until the song has gone round once.
#include "module_check.h"

#include <cstdio>
#include <mutex>

#include "launcher/player/player.h"
#include "launcher/player/player_host.h"
#include "platform/machine/printable.h"

namespace zembrot::zmag {

bool render_module_once(const std::string& path, ModuleRender* out, std::string* error) {
  auto host = make_player_host(nullptr);
  if (!load_module_file(*host, path, error)) return false;
  Machine& m = host->machine();
  PlayerState& p = host->player;
  player_install(m, p);
  {
    std::lock_guard interrupts_off(m.lock());
    host->card->sync();
  }
  // What the upload into card memory did to the counts is not the song's.
  const uint64_t before = host->chip->clipped_samples() + host->card->clipped_samples();
  start_playback(m, p);
  constexpr uint64_t kStepPs = kPicosPerSecond / 50;  // about a tick of the song
  const uint64_t start_ps = m.clock().now_ps;
  const auto end_ps = start_ps + static_cast<uint64_t>(kMaxRenderSeconds * kPicosPerSecond);
  // The song has gone round once when its order position goes back, or when it has started
  // more patterns than its order list holds (a song of one position comes back to the same).
  uint16_t highest = 0, last_row = 64;
  unsigned patterns_started = 0;
  uint64_t now = start_ps;
  while (now < end_ps) {
    now += kStepPs;
    m.run_until(now);
    uint16_t position, row_counter, length;
    {
      std::lock_guard interrupts_off(m.lock());
      position = p.order_position;
      row_counter = p.row_counter;
      length = p.song.song_length;
    }
    if (row_counter < last_row) ++patterns_started;  // the row count starts again at a pattern
    last_row = row_counter;
    if (position < highest || patterns_started > length) {
      out->looped = true;
      break;
    }
    highest = position;
  }
  stop_playback(m, p);
  out->seconds = static_cast<double>(now - start_ps) / static_cast<double>(kPicosPerSecond);
  out->clipped = host->chip->clipped_samples() + host->card->clipped_samples() - before;
  return true;
}

std::string clipping_warning(const std::string& path, const ModuleRender& render) {
  if (render.clipped == 0) return "";
  char line[256];
  std::snprintf(line, sizeof line,
                ": warning: %llu samples clipped at the 16-bit rails in %.1f s of music; lower "
                "the loudest samples' volumes or the song's volume commands",
                static_cast<unsigned long long>(render.clipped), render.seconds);
  return printable_path(path) + line;
}

}  // namespace zembrot::zmag
