// SPDX-License-Identifier: MIT
// What a test may learn of the processes it started, from /proc, without racing the rest of the
// machine: a process that ends while its files are read is simply gone, and children are found
// through their parent's own task files, never by scanning every process.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/files.h"

namespace zembrot::test_support {

// A process's parent and state, or nothing once it has been reaped.
struct ProcState {
  pid_t parent;
  char state;
};

inline std::optional<ProcState> proc_state(pid_t pid) {
  auto stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // The command name in parentheses may hold anything, so the fields start after the last ')'.
  size_t close_paren = stat->rfind(')');
  if (close_paren == std::string::npos || close_paren + 4 > stat->size()) return std::nullopt;
  ProcState s{};
  s.state = (*stat)[close_paren + 2];
  s.parent = static_cast<pid_t>(std::atoi(stat->c_str() + close_paren + 4));
  return s;
}

// Running, as opposed to reaped or a zombie (which has ended and only waits for its parent).
inline bool running(pid_t pid) {
  auto s = proc_state(pid);
  return s && s->state != 'Z';
}

// The running children of `parent`: what each of its threads lists in its `children` file (a
// child belongs to the thread that started it, and orphans to the one that reaps them).
inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  std::error_code ec;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(parent) + "/task", ec);
  for (; !ec && tasks != std::filesystem::directory_iterator(); tasks.increment(ec)) {
    auto list = read_whole(tasks->path().string() + "/children");
    if (!list) continue;
    const char* p = list->c_str();
    for (char* end; *p;) {
      long pid = std::strtol(p, &end, 10);
      if (end == p) break;
      p = end;
      if (pid > 0 && running(static_cast<pid_t>(pid))) out.push_back(static_cast<pid_t>(pid));
    }
  }
  return out;
}

}  // namespace zembrot::test_support
