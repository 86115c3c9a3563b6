// Keeps emulated time moving with the host while programs run: a thread that runs the machine
// in slices of a few milliseconds, paced by the audio device's consumption when there is one,
// else by the host's clock.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/machine/machine.h"

namespace zembrot {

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
