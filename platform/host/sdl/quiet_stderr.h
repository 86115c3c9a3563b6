// Standard error held quiet around calls into libraries that print while they search.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace zembrot {

// Holds standard error on /dev/null while it lives: some audio and display back ends print
// their own complaints while a device is searched for, and the host says what it found in one
// line of its own instead.
class QuietStderr {
 public:
  explicit QuietStderr(bool active) {
    if (!active) return;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0) ::close(null_fd);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace zembrot
