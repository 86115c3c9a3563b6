// SPDX-License-Identifier: MIT
// The pacing step of emulated time, shared by the real-time thread and the browser's host.
#include "platform/runner/realtime.h"

namespace zembrot {
namespace {
constexpr uint64_t kSlicePs = 4'000'000'000;      // 4 ms of emulated time per step
constexpr uint64_t kMaxLeadPs = 100'000'000'000;  // 100 ms
}  // namespace

TimePacing::TimePacing(Machine& machine, std::function<double()> seconds_queued,
                       double target_seconds)
    : machine_(machine),
      seconds_queued_(std::move(seconds_queued)),
      target_seconds_(target_seconds),
      host_start_(Clock::now()) {
  std::lock_guard g(machine_.lock());
  emu_start_ps_ = machine_.clock().now_ps;
}

bool TimePacing::step() {
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - host_start_);
  uint64_t host_now = emu_start_ps_ + static_cast<uint64_t>(elapsed.count()) * 1000u;
  if (!seconds_queued_) {
    machine_.run_until(host_now);
    return false;
  }
  uint64_t now;
  {
    std::lock_guard g(machine_.lock());
    now = machine_.clock().now_ps;
  }
  if (seconds_queued_() >= target_seconds_ || now >= host_now + kMaxLeadPs) return false;
  machine_.run_until(now + kSlicePs);
  return true;
}

}  // namespace zembrot
