// The thread that acts on the host's signals, and the deadlines of leaving.
#include "platform/runner/quit_watch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/runner/quit_watch_source.h"

namespace zembrot {

// The thread starts last, since run() reads `source_`. Without a working source there is no
// thread, and disarm() and the destructor do nothing.
QuitWatch::QuitWatch(Machine& machine, const char* program)
    : machine_(machine), program_(program), source_(std::make_unique<Source>()) {
  if (!source_->ok()) {
    source_.reset();
    return;
  }
  thread_ = std::thread([this] { run(); });
  if (!machine_.booted_here()) Source::watch_parent(machine_);
}

QuitWatch::~QuitWatch() {
  if (!source_) return;
  // run() may be waiting without a timeout, so the byte is what wakes it; `source_` must outlive
  // the join because the thread still uses it.
  source_->post(Source::kStopByte);
  if (thread_.joinable()) thread_.join();
  source_.reset();
}

void QuitWatch::disarm() {
  if (source_) source_->post(Source::kDisarmByte);
}

void QuitWatch::end_children(int signal_number) {
  (void)signal_number;
  int self = machine_.slot();
  if (self < 0) return;
  const int32_t own = Source::own_pid();
  for (int i = 0; i < kMaxProcesses; ++i) {
    Machine::ProcessSlot& s = machine_.process_slot(i);
    // The acquire load keeps the relaxed reads of parent and pid below from moving ahead of it.
    if (i == self || !std::atomic_ref<uint32_t>(s.alive).load(std::memory_order_acquire)) continue;
    int32_t parent = std::atomic_ref<int32_t>(s.parent_slot).load(std::memory_order_relaxed);
    int32_t pid = std::atomic_ref<int32_t>(s.pid).load(std::memory_order_relaxed);
    // A child run nested in this process has this process's id: only the deadline ends it.
    if (parent == self && pid > 0 && pid != own) Source::end_process(pid);
  }
}

// Both deadlines count from the first signal: one at 0 ms waits 600 ms, ends the children, waits
// 300 ms more and leaves. The first signal also fixes the exit code, 130 for SIGINT even if
// SIGTERM follows.
void QuitWatch::run() {
  using Clock = std::chrono::steady_clock;
  int first = 0;
  bool disarmed = false, children_ended = false;
  Clock::time_point since{};
  for (;;) {
    int timeout_ms = -1;
    if (first && !disarmed) {
      auto step = children_ended ? kProcessGrace : kChildGrace;
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(since + step - Clock::now());
      // A deadline already past must give 0, because -1 means waiting without end.
      timeout_ms = std::max<int>(0, static_cast<int>(left.count()));
    }
    int byte = source_->wait(timeout_ms);
    if (byte == Source::kStopByte) return;
    if (byte == Source::kDisarmByte) {
      disarmed = true;
    } else if (byte != Source::kTimedOut && !disarmed) {
      if (!first) {
        first = byte;
        since = Clock::now();
        machine_.request_quit();
      } else if (byte == kInterrupt && first == kInterrupt) {
        // Ctrl+C pressed again: the user insists, no more waiting. (Other repeats merge: a
        // parent's death signals its child once for each of the parent's threads.)
        since = Clock::now() - kProcessGrace;
        children_ended = true;
        end_children(first);
      }
    }
    // Once disarmed, neither deadline applies, and the thread only waits for the stop byte.
    if (!first || disarmed) continue;
    auto waited = Clock::now() - since;
    if (!children_ended && waited >= kChildGrace) {
      end_children(first);
      children_ended = true;
    }
    if (children_ended && waited >= kProcessGrace) {
      char line[160];
      const char* name = Source::name_of(first);
      std::snprintf(line, sizeof line, "%s: still running %.1f s after SIG%s; ended (exit %d)\n",
                    program_, std::chrono::duration<double>(kProcessGrace).count(),
                    name ? name : "?", exit_code_for(first));
      Source::leave(line, exit_code_for(first));
    }
  }
}

}  // namespace zembrot
