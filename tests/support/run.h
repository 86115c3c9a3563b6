// SPDX-License-Identifier: MIT
// One run of a program for the end-to-end tests, on Linux and on Windows (where the tests run
// under wine): the program started with no arguments in a folder of the test's, with variables
// added to the test's own environment or to a clean one, its standard output and error kept in
// that folder's out.txt and err.txt, a time limit after which it is ended, and what came of it.
// On Linux also a shell command line run the same way.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
extern char** environ;
#endif

#include "tests/support/files.h"

namespace zembrot::test_support {

struct ProgramRun {
  int code = -1;  // the exit code; -1 when it did not exit by itself (within the time limit)
  std::string out, err;
  std::string start_error;  // why the program could not be started at all (code stays -1)
};

struct RunOptions {
  std::filesystem::path folder;
  std::vector<std::string> env;  // NAME=value, added (the later of two for a name wins)
  // Only `env`, with what the host needs to start any program at all (the sanitizers' settings
  // on Linux; the system's folders on Windows).
  bool clean = false;
  std::chrono::seconds limit{60};
};

// Standard output and error of a run lie in these files of the run's folder.
inline const char* const kOutFile = "out.txt";
inline const char* const kErrFile = "err.txt";

namespace detail {

inline bool kept_in_a_clean_environment(const std::string& entry) {
#ifdef _WIN32
  for (const char* name : {"SystemRoot=", "SYSTEMROOT=", "windir=", "TEMP=", "TMP=", "PATH=",
                           "Path=", "COMSPEC=", "ComSpec="})
#else
  for (const char* name : {"ASAN_", "UBSAN_", "LSAN_", "TSAN_"})
#endif
    if (entry.rfind(name, 0) == 0) return true;
  return false;
}

// The environment a run gets: the test's own (or its few kept entries), then `added`.
inline std::vector<std::string> environment_of(const RunOptions& o, char** own) {
  std::vector<std::string> out;
  auto name_of = [](const std::string& e) { return e.substr(0, e.find('=')); };
  for (char** e = own; e && *e; ++e) {
    std::string entry = *e;
    if (o.clean && !kept_in_a_clean_environment(entry)) continue;
    bool replaced = false;
    for (const std::string& a : o.env) replaced = replaced || name_of(a) == name_of(entry);
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), o.env.begin(), o.env.end());
  return out;
}

#ifdef _WIN32
inline std::wstring wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

inline HANDLE inheritable_file(const std::filesystem::path& p) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace detail

inline ProgramRun run_program(const std::filesystem::path& program, const RunOptions& o) {
  namespace fs = std::filesystem;
  ProgramRun r;
  const fs::path out = o.folder / kOutFile, err = o.folder / kErrFile;
#ifdef _WIN32
  std::wstring block;
  for (const std::string& e : detail::environment_of(o, _environ)) {
    block += detail::wide(e);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  std::wstring command = L"\"" + program.wstring() + L"\"";
  PROCESS_INFORMATION pi{};
  // Under wine on a loaded machine, starting a process now and then fails before the program
  // runs at all (two tests at one instant, once in twenty runs of the suite): that says nothing of
  // the program, so it gets a few more tries, each failure named on the test's output.
  constexpr int kTries = 5;
  bool started = false;
  for (int attempt = 1; attempt <= kTries && !started; ++attempt) {
    HANDLE out_file = detail::inheritable_file(out), err_file = detail::inheritable_file(err);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = out_file;
    si.hStdError = err_file;
    started =
        CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, block.data(), o.folder.c_str(), &si, &pi) != 0;
    const DWORD error = started ? 0 : GetLastError();
    CloseHandle(out_file);
    CloseHandle(err_file);
    if (!started) {
      r.start_error = program.string() + " did not start: CreateProcessW error " +
                      std::to_string(error) + " (try " + std::to_string(attempt) + " of " +
                      std::to_string(kTries) + ")";
      std::fprintf(stderr, "%s\n", r.start_error.c_str());
      Sleep(100);
    }
  }
  if (started) {
    r.start_error.clear();
    DWORD limit_ms = static_cast<DWORD>(o.limit.count() * 1000);
    if (WaitForSingleObject(pi.hProcess, limit_ms) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(pi.hProcess, &code);
      r.code = static_cast<int>(code);
    } else {
      TerminateProcess(pi.hProcess, 255);
      WaitForSingleObject(pi.hProcess, INFINITE);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
#else
  std::vector<std::string> strings = detail::environment_of(o, environ);
  std::vector<char*> envp;
  for (std::string& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string path = program.string();
  pid_t pid = fork();
  if (pid < 0) r.start_error = program.string() + " did not start: fork failed";
  if (pid == 0) {
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
    if (chdir(o.folder.c_str()) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    execve(path.c_str(), argv, envp.data());
    _exit(127);
  }
  if (pid > 0) {
    auto deadline = std::chrono::steady_clock::now() + o.limit;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    } else if (done == pid && WIFEXITED(status)) {
      r.code = WEXITSTATUS(status);
    }
  }
#endif
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// Standard error as Linux writes it: Windows ends the host's lines with CR LF.
inline std::string unix_lines(std::string text) {
#ifdef _WIN32
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
#else
  return text;
#endif
}

#ifndef _WIN32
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
#endif

}  // namespace zembrot::test_support
