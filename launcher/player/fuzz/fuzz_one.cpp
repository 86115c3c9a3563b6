// Runs one module image through the loader and the player (see fuzz_one.h).
#include "launcher/player/fuzz/fuzz_one.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/card/card_init.h"
#include "launcher/player/player.h"
#include "launcher/player/player_host.h"

namespace zembrot::fuzz {

namespace {

// The file the loader reads: one per process, kept open and written again in place for every
// input, cut only when an input is shorter than the last, and removed when the process ends
// (making, truncating and closing a file per input cost a fifth of the player's work).
struct ScratchFile {
  std::string path;
  int fd = -1;
  size_t size = 0;
  ScratchFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    path = folder + "/zembrot_player_fuzz_" + std::to_string(getpid()) + ".mod";
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  }
  ~ScratchFile() {
    if (fd >= 0) ::close(fd);
    std::remove(path.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  void write(const std::vector<uint8_t>& bytes) {
    if (fd < 0) return;  // the loader then reports the file missing, as for any unreadable one
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done < size && ::ftruncate(fd, static_cast<off_t>(done)) != 0) done = size;
    size = done;
  }
};

// One rig for every input of the process: booting a machine and making a card's memory cost
// more than the input itself. Each input starts from the state saved once the rig was ready
// (machine memory with DOS's arena, the player, the clock), so it runs exactly as on a fresh
// rig. The chip is not copied back (that is 1 MiB of card memory): it is reset to power-up,
// which clears only the few hundred bytes the last input uploaded, and the card initialisation
// runs on it again, as on the fresh rig (it touches no machine memory).
struct Rig {
  // DOS, the loader and the player touch conventional memory only (the arena ends at 0xA000).
  static constexpr uint32_t kTouchedBytes = 0xA0000;

  std::unique_ptr<PlayerHost> host = make_player_host(nullptr, CardTiming::kRegistersOnly);
  std::vector<uint8_t> memory{host->machine().memory(), host->machine().memory() + kTouchedBytes};
  PlayerState player = host->player;
  uint64_t now_ps = host->machine().clock().now_ps;

  PlayerHost& fresh() {
    Machine& m = host->machine();
    std::memcpy(m.memory(), memory.data(), memory.size());
    host->player = player;
    host->chip->power_on_reset();
    card_initialisation(m, host->player);
    song_position_reset(host->player);
    m.clock().now_ps = now_ps;
    return *host;
  }
};

}  // namespace

size_t limit_sample_upload(std::vector<uint8_t>& bytes, size_t budget) {
  size_t offsets[31];
  const size_t fields = module_sample_length_fields(bytes.data(), bytes.size(), offsets);
  size_t total = 0;
  for (size_t i = 0; i < fields; ++i) {
    uint8_t* field = bytes.data() + offsets[i];
    size_t length = (size_t{field[0]} << 8 | field[1]) * 2;
    size_t room = budget - total;
    if (length > room) {
      length = room & ~size_t{1};
      field[0] = static_cast<uint8_t>(length / 2 >> 8);
      field[1] = static_cast<uint8_t>(length / 2);
    }
    total += length;
  }
  return total;
}

RunOutcome run_module_bytes(const uint8_t* data, size_t size, int ticks) {
  std::vector<uint8_t> bytes(data, data + size);
  limit_sample_upload(bytes, kSampleUploadBudget);
  // The loader reads a file through DOS, so the bytes go through one.
  static ScratchFile scratch;
  const std::string& path = scratch.path;
  scratch.write(bytes);
  static Rig rig;
  PlayerHost& host = rig.fresh();
  Machine& m = host.machine();
  PlayerState& p = host.player;
  std::string error;
  RunOutcome outcome;
  int& ticks_run = outcome.ticks_run;
  outcome.loaded = load_module_file(host, path, &error);
  if (outcome.loaded) {
    reset_playback_clock(p);
    std::lock_guard interrupts_off(m.lock());
    // Every tempo from 12 ticks per second up carries within 84 interrupts; the bound only
    // guards against a clock that never carries.
    for (long step = 0; ticks_run < ticks && step < 100L * ticks; ++step) {
      if (playback_clock_step(m, p) == ClockWork::kTick) ++ticks_run;
    }
  }
  outcome.player = p;
  return outcome;
}

}  // namespace zembrot::fuzz
