// The player tests' rig: a module built in code, written to a temporary file, loaded by the real
// loader into a hosted machine with a GF1 stand-in, and driven tick by tick.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "launcher/player/player.h"
#include "launcher/player/player_host.h"
#include "launcher/player/tests/module_builder.h"
#include "tests/support/scratch.h"

namespace zembrot::testing {

inline std::string temp_module_path() {
  static std::atomic<int> counter{0};  // names only; no player state lives here
  return (test_support::scratch_root() /
          ("player_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".mod"))
      .string();
}

// A module file's name of its own; the file goes with the object, whatever ends the test.
struct TempModule {
  std::string path = temp_module_path();
  TempModule() = default;
  TempModule(const TempModule&) = delete;
  TempModule& operator=(const TempModule&) = delete;
  ~TempModule() { std::remove(path.c_str()); }
};

struct Rig {
  std::unique_ptr<PlayerHost> host;
  TempModule module_file;
  const std::string& path = module_file.path;
  bool loaded = false;

  explicit Rig(const ModuleBuilder& module, AudioSink* sink = nullptr)
      : Rig(module.bytes(), sink) {}
  explicit Rig(const std::vector<uint8_t>& file, AudioSink* sink = nullptr) {
    write_file(path, file);
    host = make_player_host(sink);
    std::string error;
    loaded = load_module_file(*host, path, &error);
    EXPECT_TRUE(loaded) << error;
  }

  Machine& m() { return host->machine(); }
  PlayerState& p() { return host->player; }
  ChannelRecord& ch(int k) { return host->player.channels[static_cast<size_t>(k)]; }
  const Gf1Voice& voice(int k) const { return host->chip->voice(k); }

  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) player_tick(m(), p());
  }
  // A tick and both passes, as the clock spaces them.
  void tick_and_passes(int n = 1) {
    for (int i = 0; i < n; ++i) {
      player_tick(m(), p());
      ramp_down_pass(m(), p());
      voice_update_pass(m(), p());
    }
  }
};

}  // namespace zembrot::testing
