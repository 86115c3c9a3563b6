// SPDX-License-Identifier: MIT
// The host's files on POSIX systems (Linux, and the browser's emulated files): names are bytes,
// and every file is binary already.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/machine/host_files.h"

// Puts thin wrappers over the POSIX calls for descriptors, file kinds and the environment.
// Transfers start again after a signal; the positioned ones also loop until the whole count is
// done, while the plain ones may return a short count. Both ways of asking for a file's kind end
// in one classifier of the stat mode.
extern char** environ;

namespace zembrot::host {

int open_file(const std::string& path, int flags, bool no_wait) {
  // The umask still cuts 0666 down. O_NONBLOCK stays on the descriptor after the open, so a later
  // read of an empty pipe can fail with EAGAIN.
  return ::open(path.c_str(), flags | O_CLOEXEC | (no_wait ? O_NONBLOCK : 0), 0666);
}

int close_file(int fd) {
  // On Linux the descriptor is gone even when close reports EINTR; a second close could hit a file
  // opened meanwhile.
  return ::close(fd) != 0 && errno != EINTR ? -1 : 0;
}

long long read_file(int fd, void* buffer, size_t bytes) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, bytes);
    if (n >= 0 || errno != EINTR) return n;
  }
}

long long write_file(int fd, const void* buffer, size_t bytes) {
  for (;;) {
    ssize_t n = ::write(fd, buffer, bytes);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool read_at(int fd, uint64_t offset, void* buffer, size_t bytes) {
  auto* out = static_cast<char*>(buffer);
  for (size_t done = 0; done < bytes;) {
    ssize_t r = ::pread(fd, out + done, bytes - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    // Zero is the end of the file, so a short file gives false with the buffer partly filled. Of
    // 10 bytes, a first read of 6 leaves 4 to fetch at offset + 6.
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool write_at(int fd, uint64_t offset, const void* buffer, size_t bytes) {
  const auto* in = static_cast<const char*>(buffer);
  for (size_t done = 0; done < bytes;) {
    ssize_t w = ::pwrite(fd, in + done, bytes - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

long long seek_file(int fd, long long offset, int whence) {
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}

bool reserve(int fd, uint64_t offset, uint64_t bytes) {
#ifdef FALLOC_FL_KEEP_SIZE
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                   static_cast<off_t>(bytes)) == 0;
#else  // (the browser's files)
  (void)fd, (void)offset, (void)bytes;
  return false;
#endif
}

bool truncate_file(int fd, uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

void survive_broken_pipes() {
  // The setting holds for the whole process, and an ignored signal stays ignored across exec.
  signal(SIGPIPE, SIG_IGN);
}

namespace {
FileKind kind_from(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kFolder;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FileKind::kStream;
  return FileKind::kOther;
}
}  // namespace

FileKind kind_of(const std::string& path) {
  struct stat st;
  // Any failure of stat counts as missing, a dangling link or a forbidden folder included.
  return ::stat(path.c_str(), &st) == 0 ? kind_from(st) : FileKind::kMissing;
}

FileKind kind_of(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? kind_from(st) : FileKind::kMissing;
}

long long size_of(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

bool can_execute(const std::string& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

std::FILE* open_stream(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::filesystem::path to_path(const std::string& utf8) {
  return std::filesystem::path(utf8);
}

std::string to_utf8(const std::filesystem::path& path) {
  return path.string();
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing is still set: it gives an empty string, not nullopt.
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string settings_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative value is passed over and HOME decides: /home/user gives /home/user/.config.
  if (config && *config == '/') return config;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config";
  return "";
}

char** environment_strings() {
  return environ;
}

std::string program_short_name(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

void binary_standard_output() {}

}  // namespace zembrot::host
