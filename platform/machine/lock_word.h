// SPDX-License-Identifier: MIT
// Sleeping on a lock's word until it changes, and waking one sleeper. Linux's std::atomic wait
// is the futex itself; on Windows the C++ library's stand-in for it (a table of condition
// variables) can lose a wake-up, so the host's own WaitOnAddress is used there.
#pragma once

#include <atomic>
#include <cstdint>

namespace zembrot {

#ifdef _WIN32
void wait_while_equal(std::atomic<uint32_t>& word, uint32_t value);
void wake_one(std::atomic<uint32_t>& word);
#else
inline void wait_while_equal(std::atomic<uint32_t>& word, uint32_t value) {
  word.wait(value, std::memory_order_relaxed);
}
inline void wake_one(std::atomic<uint32_t>& word) {
  word.notify_one();
}
#endif

}  // namespace zembrot
