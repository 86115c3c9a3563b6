// SPDX-License-Identifier: MIT
// The lock word's sleep and wake-up on Windows (8 and later): WaitOnAddress, which returns when
// the word no longer holds the value (or spuriously: the caller looks again).
#include <windows.h>

#include "platform/machine/lock_word.h"

namespace zembrot {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void wait_while_equal(std::atomic<uint32_t>& word, uint32_t value) {
  WaitOnAddress(&word, &value, sizeof value, INFINITE);
}

void wake_one(std::atomic<uint32_t>& word) {
  WakeByAddressSingle(&word);
}

}  // namespace zembrot
