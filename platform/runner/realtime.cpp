// The thread that moves emulated time.
#include "platform/runner/realtime.h"

#include <chrono>

namespace zembrot {

namespace {
constexpr uint64_t kSlicePs = 4'000'000'000;      // 4 ms of emulated time per step
constexpr uint64_t kMaxLeadPs = 100'000'000'000;  // 100 ms
}  // namespace

RealtimeDriver::RealtimeDriver(Machine& machine, std::function<double()> seconds_queued,
                               double target_seconds)
    : machine_(machine),
      seconds_queued_(std::move(seconds_queued)),
      target_seconds_(target_seconds) {}

RealtimeDriver::~RealtimeDriver() {
  stop();
}

void RealtimeDriver::start() {
  if (running_.exchange(true)) return;
  thread_ = std::thread([this] { run(); });
}

void RealtimeDriver::stop() {
  if (!running_.exchange(false)) return;
  if (thread_.joinable()) thread_.join();
}

void RealtimeDriver::run() {
  using Clock = std::chrono::steady_clock;
  const auto host_start = Clock::now();
  uint64_t emu_start;
  {
    std::lock_guard g(machine_.lock());
    emu_start = machine_.clock().now_ps;
  }
  while (running_.load(std::memory_order_relaxed)) {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - host_start);
    uint64_t host_now = emu_start + static_cast<uint64_t>(elapsed.count()) * 1000u;
    if (seconds_queued_) {
      // The audio device asks for more: run ahead until its queue is full enough, but never
      // far ahead of the host (an output that does not fill must not make time race).
      uint64_t now;
      {
        std::lock_guard g(machine_.lock());
        now = machine_.clock().now_ps;
      }
      if (seconds_queued_() < target_seconds_ && now < host_now + kMaxLeadPs) {
        machine_.run_until(now + kSlicePs);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      continue;
    }
    machine_.run_until(host_now);
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
}

}  // namespace zembrot
