// SPDX-License-Identifier: MIT
// One run of a program for the end-to-end tests: a shell command started in a folder, its
// standard output and error kept in that folder's out.txt and err.txt, and what came of it.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace zembrot::test_support {

struct ProgramRun {
  int code = -1;  // the exit code; -1 when it did not exit by itself
  std::string out, err;
};

// Runs `command` (a shell command line) in `folder`.
inline ProgramRun run_in_folder(const std::filesystem::path& folder, const std::string& command) {
  const std::string line = "cd '" + folder.string() + "' && " + command + " > out.txt 2> err.txt";
  const int status = std::system(line.c_str());
  ProgramRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(folder / "out.txt");
  r.err = slurp(folder / "err.txt");
  return r;
}

}  // namespace zembrot::test_support
