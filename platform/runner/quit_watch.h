// Leaving from the host: SIGINT, SIGTERM and SIGHUP ask the programs on the machine to leave
// through their own exit (Machine::request_quit: the keyboard reports Escape, the window's
// retraces stop waiting). A process whose program has not ended 0.6 s after the signal ends its
// child processes; at 0.9 s it ends itself with exit code 128 + the signal's number. A second
// Ctrl+C ends it at once in the same way. A child process also asks for SIGHUP when its parent
// dies, so that a parent killed outright never leaves its child behind. On Windows, Ctrl+C and
// Ctrl+Break are SIGINT and the console's closing is SIGHUP, with the same exit codes.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "platform/machine/machine.h"

namespace zembrot {

class QuitWatch {
 public:
  static constexpr std::chrono::milliseconds kChildGrace{600};
  static constexpr std::chrono::milliseconds kProcessGrace{900};
  static constexpr int exit_code_for(int signal_number) { return 128 + signal_number; }
  // The numbers of the signals, the same on every host.
  static constexpr int kHangup = 1, kInterrupt = 2, kTerminate = 15;

  // Takes SIGINT, SIGTERM and SIGHUP (or the console's events) for this process from now on.
  // `program` names it in the line written when it has to be ended.
  QuitWatch(Machine& machine, const char* program);
  // Gives the signals back to their defaults and stops watching.
  ~QuitWatch();
  QuitWatch(const QuitWatch&) = delete;
  QuitWatch& operator=(const QuitWatch&) = delete;

  // The program's main routine has returned: its own ending runs from here without a deadline.
  void disarm();

  // Where the signals come from: the host's handlers, which hand each on as one byte
  // (quit_watch_source.h).
  class Source;

 private:
  void run();
  void end_children(int signal_number);

  Machine& machine_;
  const char* program_;
  std::unique_ptr<Source> source_;
  std::thread thread_;
};

}  // namespace zembrot
