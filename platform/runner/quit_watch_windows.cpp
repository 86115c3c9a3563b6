// SPDX-License-Identifier: MIT
// The quit watch's signals on Windows: the console's control events, taken by a handler that
// the system runs on a thread of its own. Ctrl+C and Ctrl+Break are SIGINT, the console's
// closing SIGHUP, logging off and shutting down SIGTERM, so that the programs leave and end
// with the same exit codes as on Linux. Windows ends a process as soon as its handler returns
// from a closing event, so that handler waits for the process to end by itself (within the
// watch's deadlines, well before the system's own).
#include <io.h>
#include <windows.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/runner/quit_watch_source.h"

namespace zembrot {

struct QuitWatch::Source::State {
  std::mutex lock;
  std::condition_variable ready;
  // Bytes not yet taken; a signal that finds the ring full merges with those waiting.
  uint8_t bytes[16] = {};
  size_t head = 0, count = 0;
};

namespace {

// The watch that the console's events go to (one watch per process).
std::mutex g_lock;
QuitWatch::Source* g_source = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  int signal_number = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      signal_number = QuitWatch::kInterrupt;
      break;
    case CTRL_CLOSE_EVENT:
      signal_number = QuitWatch::kHangup;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal_number = QuitWatch::kTerminate;
      break;
    default:
      return FALSE;
  }
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_source) return FALSE;
    g_source->post(static_cast<uint8_t>(signal_number));
  }
  // Returning from these would end the process at once: it ends itself instead.
  if (signal_number != QuitWatch::kInterrupt) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

QuitWatch::Source::Source() : state_(std::make_unique<State>()) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_source = this;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

QuitWatch::Source::~Source() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_source == this) g_source = nullptr;
}

bool QuitWatch::Source::ok() const {
  return true;
}

void QuitWatch::Source::post(uint8_t byte) {
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    if (state_->count == sizeof state_->bytes) return;
    state_->bytes[(state_->head + state_->count++) % sizeof state_->bytes] = byte;
  }
  state_->ready.notify_one();
}

int QuitWatch::Source::wait(int timeout_ms) {
  std::unique_lock<std::mutex> hold(state_->lock);
  auto some = [this] { return state_->count > 0; };
  if (timeout_ms < 0) {
    state_->ready.wait(hold, some);
  } else if (!state_->ready.wait_for(hold, std::chrono::milliseconds(timeout_ms), some)) {
    return kTimedOut;
  }
  uint8_t byte = state_->bytes[state_->head];
  state_->head = (state_->head + 1) % sizeof state_->bytes;
  --state_->count;
  return byte;
}

// Every child runs nested on Windows: there is no parent process to watch.
void QuitWatch::Source::watch_parent(Machine&) {}

void QuitWatch::Source::end_process(int32_t pid) {
  if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
    TerminateProcess(p, 137);
    CloseHandle(p);
  }
}

int32_t QuitWatch::Source::own_pid() {
  return static_cast<int32_t>(GetCurrentProcessId());
}

const char* QuitWatch::Source::name_of(int signal_number) {
  switch (signal_number) {
    case kHangup:
      return "HUP";
    case kInterrupt:
      return "INT";
    case kTerminate:
      return "TERM";
    default:
      return nullptr;
  }
}

void QuitWatch::Source::leave(const char* text, int code) {
  (void)!_write(2, text, static_cast<unsigned>(std::strlen(text)));
  // As _exit does on Linux: at once, whatever the other threads hold.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) Sleep(INFINITE);
}

}  // namespace zembrot
