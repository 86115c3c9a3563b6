// GF1 register scripts: timed port accesses in text, parsed into a list and played on a fresh
// card through the same card and clock path the machine uses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrot {

enum class ScriptOp { kOut8, kOut16, kIn8, kIn16 };

struct ScriptAccess {
  uint64_t time_ps;
  ScriptOp op;
  uint16_t offset;  // from the card's base port
  uint16_t value;   // for writes
  int line;
};

struct Gf1Script {
  std::vector<ScriptAccess> accesses;
  uint64_t end_ps = 0;
};

// Parses a whole script; on a malformed line returns false with "line N: what" in *error.
bool parse_gf1_script(std::string_view text, Gf1Script* script, std::string* error);

struct ScriptRead {
  const ScriptAccess* access;
  uint16_t value;
};

// Plays the script against a fresh chip with `memory_bytes` of card memory at base 0x220 and
// records its output at the chip's rate into `wav_path`. Each read is passed to `on_read`.
bool play_gf1_script(const Gf1Script& script, const std::string& wav_path, uint32_t memory_bytes,
                     const std::function<void(const ScriptRead&)>& on_read, std::string* error);

}  // namespace zembrot
