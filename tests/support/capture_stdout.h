// For tests of console output: runs a piece of code with the process's standard output sent to
// a pipe, and returns the bytes it wrote there (DOS writes them straight to descriptor 1).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace zembrot::test_support {

template <typename F>
std::string capture_stdout(F body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::fflush(stdout);
  int saved = dup(1);
  dup2(fds[1], 1);
  body();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return out;
}

}  // namespace zembrot::test_support
