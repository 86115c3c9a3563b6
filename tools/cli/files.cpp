// SPDX-License-Identifier: MIT
// Bounded reads of the tools' inputs and outputs that replace a file only once they are whole.
#include "tools/cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine/printable.h"

namespace zembrot::cli {
namespace {

std::string size_text(size_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string too_large(const std::string& path, const InputKind& kind) {
  return shown(path) + ": larger than " + size_text(kind.max_bytes) + ", the most a " + kind.what +
         " can use";
}

// Opens without waiting for a FIFO's writer and checks what the file is.
int open_input(const std::string& path, const InputKind& kind, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = shown(path) + ": cannot open: " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = shown(path) + ": not a regular file; a " + kind.what + " is read from a file";
    return -1;
  }
  if (static_cast<uint64_t>(st.st_size) > kind.max_bytes) {
    ::close(fd);
    *error = too_large(path, kind);
    return -1;
  }
  return fd;
}

}  // namespace

std::string shown(const std::string& path) {
  return printable_path(path);
}

bool check_input(const std::string& path, const InputKind& kind, std::string* error) {
  const int fd = open_input(path, kind, error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool read_input(const std::string& path, const InputKind& kind, std::vector<uint8_t>* bytes,
                std::string* error) {
  const int fd = open_input(path, kind, error);
  if (fd < 0) return false;
  struct stat st {};
  fstat(fd, &st);
  // One byte more than the bound tells a file that grew past it since the check.
  bytes->assign(static_cast<size_t>(st.st_size) + 1, 0);
  size_t got = 0;
  for (;;) {
    if (got == bytes->size()) {
      if (got > kind.max_bytes) break;
      bytes->resize(std::min(bytes->size() * 2, kind.max_bytes + 1));
    }
    const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = shown(path) + ": read failed: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > kind.max_bytes) {
    *error = too_large(path, kind);
    return false;
  }
  bytes->resize(got);
  return true;
}

bool output_apart(const std::string& output, std::initializer_list<std::string> inputs,
                  std::string* error) {
  struct stat out {};
  if (output == "-" || ::stat(output.c_str(), &out) != 0) return true;
  for (const std::string& input : inputs) {
    struct stat in {};
    if (input != "-" && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
      *error =
          shown(output) + ": is the input " + shown(input) + "; the output must be another file";
      return false;
    }
  }
  return true;
}

ReplacedFile::ReplacedFile(std::string path) : path_(std::move(path)) {}

ReplacedFile::~ReplacedFile() {
  if (!side_.empty() && !direct_ && !committed_) ::unlink(side_.c_str());
}

bool ReplacedFile::open(std::string* error) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a FIFO (/dev/null, a pipe to a player) is written as it is: renaming over
    // it would put a file in its place.
    direct_ = true;
    side_ = path_;
    return true;
  }
  // Through a link, the file it names is the one replaced.
  if (char* real = ::realpath(path_.c_str(), nullptr)) {
    target_ = real;
    std::free(real);
  } else {
    target_ = path_;
  }
  const size_t slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string side = dir + "." + name + ".XXXXXX";
  const int fd = ::mkstemp(side.data());
  if (fd < 0) {
    *error = shown(path_) + ": cannot write beside it: " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  side_ = std::move(side);
  return true;
}

bool ReplacedFile::commit(std::string* error, bool executable) {
  if (direct_) return true;
  // mkstemp made the side file private; the output gets the mode a new file would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t mode = (executable ? 0777 : 0666) & ~mask;
  if (::chmod(side_.c_str(), mode) != 0 || ::rename(side_.c_str(), target_.c_str()) != 0) {
    *error = shown(path_) + ": cannot replace: " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

bool wav_replaceable(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;  // nothing there yet (or nothing we could lose)
  struct stat st {};
  char head[12] = {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const ssize_t n = regular && st.st_size > 0 ? ::read(fd, head, sizeof head) : 0;
  ::close(fd);
  if (!regular || st.st_size == 0) return true;
  if (n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "RIFF", 4) == 0 &&
      std::memcmp(head + 8, "WAVE", 4) == 0)
    return true;
  *error = shown(path) +
           ": exists and is not a WAV file, so it is not replaced (are the "
           "operands the wrong way round?)";
  return false;
}

bool write_output(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error,
                  bool executable) {
  ReplacedFile file(path);
  if (!file.open(error)) return false;
  std::FILE* f = std::fopen(file.side_path().c_str(), "wb");
  if (f == nullptr) {
    *error = shown(path) + ": cannot write: " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) {
    *error = shown(path) + ": write failed: " + std::strerror(errno);
    return false;
  }
  return file.commit(error, executable);
}

}  // namespace zembrot::cli
