// Emulated time in the browser: a page has no threads to run it, so the driver does nothing and
// the web host (platform/host/web) takes the same pacing steps (TimePacing) at the programs'
// input queries and retrace waits.
#include "platform/runner/realtime.h"

namespace zembrot {

RealtimeDriver::RealtimeDriver(Machine& machine, std::function<double()> seconds_queued,
                               double target_seconds)
    : machine_(machine),
      seconds_queued_(std::move(seconds_queued)),
      target_seconds_(target_seconds) {}

RealtimeDriver::~RealtimeDriver() = default;

void RealtimeDriver::start() {
  running_ = true;
}

void RealtimeDriver::stop() {
  running_ = false;
}

}  // namespace zembrot
