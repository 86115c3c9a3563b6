// For tests of console output: runs a piece of code with the process's standard output (or
// another descriptor) sent to a pipe, and returns the bytes it wrote there (DOS writes them
// straight to descriptor 1, the host's lines to descriptor 2). A child process started meanwhile
// writes there too; the pipe holds what a test writes (64 KiB).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace zembrot::test_support {

template <typename F>
std::string capture_fd(int fd, F body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  int saved = dup(fd);
  dup2(fds[1], fd);
  body();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved, fd);
  close(saved);
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return out;
}

template <typename F>
std::string capture_stdout(F body) {
  return capture_fd(1, body);
}

}  // namespace zembrot::test_support
