// SPDX-License-Identifier: MIT
// Small helpers that the end-to-end tests share: a whole file as bytes, and what a shell command
// prints.
#pragma once

#include <errno.h>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace zembrot::test_support {

// The whole file's bytes, or nothing when it cannot be opened or read to its end. Plain reads,
// not a stream: a /proc file of a process that ends meanwhile fails its read with ESRCH, which a
// stream buffer turns into an exception.
inline std::optional<std::string> read_whole(const std::filesystem::path& p) {
#ifdef _WIN32
  int fd = _wopen(p.c_str(), _O_RDONLY | _O_BINARY);
#else
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    auto n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  return out;
}

// The whole file's bytes (empty when it cannot be read).
inline std::string slurp(const std::filesystem::path& p) {
  return read_whole(p).value_or(std::string());
}

#ifndef _WIN32
// What `cmd` prints on standard output through the shell, without its trailing line ends.
inline std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

#endif

}  // namespace zembrot::test_support
