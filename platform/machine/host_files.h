// SPDX-License-Identifier: MIT
// The host's files and environment, the few calls whose form differs between POSIX and Windows:
// names and values are UTF-8 on every host, files open in binary mode (no line-end translation,
// no end at byte 0x1A) and are never handed on to child processes. Flags are open(2)'s
// (O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_TRUNC); failures leave errno set as open(2) would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace zembrot::host {

// Opens `path`; a named pipe or a device opens without waiting when `no_wait` is set (it is then
// seen for what it is). -1 on failure.
int open_file(const std::string& path, int flags, bool no_wait = false);
// 0, or -1 when the file's last writes failed.
int close_file(int fd);
// Plain reads and writes, repeated when a signal interrupts them; -1 on failure.
long long read_file(int fd, void* buffer, size_t bytes);
long long write_file(int fd, const void* buffer, size_t bytes);
// Exactly `bytes` at `offset` without moving the file position where the host can; false on a
// short read or a failure.
bool read_at(int fd, uint64_t offset, void* buffer, size_t bytes);
bool write_at(int fd, uint64_t offset, const void* buffer, size_t bytes);
// lseek(2) with 64-bit offsets; -1 on failure.
long long seek_file(int fd, long long offset, int whence);
// Sets room aside for `bytes` more at `offset` without changing the file's size, where the host
// can (a hint: false where it cannot); and cuts the file to `size`.
bool reserve(int fd, uint64_t offset, uint64_t bytes);
bool truncate_file(int fd, uint64_t size);
// Writes to a pipe whose reader has gone fail with EPIPE instead of ending the process.
void survive_broken_pipes();

enum class FileKind { kMissing, kRegular, kFolder, kStream, kOther };
FileKind kind_of(const std::string& path);
FileKind kind_of(int fd);
// The size of an open regular file, -1 when unknown.
long long size_of(int fd);
// An executable that this host lets the user run.
bool can_execute(const std::string& path);

// A stdio stream on `path` in binary mode ("rb", "wb").
std::FILE* open_stream(const std::string& path, const char* mode);

// A UTF-8 name as a path, and back, without the host's narrow code page in between.
std::filesystem::path to_path(const std::string& utf8);
std::string to_utf8(const std::filesystem::path& path);

// The environment variable `name`, in UTF-8; nothing when it is not set.
std::optional<std::string> environment(const char* name);

// The folder where the user's programs keep their settings: $XDG_CONFIG_HOME (when absolute)
// or ~/.config on POSIX hosts, %APPDATA% on Windows; empty when the environment names none.
std::string settings_folder();

// The process's environment as NAME=value strings, as environ holds it.
char** environment_strings();

// The program's short name from its argv[0]: the last part of the path, without ".exe" on
// Windows ("launcher" whether it was started as ./launcher or C:\zembrot\launcher.exe).
std::string program_short_name(const char* argv0);

// Standard output in binary mode, so that DOS's console bytes reach it as they are (Windows
// would otherwise write CR LF for every LF of them).
void binary_standard_output();

}  // namespace zembrot::host
