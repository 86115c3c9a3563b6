// SPDX-License-Identifier: MIT
// Scratch folders for tests: under $TMPDIR when it is set (as std::filesystem reads it; %TEMP%
// on Windows), else under /tmp, so that runs can be kept apart or moved off a small /tmp. A
// ScratchFolder is made empty with a name of its own and goes, with everything in it, when the
// object does, whatever ends the test; only a failed test keeps it, to be looked at.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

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

class ScratchFolder {
 public:
  // `prefix` starts the folder's name (letters, digits and '-': no '/').
  explicit ScratchFolder(const std::string& prefix) : path_(make_scratch_folder(prefix)) {}
  ~ScratchFolder() { release(); }
  ScratchFolder(ScratchFolder&& other) noexcept
      : path_(std::exchange(other.path_, {})), keep_(other.keep_) {}
  ScratchFolder& operator=(ScratchFolder&& other) noexcept {
    if (this != &other) {
      release();
      path_ = std::exchange(other.path_, {});
      keep_ = other.keep_;
    }
    return *this;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }
  std::filesystem::path operator/(const std::filesystem::path& leaf) const { return path_ / leaf; }
  // Keeps the folder whatever happens (for a test that leaves its screens to be looked at).
  void keep() { keep_ = true; }

 private:
  void release() {
    if (path_.empty()) return;
    if (::testing::Test::HasFailure()) {
      std::fprintf(stderr, "scratch folder kept: %s\n", path_.string().c_str());
    } else if (!keep_) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
    path_.clear();
  }

  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace zembrot::test_support
