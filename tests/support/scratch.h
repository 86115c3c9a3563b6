// Scratch folders for tests: under $TMPDIR when it is set (as std::filesystem reads it; %TEMP%
// on Windows), else under /tmp, so that runs can be kept apart or moved off a small /tmp.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zembrot::test_support {

inline std::filesystem::path scratch_root() {
  return std::filesystem::temp_directory_path();
}

// A new, empty folder scratch_root()/PREFIX-XXXXXX that no other run has.
inline std::filesystem::path make_scratch_folder(const std::string& prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + "-";
    for (int i = 0; i < 6; ++i) name += kLetters[pick() % (sizeof kLetters - 1)];
    std::filesystem::path folder = scratch_root() / name;
    std::error_code ec;
    if (std::filesystem::create_directory(folder, ec)) return folder;
    if (ec) break;
  }
  throw std::runtime_error("cannot make a folder like " + (scratch_root() / prefix).string() +
                           "-XXXXXX");
}

}  // namespace zembrot::test_support
