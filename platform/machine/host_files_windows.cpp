// SPDX-License-Identifier: MIT
// The host's files on Windows: UTF-8 names become UTF-16 for the wide calls (the narrow ones
// would read them in the ANSI code page), every file is opened in binary mode and kept from
// child processes.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/machine/host_files.h"

namespace zembrot::host {
namespace {

// Carries the same file and environment calls over to the Windows C runtime. Names pass through a
// pair of UTF-8 and UTF-16 converters on their way in and out, and transfer sizes through a cap
// that fits the runtime's int results. Positioned transfers borrow the descriptor's own file
// position and put it back afterwards.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only counts UTF-16 units, the second fills them in. The length is passed
  // explicitly, so n counts no terminator; the two bytes of one accented letter give n = 1.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text, size_t length) {
  // The conversion call treats a length of 0 as an error, so empty text is answered before it.
  if (length == 0) return {};
  int n =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

unsigned chunk(size_t bytes) {
  // _read and _write return an int, so one call may move at most INT_MAX bytes. A request for
  // 3221225472 bytes becomes 2147483647; the positioned loops fetch the other 1073741825 in a
  // further round, the plain calls return the short count.
  return static_cast<unsigned>(bytes < INT_MAX ? bytes : INT_MAX);
}

FileKind kind_from(unsigned short mode) {
  if ((mode & _S_IFMT) == _S_IFREG) return FileKind::kRegular;
  if ((mode & _S_IFMT) == _S_IFDIR) return FileKind::kFolder;
  if ((mode & _S_IFMT) == _S_IFIFO) return FileKind::kStream;
  return FileKind::kOther;
}

}  // namespace

int open_file(const std::string& path, int flags, bool) {
  // The permission bits matter only when the call creates the file. The no-wait wish has no
  // counterpart here and is ignored.
  return _wopen(wide(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int close_file(int fd) {
  return _close(fd);
}

long long read_file(int fd, void* buffer, size_t bytes) {
  return _read(fd, buffer, chunk(bytes));
}

long long write_file(int fd, const void* buffer, size_t bytes) {
  return _write(fd, buffer, chunk(bytes));
}

// Windows has no pread: the position is put back after the read or write.
bool read_at(int fd, uint64_t offset, void* buffer, size_t bytes) {
  // A descriptor that cannot seek, such as a pipe, gives -1 here, and nothing is read. Until the
  // position is put back, no other thread may use this descriptor's position.
  long long was = _lseeki64(fd, 0, SEEK_CUR);
  bool ok = was >= 0 && _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
  auto* out = static_cast<char*>(buffer);
  for (size_t done = 0; ok && done < bytes;) {
    int r = _read(fd, out + done, chunk(bytes - done));
    if (r <= 0) ok = false;
    // Only a positive count is added: -1 turned into size_t would wreck the running total.
    done += r > 0 ? static_cast<size_t>(r) : 0;
  }
  if (was >= 0) _lseeki64(fd, was, SEEK_SET);
  return ok;
}

bool write_at(int fd, uint64_t offset, const void* buffer, size_t bytes) {
  long long was = _lseeki64(fd, 0, SEEK_CUR);
  bool ok = was >= 0 && _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
  const auto* in = static_cast<const char*>(buffer);
  for (size_t done = 0; ok && done < bytes;) {
    int w = _write(fd, in + done, chunk(bytes - done));
    if (w <= 0) ok = false;
    done += w > 0 ? static_cast<size_t>(w) : 0;
  }
  // The position goes back after a failed write too, so the caller's sequential reads and writes
  // carry on where they were.
  if (was >= 0) _lseeki64(fd, was, SEEK_SET);
  return ok;
}

long long seek_file(int fd, long long offset, int whence) {
  return _lseeki64(fd, offset, whence);
}

// NTFS sets room aside only by growing the file, which a recording cut short would keep.
bool reserve(int, uint64_t, uint64_t) {
  return false;
}

bool truncate_file(int fd, uint64_t size) {
  // _chsize_s returns an error number rather than -1, hence the test against 0.
  return _chsize_s(fd, static_cast<long long>(size)) == 0;
}

// Windows has no SIGPIPE: such a write fails by itself.
void survive_broken_pipes() {}

FileKind kind_of(const std::string& path) {
  struct _stat64 st;
  return _wstat64(wide(path).c_str(), &st) == 0 ? kind_from(st.st_mode) : FileKind::kMissing;
}

FileKind kind_of(int fd) {
  struct _stat64 st;
  return _fstat64(fd, &st) == 0 ? kind_from(st.st_mode) : FileKind::kMissing;
}

long long size_of(int fd) {
  struct _stat64 st;
  return _fstat64(fd, &st) == 0 && kind_from(st.st_mode) == FileKind::kRegular ? st.st_size : -1;
}

bool can_execute(const std::string& path) {
  // There is no execute permission bit to ask for here, so any regular file passes; a folder or a
  // missing name does not.
  return kind_of(path) == FileKind::kRegular;
}

std::FILE* open_stream(const std::string& path, const char* mode) {
  return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

std::filesystem::path to_path(const std::string& utf8) {
  return std::filesystem::path(wide(utf8));
}

std::string to_utf8(const std::filesystem::path& path) {
  const std::wstring& w = path.native();
  return narrow(w.data(), w.size());
}

std::optional<std::string> environment(const char* name) {
  const wchar_t* value = _wgetenv(wide(name).c_str());
  if (!value) return std::nullopt;
  return narrow(value, wcslen(value));
}

std::string settings_folder() {
  return environment("APPDATA").value_or("");
}

char** environment_strings() {
  return _environ;
}

std::string program_short_name(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  // The size test keeps a file named just ".exe" from ending up with no name.
  // C:\zembrot\launcher.exe is first cut to the 12 characters of launcher.exe, then to 8; .EXE
  // matches as well.
  if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0)
    name.resize(name.size() - 4);
  return name;
}

void binary_standard_output() {
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace zembrot::host
