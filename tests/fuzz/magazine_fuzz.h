// SPDX-License-Identifier: MIT
// The whole magazine on one input, for the fuzz target and for the replay test that runs the
// kept corpus in every build: the launcher with the reader nested in one host process,
// headless and silent, playing an input script, on a machine the input's first bytes choose.
//
// An input is three settings bytes, then the script's text:
//   byte 0  bits 0-1 processor (386, 386, 286, v86), bit 2 no mouse, bit 3 no VGA, bit 4 the
//           original keys, bit 5 the reader's file as a stub record (else the executable),
//           bits 6-7 the top of conventional memory (0xA000, 0x9000, 0x6000, 0x2000)
//   byte 1  bits 0-2 the card's port (0x220, 0x220, 0x240, 0x260, 0x210, 0x280, none, 0x230),
//           bits 3-4 its memory (1024, 512, 256, 768 KiB), bits 5-7 where DOS loads the
//           launcher (0x0B00 four times in eight, 0x0A00, 0x1000, 0x2000, 0x10B3)
//   byte 2  ULTRASND (unset, or one of a few settings good and bad)
// The script is cut to kMaxScriptBytes and kMaxScriptLines; its waits are cut to kMaxWait
// queries, its shots all go to one file of the run's own folder, and it ends with every
// button up and a few Escapes, so that a run takes a bounded number of input queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zembrot::fuzz {

inline constexpr size_t kSettingsBytes = 3;
inline constexpr size_t kMaxScriptBytes = 4096;
inline constexpr size_t kMaxScriptLines = 200;
inline constexpr int kMaxWait = 2000;

struct MagazineOutcome {
  bool ran = false;  // false: the script was malformed, as the host would refuse it
  int exit_code = -1;
  std::string console;  // the bytes the programs printed
  // Each invariant that did not hold, in words; empty when all held.
  std::vector<std::string> broken;
};

MagazineOutcome run_magazine(const uint8_t* data, size_t size);

}  // namespace zembrot::fuzz
