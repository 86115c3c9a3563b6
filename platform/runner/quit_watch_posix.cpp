// SPDX-License-Identifier: MIT
// The quit watch's signals on POSIX hosts: SIGINT, SIGTERM and SIGHUP through a handler that
// writes the signal's number into a pipe, which the watch's thread polls.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/runner/quit_watch_source.h"

namespace zembrot {
namespace {

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
static_assert(SIGHUP == QuitWatch::kHangup && SIGINT == QuitWatch::kInterrupt &&
              SIGTERM == QuitWatch::kTerminate);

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

void handle_watched(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
  for (int s : kWatchedSignals) sigaction(s, &action, nullptr);
}

}  // namespace

struct QuitWatch::Source::State {
  int pipe[2] = {-1, -1};
};

QuitWatch::Source::Source() : state_(std::make_unique<State>()) {
  if (pipe2(state_->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    state_->pipe[0] = state_->pipe[1] = -1;
    return;
  }
  g_pipe_write = state_->pipe[1];
  handle_watched(on_signal);
}

QuitWatch::Source::~Source() {
  if (state_->pipe[1] < 0) return;
  handle_watched(SIG_DFL);
  g_pipe_write = -1;
  close(state_->pipe[0]);
  close(state_->pipe[1]);
}

bool QuitWatch::Source::ok() const {
  return state_->pipe[1] >= 0;
}

void QuitWatch::Source::post(uint8_t byte) {
  (void)!write(state_->pipe[1], &byte, 1);
}

int QuitWatch::Source::wait(int timeout_ms) {
  for (;;) {
    pollfd p{state_->pipe[0], POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return kStopByte;
    if (r == 0) return kTimedOut;
    uint8_t byte;
    ssize_t n = read(state_->pipe[0], &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return kStopByte;
  }
}

void QuitWatch::Source::watch_parent(Machine& machine) {
  // A parent that died before this line is found by its process id no longer being this
  // process's parent.
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  int parent_slot = machine.slot() >= 0 ? machine.process_slot(machine.slot()).parent_slot : -1;
  if (parent_slot >= 0 && parent_slot < kMaxProcesses &&
      getppid() != machine.process_slot(parent_slot).pid)
    raise(SIGHUP);
}

void QuitWatch::Source::end_process(int32_t pid) {
  kill(pid, SIGKILL);
}

int32_t QuitWatch::Source::own_pid() {
  return getpid();
}

const char* QuitWatch::Source::name_of(int signal_number) {
  return sigabbrev_np(signal_number);
}

void QuitWatch::Source::leave(const char* text, int code) {
  write_line(text);
  _exit(code);
}

}  // namespace zembrot
