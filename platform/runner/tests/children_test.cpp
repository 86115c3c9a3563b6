// SPDX-License-Identifier: MIT
// DOS function 4Bh and its two host ways of running a child: the DOS rules give the same errors
// whichever way runs the child, and a nested child runs on the parent's machine with its own
// prefix, handles and exit, the parent's handlers as plain calls, the timer going on, and
// nothing of it left behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/program_file.h"
#include "platform/runner/child_runners.h"
#include "platform/runner/program.h"
#include "platform/runner/realtime.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

namespace zembrot {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kParentImage = 0x0100;
constexpr uint16_t kNameOffset = 0x0000, kTailOffset = 0x0200, kBlockOffset = 0x0280;
constexpr uint8_t kParentVector = 0x60, kChildVector = 0x61;
constexpr uint16_t kProbeImage = 0x0100;  // as the platform probe's note gives it
constexpr uint8_t kProbeExit = 42;

// What the nested test programs saw, for the test to check afterwards.
struct ChildView {
  uint16_t psp = 0, parent = 0, env = 0;
  std::string env_path, tail;
  uint8_t fcb1_drive = 0;
  bool booted_here = true;
  std::thread::id thread;
  bool timer_moved = false;
};
ChildView g_view;
int g_parent_calls = 0;
std::thread::id g_parent_thread;
int g_installs_a = 0, g_installs_b = 0, g_hook_b_ran = 0;

void parent_handler(Machine&, Regs& r, void*) {
  ++g_parent_calls;
  g_parent_thread = std::this_thread::get_id();
  r.ebx = r.eax + 1;
}
void child_handler(Machine&, Regs& r, void*) {
  r.ebx = 0xBAD;
}

// The environment's program path: behind the strings, the empty one and the count word.
std::string env_path(Machine& m, uint16_t env) {
  uint32_t at = Machine::linear(env, 0);
  if (m.read8(at) != 0) {
    while (m.read8(at) != 0 || m.read8(at + 1) != 0) ++at;
    ++at;
  }
  at += 3;  // the empty string and the count word
  std::string path;
  for (char c; (c = static_cast<char>(m.read8(at))) != 0; ++at) path.push_back(c);
  return path;
}

// Records what DOS gave it, calls the parent's vector, hooks one of its own, opens a file and
// leaves through 4Ch, as a program would.
int viewing_child(ProgramContext& ctx) {
  Machine& m = ctx.machine;
  uint32_t psp = Machine::linear(ctx.start.psp, 0);
  g_view.psp = ctx.start.psp;
  g_view.parent = m.read16(psp + kPspParent);
  g_view.env = m.read16(psp + kPspEnvironment);
  g_view.env_path = env_path(m, g_view.env);
  g_view.tail.assign(reinterpret_cast<const char*>(m.span(ctx.start.psp, kPspCommandTail + 1, 1)),
                     m.read8(psp + kPspCommandTail));
  g_view.fcb1_drive = m.read8(psp + kPspFcb1);
  g_view.booted_here = m.booted_here();
  g_view.thread = std::this_thread::get_id();
  Regs r;
  r.eax = 41;
  m.int86(kParentVector, r);
  dos::set_vector(m, kChildVector, m.install_handler(child_handler, nullptr));
  auto seg = static_cast<uint16_t>(ctx.start.psp + 0x10);
  const char self[] = "/proc/self/exe";
  std::memcpy(m.span(seg, 0, sizeof self), self, sizeof self);
  EXPECT_TRUE(dos::open(m, seg, 0, kDosReadOnly).has_value());
  dos::exit(m, static_cast<uint8_t>(r.ebx));
}

// Waits, with the interrupt flag set, for the BIOS time of day to move.
int waiting_child(ProgramContext& ctx) {
  Machine& m = ctx.machine;
  m.cli();
  uint32_t start = m.read32(0x46C);
  m.sti();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!g_view.timer_moved && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m.cli();
    g_view.timer_moved = m.read32(0x46C) != start;
    m.sti();
  }
  return 3;
}

// Leaves through 4Ch with the interrupt flag still clear.
int cli_child(ProgramContext& ctx) {
  ctx.machine.cli();
  dos::exit(ctx.machine, 5);
}

int probe_stand_in(ProgramContext& ctx) {
  dos::exit(ctx.machine, kProbeExit);
}

bool install_a(Machine&, std::string*) {
  ++g_installs_a;
  return true;
}
bool install_b(Machine& m, std::string*) {
  ++g_installs_b;
  m.add_shutdown_hook([] { ++g_hook_b_ran; });
  return true;
}
bool install_fails(Machine&, std::string* error) {
  *error = "no such device";
  return false;
}

const ProgramInfo kViewingInfo{0x0080, {}};
const ProgramInfo kWaitingInfo{0x0080, {}};
const ProgramInfo kProbeInfo{kProbeImage, {}};
const ProgramInfo kInstallingInfo{0x0080, {install_a, install_b}};
const ProgramInfo kFailingInfo{0x0080, {install_fails}};
const ProgramRegistry kPrograms = {
    {"viewer", &kViewingInfo, viewing_child},
    {"waiter", &kWaitingInfo, waiting_child},
    {"cli", &kWaitingInfo, cli_child},
    {"platform-probe", &kProbeInfo, probe_stand_in},
    {"installer", &kInstallingInfo, [](ProgramContext&) { return 0; }},
    {"failing", &kFailingInfo, [](ProgramContext&) { return 0; }},
};

// A parent on a fresh machine, its block shrunk to its image, with the programs above.
class Parent {
 public:
  explicit Parent(ChildMode mode, uint16_t memory_top = 0xA000) {
    Profile profile;
    profile.children = mode;
    profile.memory_top = memory_top;
    h = boot_hosted(profile, kParentImage);
    h.dos->set_child_runners(host_child_runners(&kPrograms));
    dos::resize(m(), h.start.psp, kParentImage);
  }
  Machine& m() { return *h.machine; }
  uint16_t seg() const { return static_cast<uint16_t>(h.start.psp + 0x10); }

  // A stub file naming `program`.
  std::string stub(const std::string& program, uint16_t image = 0x0080) {
    std::string path = (dir / (program + ".dat")).string();
    auto record = make_program_stub(program, image);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), record.size());
    return path;
  }

  // 4Bh on `path` with the command tail " hi"; the registers as DOS left them.
  Regs execute(const std::string& path) {
    std::memcpy(m().span(seg(), kNameOffset, uint32_t(path.size() + 1)), path.c_str(),
                path.size() + 1);
    const uint8_t tail[] = {3, ' ', 'h', 'i', '\r'};
    std::memcpy(m().span(seg(), kTailOffset, sizeof tail), tail, sizeof tail);
    m().write8(Machine::linear(h.start.psp, kPspFcb1), 4);  // drive D: in the parent's FCB
    uint32_t block = Machine::linear(seg(), kBlockOffset);
    m().write16(block, 0);
    m().write32(block + 2, FarPtr{kTailOffset, seg()}.packed());
    m().write32(block + 6, FarPtr{kPspFcb1, h.start.psp}.packed());
    m().write32(block + 10, FarPtr{kPspFcb2, h.start.psp}.packed());
    Regs r;
    r.set_ah(kDosExecute);
    r.set_al(kDosExecuteLoadAndRun);
    r.ds = seg();
    r.set_dx(kNameOffset);
    r.es = seg();
    r.set_bx(kBlockOffset);
    m().int86(kDosVector, r);
    return r;
  }
  uint8_t return_code() {
    Regs r;
    r.set_ah(kDosGetReturnCode);
    m().int86(kDosVector, r);
    return r.al();
  }

  HostedMachine h;
  test_support::ScratchFolder scratch{"zembrot-children"};
  const fs::path& dir = scratch.path();
};

// ---- the DOS rules, both ways ----

struct RuleCase {
  const char* name;
  uint16_t memory_top;
  // The file to run, made in the parent's folder: "" none, "text", "empty", "folder" (the
  // folder itself), "cut" (the probe cut inside its last segment), "unreadable" (a link to
  // /proc/self/mem), "foreign" (an executable that is no program of the machine), a stub's
  // program name, or "probe" for the platform probe's executable.
  std::string file;
  uint16_t error;  // 0: runs, and 4Dh gives kProbeExit
  // The host's line on standard error after "zembrot: PATH ": the same both ways unless the
  // nested way says its own.
  const char* says;
  const char* nested_says = nullptr;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

class ExecuteRules : public ::testing::TestWithParam<std::tuple<ChildMode, RuleCase>> {};

TEST_P(ExecuteRules, GiveTheSameErrorsWhicheverWayRunsTheChild) {
  auto [mode, c] = GetParam();
  Parent parent(mode, c.memory_top);
  std::string path = (parent.dir / "missing.dat").string();
  if (c.file == "text" || c.file == "empty" || c.file == "cut") {
    path = (parent.dir / (c.file + ".dat")).string();
    std::ofstream(path, std::ios::binary)
        << (c.file == "text" ? "just text"
            : c.file == "cut"
                ? test_support::cut_in_last_segment(test_support::slurp(ZEMBROT_PROBE))
                : "");
    fs::permissions(path, fs::perms::owner_all);
  } else if (c.file == "folder") {
    path = parent.dir.string();
  } else if (c.file == "unreadable") {
    path = (parent.dir / "mem.dat").string();
    fs::create_symlink("/proc/self/mem", path);
  } else if (c.file == "foreign") {
    path = (parent.dir / "true.dat").string();
    fs::copy_file("/bin/true", path);
  } else if (c.file == "probe") {
    path = (parent.dir / "probe.dat").string();
    fs::copy_file(ZEMBROT_PROBE, path);
  } else if (!c.file.empty()) {
    path = parent.stub(c.file, 0x0080);
  }
  auto arena_before = parent.h.dos->blocks().size();
  Regs r;
  std::string out;
  std::string err = test_support::capture_fd(
      2, [&] { out = test_support::capture_stdout([&] { r = parent.execute(path); }); });
  EXPECT_EQ(r.carry(), c.error != 0);
  if (c.error != 0) {
    EXPECT_EQ(r.ax(), c.error);
  } else {
    EXPECT_EQ(parent.return_code(), kProbeExit);
  }
  const char* says = mode == ChildMode::kNested && c.nested_says ? c.nested_says : c.says;
  EXPECT_EQ(err, "zembrot: " + path + " " + says + "\n");
  // Whatever happened, the child's blocks are free again and the parent runs on.
  EXPECT_EQ(parent.m().psp(), parent.h.start.psp);
  uint16_t largest = 0;
  parent.h.dos->allocate(0xFFFF, 0, &largest);
  EXPECT_EQ(largest, c.memory_top - parent.h.start.psp - kParentImage - 1) << out;
  EXPECT_GE(parent.h.dos->blocks().size(), arena_before);
}

constexpr const char* kNotAProgram = "was not run: it is not a program this host can run";

INSTANTIATE_TEST_SUITE_P(
    Children, ExecuteRules,
    ::testing::Combine(
        ::testing::Values(ChildMode::kProcess, ChildMode::kNested),
        ::testing::Values(
            RuleCase{"missing", 0xA000, "", kDosFileNotFound, "was not run: there is no such file"},
            RuleCase{"text", 0xA000, "text", kDosBadFormat, kNotAProgram},
            RuleCase{"empty", 0xA000, "empty", kDosBadFormat, "was not run: it is empty"},
            RuleCase{"folder", 0xA000, "folder", kDosBadFormat, "was not run: it is a folder"},
            RuleCase{"cut_short", 0xA000, "cut", kDosBadFormat, "was not run: it is cut short"},
            RuleCase{"unreadable", 0xA000, "unreadable", kDosBadFormat,
                     "was not run: it cannot be read (Input/output error)"},
            RuleCase{"foreign", 0xA000, "foreign", kDosBadFormat,
                     "was not run: it ended with exit code 0 before it started on the machine",
                     kNotAProgram},
            RuleCase{"unknown_program", 0xA000, "nobody", kDosBadFormat,
                     "was not run: it is a program stub, which runs only nested (children=nested)",
                     "was not run: it names the program 'nobody', which this build does not hold"},
            // 0x0B00 + 0x0100 + 1 + the environment leaves less than its image.
            RuleCase{"image_too_large", 0x0CE0, "probe", kDosNotEnoughMemory,
                     "was not run: there is not enough conventional memory for it"},
            RuleCase{"runs", 0xA000, "probe", 0, "ended with exit code 42"})),
    [](const auto& p) {
      return std::string(std::get<0>(p.param) == ChildMode::kNested ? "nested_" : "process_") +
             std::get<1>(p.param).name;
    });

// ---- nested children ----

TEST(NestedChild, RunsOnTheParentsMachineAndItsExitEndsOnlyItself) {
  Parent parent(ChildMode::kNested);
  Machine& m = parent.m();
  dos::set_vector(m, kParentVector, m.install_handler(parent_handler, nullptr));
  g_view = {};
  g_parent_calls = 0;
  auto fds = [] {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().empty() ? 0 : 1;
    return n;
  };
  int fds_before = fds();
  Regs r = parent.execute(parent.stub("viewer"));
  ASSERT_FALSE(r.carry()) << r.ax();
  // Its exit code is what the parent's handler answered (41 + 1), through 4Ch and 4Dh.
  EXPECT_EQ(parent.return_code(), 42);
  EXPECT_EQ(g_parent_calls, 1);
  EXPECT_EQ(g_parent_thread, std::this_thread::get_id());
  EXPECT_EQ(g_view.thread, std::this_thread::get_id());
  EXPECT_FALSE(g_view.booted_here);
  // DOS laid it out as for a child process: its prefix above the parent's block, the parent in
  // it, its own environment with its path, the command tail and the FCB.
  EXPECT_GT(g_view.psp, parent.h.start.psp + kParentImage);
  EXPECT_EQ(g_view.parent, parent.h.start.psp);
  EXPECT_EQ(g_view.env_path, (parent.dir / "viewer.dat").string());
  EXPECT_EQ(g_view.tail, " hi");
  EXPECT_EQ(g_view.fcb1_drive, 4);
  // Nothing of it is left: the file it opened is closed, the vector it hooked answers with the
  // ROM's default, and the parent is the running program again.
  EXPECT_EQ(fds(), fds_before);
  Regs after;
  after.ebx = 7;
  m.int86(kChildVector, after);
  EXPECT_EQ(after.ebx, 7u);
  EXPECT_EQ(m.psp(), parent.h.start.psp);
  EXPECT_TRUE(m.booted_here());
}

TEST(NestedChild, TheTimerGoesOnWhileItRuns) {
  Parent parent(ChildMode::kNested);
  RealtimeDriver driver(parent.m(), nullptr);
  driver.start();
  g_view = {};
  // 4Bh is called with the interrupt flag clear, as a handler would hold it.
  parent.m().cli();
  Regs r = parent.execute(parent.stub("waiter"));
  parent.m().sti();
  driver.stop();
  EXPECT_FALSE(r.carry());
  EXPECT_TRUE(g_view.timer_moved);
  EXPECT_EQ(parent.return_code(), 3);
}

TEST(NestedChild, ThatExitsWithInterruptsDisabledGivesThemBack) {
  Parent parent(ChildMode::kNested);
  Machine& m = parent.m();
  EXPECT_FALSE(parent.execute(parent.stub("cli")).carry());
  EXPECT_EQ(parent.return_code(), 5);
  // The timer can take the machine again: its ticks move while the parent waits.
  m.cli();
  uint32_t start = m.read32(0x46C);
  m.sti();
  RealtimeDriver driver(m, nullptr);
  driver.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  driver.stop();
  std::lock_guard g(m.lock());
  EXPECT_GT(m.read32(0x46C), start);
}

TEST(NestedChild, FindsTheParentsHostsInPlaceAndInstallsOnlyItsOwn) {
  Parent parent(ChildMode::kNested);
  g_installs_a = g_installs_b = g_hook_b_ran = 0;
  std::string error;
  ASSERT_TRUE(install_hosts(parent.m(), {install_a}, &error));
  EXPECT_FALSE(parent.execute(parent.stub("installer")).carry());
  EXPECT_FALSE(parent.execute(parent.stub("installer")).carry());
  EXPECT_EQ(g_installs_a, 1);
  // The child's own host is installed for each run and taken down at its end.
  EXPECT_EQ(g_installs_b, 2);
  EXPECT_EQ(g_hook_b_ran, 2);
}

TEST(NestedChild, WhoseHostFailsIsRefusedLikeAChildProcessThatCannotStart) {
  Parent parent(ChildMode::kNested);
  Regs r;
  std::fflush(stderr);
  r = parent.execute(parent.stub("failing"));
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax(), kDosNotEnoughMemory);
  EXPECT_EQ(parent.m().psp(), parent.h.start.psp);
}

}  // namespace
}  // namespace zembrot
