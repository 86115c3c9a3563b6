// SPDX-License-Identifier: MIT
// Tests of running programs on a host: two programs on one machine, the child as a process of
// its own or nested, signals and their deadlines, and time moving while a program works.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/runner/program.h"
#include "platform/runner/realtime.h"
#include "tests/support/proc.h"

namespace zembrot {
namespace {

// ---- two programs on one machine ----

struct RunResult {
  std::string out;
  int code;
};

RunResult run_probe(const std::string& mode, const std::string& children = "process") {
  std::string cmd = "ZEMBROT_MACHINE=children=" + children + " PROBE_MODE=" + mode + " " +
                    std::string(ZEMBROT_PROBE) + " 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  int status = pclose(f);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class PlatformTwoPrograms : public ::testing::TestWithParam<const char*> {};

#if ZEMBROT_HAVE_PROCESSES
#define NEEDS_PROCESSES()
#else
#define NEEDS_PROCESSES() GTEST_SKIP() << "this build runs no children as host processes"
#endif

TEST_P(PlatformTwoPrograms, ChildReachesParentsHandlerAndRomDefaults) {
  if (std::string(GetParam()) == "process") {
    NEEDS_PROCESSES();
  }
  RunResult r = run_probe("normal", GetParam());
  EXPECT_EQ(r.out,
            "hooked ebx=00001235 ecx=00C0FFEE edx=5555AAAA carry=1\r\n"
            "unhooked unchanged\r\n"
            "zembrot: " ZEMBROT_PROBE
            " ended with exit code 42\n"
            "ran child exit 42\r\n");
  EXPECT_EQ(r.code, 0);
}

INSTANTIATE_TEST_SUITE_P(Children, PlatformTwoPrograms, ::testing::Values("process", "nested"),
                         ([](const ::testing::TestParamInfo<const char*>& c) {
                           return std::string(c.param);
                         }));

TEST(PlatformTwoProcesses, ChildDoesNotHangWhenTheOwnerVanishes) {
  NEEDS_PROCESSES();
  RunResult r = run_probe("vanish");
  // The parent dies inside the call; the child's call fails over to the ROM default (registers
  // unchanged) and the child runs on to its end.
  EXPECT_NE(r.out.find("hooked ebx=00000000 ecx=00000000 edx=5555AAAA carry=0\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("unhooked unchanged\r\n"), std::string::npos);
  EXPECT_EQ(r.code, 9);
}

// A program that never reads a key cannot leave by itself: a signal to the parent ends the
// child after 0.6 s and the parent carries on to its own end; a signal to the child ends it
// after 0.9 s with 128 + the signal's number, which the parent sees as the child's exit code.
// A child run nested in the parent's process is ended with it at 0.9 s, never by a SIGKILL the
// process would send itself. SIGINT is answered as SIGTERM is, whether it reaches the parent
// alone (kill -INT) or the whole process group (Ctrl+C), whichever way the child runs.
TEST(PlatformTwoProcesses, ASignalEndsAProgramThatCannotLeaveWithinItsDeadline) {
  NEEDS_PROCESSES();
  enum Target { kParent, kChild, kGroup };
  struct Case {
    bool nested;
    Target target;
    int signal_number;
    const char* parent_says;  // or nothing, when the process itself ends
    int exit_code;
  };
  for (const Case& c :
       {Case{false, kParent, SIGTERM, "ran child exit 255\r\n", 0},
        Case{false, kChild, SIGTERM, "ran child exit 143\r\n", 0},
        Case{false, kChild, SIGHUP, "ran child exit 129\r\n", 0},
        Case{true, kParent, SIGTERM, nullptr, 143},
        Case{false, kParent, SIGINT, "ran child exit 255\r\n", 0},
        Case{false, kGroup, SIGINT, "ran child exit 255\r\n", 0},
        Case{true, kParent, SIGINT, nullptr, 130}, Case{true, kGroup, SIGINT, nullptr, 130}}) {
    SCOPED_TRACE(std::string(c.nested ? "nested" : "process") + ", signal " +
                 std::to_string(c.signal_number) + " to " +
                 (c.target == kParent  ? "the parent"
                  : c.target == kChild ? "the child"
                                       : "the group"));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t parent = fork();
    if (parent == 0) {
      setpgid(0, 0);  // a job of its own, as a shell starts it
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      setenv("PROBE_MODE", "stuck", 1);
      if (c.nested) setenv("ZEMBROT_MACHINE", "children=nested", 1);
      execl(ZEMBROT_PROBE, ZEMBROT_PROBE, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    while (text.find("stuck") == std::string::npos) {
      ssize_t n = read(out[0], buf, sizeof buf);
      ASSERT_GT(n, 0) << text;
      text.append(buf, static_cast<size_t>(n));
    }
    pid_t target = c.target == kGroup ? -parent : parent;
    if (c.target == kChild) {
      target = -1;
      for (int i = 0; i < 100 && target < 0; ++i) {
        auto kids = zembrot::test_support::children_of(parent);
        if (!kids.empty()) {
          target = kids.front();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_GT(target, 0);
    }
    auto sent = std::chrono::steady_clock::now();
    kill(target, c.signal_number);
    // Read to the end of the output; a signal that ended nothing fails the case, not the suite.
    for (;;) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) {
        ADD_FAILURE() << "still running 10 s after the signal: " << text;
        kill(-parent, SIGKILL);
        break;
      }
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, size_t(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(parent, &status, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << text;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << text;
    if (c.parent_says) {
      EXPECT_NE(text.find(c.parent_says), std::string::npos) << text;
    }
    double deadline = c.nested || c.target == kChild ? 0.9 : 0.6;
    EXPECT_GE(seconds, deadline - 0.05) << "ended before its deadline";
    // Generous above the deadline: a sanitizer's process teardown alone can take a second.
    EXPECT_LT(seconds, deadline + 2.0) << "the deadline did not end it";
  }
}

TEST(PlatformTwoProcesses, BadProfileStopsBeforeAnyDosOutput) {
  RunResult r = run_probe("normal ZEMBROT_MACHINE=cpu=8086");
  EXPECT_EQ(r.out, "ZEMBROT_MACHINE: bad value '8086' for cpu\n");
  EXPECT_EQ(r.code, 2);
  r = run_probe("normal ZEMBROT_DOS_DIR=/no/such/folder");
  EXPECT_EQ(r.out, "ZEMBROT_DOS_DIR: '/no/such/folder' is not a folder\n");
  EXPECT_EQ(r.code, 2);
}

void count_calls(Machine&, Regs& r, void* n) {
  ++*static_cast<int*>(n);
  r.ebx = r.eax;
}

TEST(PlatformRealtime, TimeMovesWhileTheProgramCallsHandlers) {
  HostedMachine h = boot_hosted(Profile{});
  Machine& m = *h.machine;
  int calls = 0;
  m.set_vector(0x60, m.install_handler(count_calls, &calls));
  RealtimeDriver driver(m, nullptr);
  driver.start();
  // The program's own work and the timer interrupts share the machine under its lock.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  while (std::chrono::steady_clock::now() < until) {
    Regs r;
    r.eax = 7;
    m.int86(0x60, r);
    EXPECT_EQ(r.ebx, 7u);
  }
  driver.stop();
  std::lock_guard g(m.lock());
  EXPECT_GE(m.read32(0x46C), 3u);  // about 4.5 BIOS ticks in a quarter second
  EXPECT_GT(calls, 0);
}

}  // namespace
}  // namespace zembrot
