// SPDX-License-Identifier: MIT
// A virtual X server of a test's own: Xvfb picks a free display number itself and names it once
// it accepts clients, so two tests never share a display or wait on another's, and the server
// ends with the object whatever ends the test.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace zembrot::test_support {

class Xvfb {
 public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() { stop(); }

  // Starts the server with one screen of `geometry`; false when it did not come up within
  // `timeout` (then nothing of it is left running).
  bool start(const std::string& geometry = "1024x768x24",
             std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      return false;
    }
    if (pid == 0) {
      int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      // The write end is the one descriptor the server inherits.
      int fd = dup(fds[1]);
      std::string fd_text = std::to_string(fd);
      execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", geometry.c_str(),
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    pid_ = pid;
    close(fds[1]);
    std::string number;
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char c;
      ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the server ended without naming a display
      if (c == '\n') {
        if (!number.empty()) break;
        continue;
      }
      number += c;
    }
    close(fds[0]);
    if (number.empty() || number.back() < '0' || number.back() > '9') {
      stop(SIGKILL);
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  void stop(int signal_number = SIGTERM) {
    if (pid_ <= 0) return;
    kill(pid_, signal_number);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    display_.clear();
  }

  // The display's name (":N") while the server runs.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace zembrot::test_support
