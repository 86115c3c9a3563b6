// Runs one module image through the loader and the player (see fuzz_one.h).
#include "launcher/player/fuzz/fuzz_one.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "launcher/player/player.h"
#include "launcher/player/player_host.h"

namespace zembrot::fuzz {

void run_module_bytes(const uint8_t* data, size_t size, int ticks) {
  std::string path = "/tmp/zembrot_player_fuzz_" + std::to_string(getpid()) + ".mod";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  auto host = make_player_host(nullptr);
  std::string error;
  if (load_module_file(*host, path, &error)) {
    Machine& m = host->machine();
    PlayerState& p = host->player;
    for (int t = 0; t < ticks; ++t) {
      player_tick(m, p);
      ramp_down_pass(m, p);
      voice_update_pass(m, p);
    }
  }
  std::remove(path.c_str());
}

}  // namespace zembrot::fuzz
