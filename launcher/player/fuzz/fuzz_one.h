// One fuzz input through the player: the loader on the bytes as a module file, then a few
// thousand player ticks with both passes, on a fresh hosted machine with a GF1 stand-in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zembrot::fuzz {

constexpr int kTicksPerInput = 3000;

void run_module_bytes(const uint8_t* data, size_t size, int ticks = kTicksPerInput);

}  // namespace zembrot::fuzz
