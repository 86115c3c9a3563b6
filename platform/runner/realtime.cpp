// The thread that moves emulated time.
#include "platform/runner/realtime.h"

#include <chrono>

namespace zembrot {

RealtimeDriver::RealtimeDriver(Machine& machine, std::function<double()> seconds_queued,
                               double target_seconds)
    : machine_(machine),
      seconds_queued_(std::move(seconds_queued)),
      target_seconds_(target_seconds) {}

RealtimeDriver::~RealtimeDriver() {
  // A std::thread destroyed while still joinable terminates the process, and run() uses this
  // object's members.
  stop();
}

void RealtimeDriver::start() {
  // A second start() must not assign over the joinable thread_.
  if (running_.exchange(true)) return;
  thread_ = std::thread([this] { run(); });
}

void RealtimeDriver::stop() {
  if (!running_.exchange(false)) return;
  if (thread_.joinable()) thread_.join();
}

void RealtimeDriver::run() {
  // Built anew for each run, so time spent stopped is not caught up.
  TimePacing pacing(machine_, seconds_queued_, target_seconds_);
  while (running_.load(std::memory_order_relaxed)) {
    // stop() may wait out this sleep before its join returns.
    if (!pacing.step()) std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
}

}  // namespace zembrot
