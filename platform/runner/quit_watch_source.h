// SPDX-License-Identifier: MIT
// The host's side of the quit watch: its signal handlers hand each signal on as one byte (the
// signal's number), the watch's own thread waits for the bytes, and the host's way of ending a
// child process and the whole process. quit_watch_posix.cpp and quit_watch_windows.cpp hold
// the two hosts'.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/machine/machine.h"
#include "platform/runner/quit_watch.h"

namespace zembrot {

class QuitWatch::Source {
 public:
  static constexpr uint8_t kStopByte = 0;
  static constexpr uint8_t kDisarmByte = 0xFF;
  static constexpr int kTimedOut = -1;

  // Takes the signals from now on; ok() is false when it could not.
  Source();
  // Gives them back to their defaults.
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  bool ok() const;
  void post(uint8_t byte);
  // The next byte, or kTimedOut after `timeout_ms` (waits for ever when negative); kStopByte
  // also when waiting fails.
  int wait(int timeout_ms);

  // A child process: its parent's death is a hangup.
  static void watch_parent(Machine& machine);
  // Ends a child process at once.
  static void end_process(int32_t pid);
  static int32_t own_pid();
  // The line's name of the signal ("INT" for SIGINT).
  static const char* name_of(int signal_number);
  // Writes `text` on standard error and ends this process with `code` at once.
  [[noreturn]] static void leave(const char* text, int code);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zembrot
