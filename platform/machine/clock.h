// Emulated time of the machine, in picoseconds since boot. It is advanced only by the
// machine, under its lock: by the timer between interrupts and by every port access.
#pragma once

#include <cstdint>

namespace zembrot {

constexpr uint64_t kPicosPerSecond = 1'000'000'000'000ull;

struct EmuClock {
  uint64_t now_ps = 0;
};

}  // namespace zembrot
