// Keeps emulated time moving with the host while programs run: one pacing step, which a thread
// loops on natively (running the machine in slices of a few milliseconds) and which the
// browser's host, which has no threads, calls at the programs' waits; paced by the audio
// output's consumption when there is one, else by the host's clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/machine/machine.h"

namespace zembrot {

// The pacing rule of emulated time. While the audio output holds less than its target, time
// runs ahead in slices of 4 ms, but never more than 100 ms ahead of the host clock (an output
// that does not drain must not make time race); without an output, time follows the host
// clock. The host clock starts with this object.
class TimePacing {
 public:
  // `seconds_queued`, when given, says how much output the audio device has not played yet.
  TimePacing(Machine& machine, std::function<double()> seconds_queued, double target_seconds);
  // Moves emulated time one step. True when the output wants more at once (call again), false
  // when time has caught up with what the output or the clock wants (wait a little).
  bool step();

 private:
  using Clock = std::chrono::steady_clock;
  Machine& machine_;
  std::function<double()> seconds_queued_;
  double target_seconds_;
  Clock::time_point host_start_;
  uint64_t emu_start_ps_;
};

class RealtimeDriver {
 public:
  // `seconds_queued`, when given, says how much output the audio device has not played yet;
  // time runs ahead while that is below `target_seconds`.
  RealtimeDriver(Machine& machine, std::function<double()> seconds_queued,
                 double target_seconds = 0.020);
  ~RealtimeDriver();
  void start();
  void stop();

 private:
  void run();
  Machine& machine_;
  std::function<double()> seconds_queued_;
  double target_seconds_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace zembrot
