// The signal handlers, the thread that acts on them, and the deadlines of leaving.
#include "platform/runner/quit_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zembrot {
namespace {

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr uint8_t kStopByte = 0;
constexpr uint8_t kDisarmByte = 0xFF;

// The write end of the watch's pipe, for the handler (one watch per process).
std::atomic<int> g_pipe_write{-1};

void on_signal(int signal_number) {
  int saved = errno;
  int fd = g_pipe_write.load();
  auto byte = static_cast<uint8_t>(signal_number);
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

void write_line(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

QuitWatch::QuitWatch(Machine& machine, const char* program) : machine_(machine), program_(program) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  g_pipe_write = pipe_[1];
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kWatchedSignals) sigaction(s, &action, nullptr);
  thread_ = std::thread([this] { run(); });
  if (!machine_.booted_here()) {
    // A child: its parent's death is a hangup. A parent that died before this line is found by
    // its process id no longer being this process's parent.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    int parent_slot =
        machine_.slot() >= 0 ? machine_.process_slot(machine_.slot()).parent_slot : -1;
    if (parent_slot >= 0 && parent_slot < kMaxProcesses &&
        getppid() != machine_.process_slot(parent_slot).pid)
      raise(SIGHUP);
  }
}

QuitWatch::~QuitWatch() {
  if (pipe_[1] < 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s : kWatchedSignals) sigaction(s, &action, nullptr);
  g_pipe_write = -1;
  uint8_t stop = kStopByte;
  (void)!write(pipe_[1], &stop, 1);
  if (thread_.joinable()) thread_.join();
  close(pipe_[0]);
  close(pipe_[1]);
}

void QuitWatch::disarm() {
  if (pipe_[1] < 0) return;
  uint8_t byte = kDisarmByte;
  (void)!write(pipe_[1], &byte, 1);
}

void QuitWatch::end_children(int signal_number) {
  (void)signal_number;
  int self = machine_.slot();
  if (self < 0) return;
  const pid_t own = getpid();
  for (int i = 0; i < kMaxProcesses; ++i) {
    Machine::ProcessSlot& s = machine_.process_slot(i);
    if (i == self || !std::atomic_ref<uint32_t>(s.alive).load(std::memory_order_acquire)) continue;
    int32_t parent = std::atomic_ref<int32_t>(s.parent_slot).load(std::memory_order_relaxed);
    int32_t pid = std::atomic_ref<int32_t>(s.pid).load(std::memory_order_relaxed);
    // A child run nested in this process has this process's id: only the deadline ends it.
    if (parent == self && pid > 0 && pid != own) kill(pid, SIGKILL);
  }
}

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
      timeout_ms = std::max<int>(0, static_cast<int>(left.count()));
    }
    pollfd p{pipe_[0], POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno != EINTR) return;
    if (r > 0) {
      uint8_t bytes[16];
      ssize_t n = read(pipe_[0], bytes, sizeof bytes);
      for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == kStopByte) return;
        if (bytes[i] == kDisarmByte) {
          disarmed = true;
          continue;
        }
        if (disarmed) continue;
        if (!first) {
          first = bytes[i];
          since = Clock::now();
          machine_.request_quit();
        } else if (bytes[i] == SIGINT && first == SIGINT) {
          // Ctrl+C pressed again: the user insists, no more waiting. (Other repeats merge: a
          // parent's death signals its child once for each of the parent's threads.)
          since = Clock::now() - kProcessGrace;
          children_ended = true;
          end_children(first);
        }
      }
    }
    if (!first || disarmed) continue;
    auto waited = Clock::now() - since;
    if (!children_ended && waited >= kChildGrace) {
      end_children(first);
      children_ended = true;
    }
    if (children_ended && waited >= kProcessGrace) {
      char line[160];
      const char* name = sigabbrev_np(first);
      std::snprintf(line, sizeof line, "%s: still running %.1f s after SIG%s; ended (exit %d)\n",
                    program_, std::chrono::duration<double>(kProcessGrace).count(),
                    name ? name : "?", exit_code_for(first));
      write_line(line);
      _exit(exit_code_for(first));
    }
  }
}

}  // namespace zembrot
