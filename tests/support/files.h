// SPDX-License-Identifier: MIT
// Small helpers that the end-to-end tests share: a whole file as bytes, an executable cut short,
// and what a shell command prints.
#pragma once

#include <errno.h>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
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

// An executable's bytes cut in the middle of its last loaded segment, as a copy cut short leaves
// it (a 64-bit little-endian ELF file; empty when `elf` is none).
inline std::string cut_in_last_segment(const std::string& elf) {
  auto at = [&](uint64_t offset, int bytes) {
    uint64_t v = 0;
    for (int i = bytes; i-- > 0;) {
      if (offset + static_cast<uint64_t>(i) >= elf.size()) return uint64_t{0};
      v = v << 8 | static_cast<uint8_t>(elf[static_cast<size_t>(offset) + static_cast<size_t>(i)]);
    }
    return v;
  };
  if (elf.size() < 64 || elf.compare(0, 4,
                                     "\x7F"
                                     "ELF") != 0)
    return "";
  uint64_t table = at(32, 8), entry_bytes = at(54, 2), entries = at(56, 2), cut = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    uint64_t ph = table + i * entry_bytes;
    uint64_t offset = at(ph + 8, 8), size = at(ph + 32, 8);
    if (at(ph, 4) == 1 && size > 1 && offset + size / 2 > cut) cut = offset + size / 2;
  }
  return elf.substr(0, static_cast<size_t>(cut));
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
