// Tests of the small PC: the profile, memory and the arena, the environment, files, console
// bytes, interrupt dispatch, the timer, and two programs on one machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/devices/timer/timer_chip.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_host.h"
#include "platform/machine/port_bus.h"
#include "platform/runner/program.h"
#include "platform/runner/realtime.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/proc.h"
#include "tests/support/scratch.h"
#include "tests/support/test_names.h"

namespace zembrot {
namespace {

// ---- profile ----

struct ProfileCase {
  const char* text;
  bool ok;
  const char* names;  // what the message must name
};

class PlatformProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(PlatformProfile, ParsesOrNamesTheFault) {
  std::string error;
  auto p = parse_profile(GetParam().text, &error);
  EXPECT_EQ(p.has_value(), GetParam().ok) << error;
  if (!GetParam().ok) {
    EXPECT_NE(error.find(GetParam().names), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformProfile,
    ::testing::Values(ProfileCase{"", true, ""}, ProfileCase{"cpu=286,mouse=off,vga=off", true, ""},
                      ProfileCase{"loadseg=0x1000,memtop=0x9000,gus=0x260,gusram=512", true, ""},
                      ProfileCase{"gus=none", true, ""}, ProfileCase{"cpu=486", false, "cpu"},
                      ProfileCase{"sound=on", false, "sound"},
                      ProfileCase{"gus=0x300", false, "gus"},
                      ProfileCase{"gusram=300", false, "gusram"},
                      ProfileCase{"loadseg=1000", false, "loadseg"},
                      ProfileCase{"loadseg=0x9F80", false, "loadseg"},
                      ProfileCase{"children=nested,cpu=286", true, ""},
                      // Only where the build has host processes.
                      ProfileCase{"children=process", ZEMBROT_HAVE_PROCESSES != 0, "children"},
                      ProfileCase{"children=thread", false, "children"}),
    ([](const ::testing::TestParamInfo<ProfileCase>& c) {
      return ::zembrot::test_support::case_name(c.param.text);
    }));

TEST(PlatformProfileDefaults, AreThe386WithEverything) {
  std::string error;
  auto p = parse_profile("", &error);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->cpu, CpuKind::k386);
  EXPECT_TRUE(p->mouse && p->vga);
  EXPECT_EQ(p->load_segment, 0x0B00);
  EXPECT_EQ(p->memory_top, 0xA000);
  EXPECT_EQ(p->gus_port, 0x220);
  EXPECT_EQ(p->gus_memory_kib, 1024u);
  EXPECT_EQ(p->children, ZEMBROT_HAVE_PROCESSES ? ChildMode::kProcess : ChildMode::kNested);
}

// ---- memory and the arena ----

class PlatformDos : public ::testing::Test {
 protected:
  HostedMachine h = boot_hosted(Profile{}, 0x06DF);
  Machine& m = *h.machine;
  uint16_t psp = h.start.psp;
};

TEST_F(PlatformDos, SpansNeverRunPastMemory) {
  EXPECT_NE(m.span(0xFFFF, 0xFFFF, 1), nullptr);  // the 64 KiB above 1 MiB is there
  EXPECT_EQ(m.span(0xFFFF, 0xFFFF, 0x20), nullptr);
  EXPECT_NE(m.span(0xA000, 0, 0x10000), nullptr);
}

TEST_F(PlatformDos, FirstProgramOwnsTheRestOfMemory) {
  EXPECT_EQ(psp, 0x0B00);
  auto blocks = h.dos->blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].owner, psp);  // the environment
  EXPECT_EQ(blocks[1].segment, psp);
  EXPECT_EQ(blocks[1].paragraphs, 0xA000 - 0x0B00);
  EXPECT_TRUE(blocks[1].last);
  EXPECT_EQ(m.read16(Machine::linear(psp, kPspTopOfMemory)), 0xA000);
}

TEST_F(PlatformDos, AllocateFreeAndResize) {
  // Nothing is free until the program shrinks its block.
  EXPECT_FALSE(dos::allocate(m, 0x100));
  ASSERT_TRUE(dos::resize(m, psp, 0x06DF));
  auto a = dos::allocate(m, 0x100);
  auto b = dos::allocate(m, 0x200);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, psp + 0x06DF + 1);
  EXPECT_EQ(*b, *a + 0x100 + 1);
  // Too large: refused, with the largest block in BX.
  Regs r;
  r.set_ah(kDosAllocate);
  r.set_bx(0x9000);
  m.int86(kDosVector, r);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax(), kDosNotEnoughMemory);
  EXPECT_EQ(r.bx(), 0xA000 - (*b + 0x200) - 1);
  // Freed blocks join again, so a block as large as both fits where they were.
  EXPECT_TRUE(dos::free(m, *a));
  EXPECT_TRUE(dos::free(m, *b));
  auto c = dos::allocate(m, 0x301);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, *a);
  EXPECT_FALSE(dos::free(m, 0x1234));  // not a block
  // Growing the program's block back over the free space works, beyond it fails.
  ASSERT_TRUE(dos::free(m, *c));
  EXPECT_TRUE(dos::resize(m, psp, 0x2000));
  EXPECT_FALSE(dos::resize(m, psp, 0x9600));
}

TEST(PlatformEnvironment, HoldsStringsCountAndPath) {
  HostedMachine h = boot_hosted(Profile{}, 0x100, "C:\\ZEMBROT\\LAUNCHER.EXE");
  Dos dos(*h.machine);
  // A fresh boot with a known environment.
  auto m = Machine::boot(Profile{});
  Dos d(*m);
  d.install();
  char a[] = "ULTRASND=220,1,1,5,11";
  char b[] = "PATH=C:\\DOS";
  char* env[] = {a, b, nullptr};
  uint16_t psp = d.boot_first_program("C:\\LAUNCHER.EXE", env);
  uint16_t seg = m->read16(Machine::linear(psp, kPspEnvironment));
  const char* p = reinterpret_cast<const char*>(m->span(seg, 0, 64));
  std::string block(p, 64);
  std::string expected = std::string("ULTRASND=220,1,1,5,11") + '\0' + "PATH=C:\\DOS" + '\0' +
                         '\0' + '\x01' + '\0' + "C:\\LAUNCHER.EXE" + '\0';
  EXPECT_EQ(block.substr(0, expected.size()), expected);
  EXPECT_EQ(m->read16(Machine::linear(psp, kPspCommandTail)), 0x0D00);
}

// ---- files ----

TEST_F(PlatformDos, FilesOpenReadSeekAndFail) {
  const std::string folder = test_support::make_scratch_folder("zembrot-dos").string();
  const char* dir = folder.c_str();
  std::string path = std::string(dir) + "/Data.Bin";
  std::ofstream(path) << "0123456789";
  uint16_t seg = static_cast<uint16_t>(psp + 0x10);
  auto put_name = [&](const std::string& n) {
    std::memcpy(m.span(seg, 0, static_cast<uint32_t>(n.size() + 1)), n.c_str(), n.size() + 1);
  };
  put_name(std::string(dir) + "/DATA.BIN");  // DOS names are blind to case
  auto h1 = dos::open(m, seg, 0, 0);
  ASSERT_TRUE(h1);
  EXPECT_GE(*h1, 5);
  EXPECT_EQ(dos::seek(m, *h1, 2, -3), 7u);
  EXPECT_EQ(dos::read(m, *h1, seg, 0x100, 10), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.span(seg, 0x100, 3)), 3), "789");
  EXPECT_EQ(dos::seek(m, *h1, 0, 2), 2u);
  EXPECT_EQ(dos::seek(m, *h1, 1, 3), 5u);
  EXPECT_EQ(dos::read(m, *h1, seg, 0x100, 2), 2);
  EXPECT_FALSE(dos::seek(m, *h1, 0, -1));  // before the start
  // A read whose buffer would run past the end of memory fails; the process does not.
  EXPECT_FALSE(dos::read(m, *h1, 0xFFFF, 0xFFF0, 0x100));
  EXPECT_TRUE(dos::close(m, *h1));
  EXPECT_FALSE(dos::close(m, *h1));
  EXPECT_FALSE(dos::read(m, *h1, seg, 0x100, 1));
  put_name(std::string(dir) + "/missing.dat");
  EXPECT_FALSE(dos::open(m, seg, 0, 0));
  put_name(dir);  // a folder is no file
  EXPECT_FALSE(dos::open(m, seg, 0, 0));
  std::remove(path.c_str());
  rmdir(dir);
}

// ---- the DOS current directory ----

// A folder with a file and a subfolder, removed again after each test.
class PlatformDosDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::make_scratch_folder("zembrot-dosdir").string();
    std::ofstream(dir + "/Data.Bin") << "0123456789";
    std::filesystem::create_directory(dir + "/sub");
    std::ofstream(dir + "/sub/Zemb.Mod") << "M.K.";
  }
  void TearDown() override {
    unsetenv(kDosDirSetting);
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

TEST_F(PlatformDosDir, NamesResolveInTheDosDirectory) {
  const std::string d = dir;
  struct Case {
    std::string name, dos_dir, host;
  } cases[] = {
      {"DATA.BIN", d, d + "/Data.Bin"},                 // relative, blind to case
      {"C:DATA.BIN", d, d + "/Data.Bin"},               // a drive letter is dropped
      {"sub\\ZEMB.MOD", d + "/", d + "/sub/Zemb.Mod"},  // backslashes, a trailing slash
      {"missing.dat", d, d + "/missing.dat"},           // nothing found: as asked, joined
      {d + "/DATA.BIN", "/nowhere", d + "/Data.Bin"},   // from the root: never joined
      {"", d, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host_path_for(c.name, c.dos_dir), c.host) << c.name;
}

TEST_F(PlatformDosDir, SettingMustNameAFolder) {
  std::string error;
  EXPECT_EQ(dos_directory_from_environment(&error), "");  // unset: the host's folder
  setenv(kDosDirSetting, dir.c_str(), 1);
  EXPECT_EQ(dos_directory_from_environment(&error), dir);
  for (std::string bad : {dir + "/Data.Bin", dir + "/none"}) {
    setenv(kDosDirSetting, bad.c_str(), 1);
    error.clear();
    EXPECT_FALSE(dos_directory_from_environment(&error));
    EXPECT_EQ(error, "ZEMBROT_DOS_DIR: '" + bad + "' is not a folder");
  }
}

TEST_F(PlatformDosDir, DosOpensRelativeNamesThere) {
  HostedMachine h = boot_hosted(Profile{}, 0x06DF);
  Machine& m = *h.machine;
  uint16_t seg = static_cast<uint16_t>(h.start.psp + 0x10);
  std::memcpy(m.span(seg, 0, 9), "DATA.BIN", 9);
  EXPECT_FALSE(dos::open(m, seg, 0, 0));  // not in the host's current folder
  setenv(kDosDirSetting, dir.c_str(), 1);
  auto handle = dos::open(m, seg, 0, 0);
  ASSERT_TRUE(handle);
  EXPECT_EQ(dos::read(m, *handle, seg, 0x100, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.span(seg, 0x100, 4)), 4), "0123");
  EXPECT_TRUE(dos::close(m, *handle));
}

TEST(PlatformDosExit, OnlyAFailedChildIsReported) {
  EXPECT_EQ(child_exit_line("zembrot7.dat", 0), "");
  EXPECT_EQ(child_exit_line("zembrot7.dat", 255),
            "zembrot: zembrot7.dat ended with exit code 255\n");
}

using zembrot::test_support::capture_stdout;

TEST_F(PlatformDos, ConsoleBytesPassUnchanged) {
  uint16_t seg = static_cast<uint16_t>(psp + 0x10);
  const char text[] = "No mouse detected!\a\r\n$after";
  std::memcpy(m.span(seg, 0, sizeof text), text, sizeof text);
  std::string out = capture_stdout([&] {
    dos::print_string(m, seg, 0);
    dos::print_char(m, '\r');
    dos::print_char(m, '\n');
  });
  EXPECT_EQ(out, "No mouse detected!\a\r\n\r\n");
}

// ---- interrupts ----

void add_one(Machine&, Regs& r, void* count) {
  ++*static_cast<int*>(count);
  r.ebx = r.eax + 1;
}

TEST_F(PlatformDos, VectorsFollowHandlersAndRomDefaults) {
  int calls = 0;
  FarPtr handler = m.install_handler(add_one, &calls);
  EXPECT_EQ(dos::get_vector(m, 0x60), Machine::rom_vector(0x60));
  dos::set_vector(m, 0x60, handler);
  EXPECT_EQ(m.vector(0x60), handler);
  Regs r;
  r.eax = 41;
  m.int86(0x60, r);
  EXPECT_EQ(r.ebx, 42u);
  EXPECT_EQ(calls, 1);
  // An unhooked vector returns everything as it was.
  Regs before;
  before.eax = 0xDEADBEEF;
  before.flags = 0x0A83;
  Regs after = before;
  m.int86(0x61, after);
  EXPECT_EQ(after, before);
  // A vector pointing at nothing of ours answers as its ROM default.
  m.set_vector(0x62, FarPtr{0x1234, 0x0050});
  m.int86(0x62, after);
  EXPECT_EQ(after, before);
}

// ---- the timer ----

// ---- the port bus ----

// A device that answers every read with its tag and counts the writes it takes.
struct TaggedDevice : PortDevice {
  explicit TaggedDevice(uint8_t t) : tag(t) {}
  uint8_t in8(uint16_t) override { return tag; }
  void out8(uint16_t, uint8_t) override { ++writes; }
  uint8_t tag;
  int writes = 0;
};

TEST(PlatformPortBus, NewestPlacementWinsDetachUncoversAndWideAccessesSplitAtADeviceEdge) {
  PortBus bus;
  TaggedDevice a(0xA1), b(0xB2);
  EXPECT_EQ(bus.in8(0x220), PortBus::kOpenBus);  // nothing placed yet
  bus.attach(&a, 0x220, 0x22F);
  bus.attach(&b, 0x228, 0x230);  // over a's upper half
  struct Case {
    uint16_t port;
    uint8_t answer;
  };
  for (const Case& c : std::initializer_list<Case>{{0x21F, 0xFF},
                                                   {0x220, 0xA1},
                                                   {0x227, 0xA1},
                                                   {0x228, 0xB2},
                                                   {0x230, 0xB2},
                                                   {0x231, 0xFF}}) {
    EXPECT_EQ(bus.in8(c.port), c.answer) << std::hex << c.port;
  }
  // A 16-bit read across the edge takes one byte from each side.
  EXPECT_EQ(bus.in16(0x227), 0xB2A1);
  bus.out16(0x227, 0x1234);
  EXPECT_EQ(a.writes, 1);
  EXPECT_EQ(b.writes, 1);
  bus.detach(&b);
  EXPECT_EQ(bus.in8(0x228), 0xA1);
  EXPECT_EQ(bus.in8(0x230), PortBus::kOpenBus);
  EXPECT_EQ(bus.device_at(0x22F), &a);
  bus.detach(&a);
  EXPECT_EQ(bus.device_at(0x220), nullptr);
}

// Logs every write with the clock's time at it; `runs` counts the stretches it was handed whole.
struct LoggingDevice : PortDevice {
  struct Entry {
    uint16_t port, value;
    bool word;
    uint64_t at_ps;
    bool operator==(const Entry&) const = default;
  };
  LoggingDevice(const EmuClock& c, std::vector<Entry>& l, bool takes_runs)
      : clock(c), log(l), runs_whole(takes_runs) {}
  uint8_t in8(uint16_t) override { return 0; }
  void out8(uint16_t port, uint8_t value) override {
    log.push_back({port, value, false, clock.now_ps});
  }
  void out16(uint16_t port, uint16_t value) override {
    log.push_back({port, value, true, clock.now_ps});
  }
  void out_run(const PortWrite* writes, size_t count, EmuClock& c, uint64_t step_ps) override {
    ++runs;
    if (!runs_whole) return PortDevice::out_run(writes, count, c, step_ps);
    for (size_t i = 0; i < count; ++i) {
      c.now_ps += step_ps;
      writes[i].word ? out16(writes[i].port, writes[i].value)
                     : out8(writes[i].port, static_cast<uint8_t>(writes[i].value));
    }
  }
  const EmuClock& clock;
  std::vector<Entry>& log;
  bool runs_whole;
  int runs = 0;
};

TEST(PlatformPortBus, ARunOfWritesLandsAsSingleAccessesWithTheClockAtEach) {
  const std::vector<PortWrite> writes = {
      {0x220, 0x11, false},  {0x221, 0x2233, true}, {0x226, 0x44, false},  // on a
      {0x228, 0x55, false},                                                // on b
      {0x227, 0x6677, true},                                               // across the edge
      {0x300, 0x88, false},  {0x301, 0x99AA, true},                        // on nothing
      {0x222, 0xBB, false},  {0x22F, 0xCCDD, true},                        // a, then a word on b
  };
  constexpr uint64_t kStep = 1'000'000;
  std::vector<LoggingDevice::Entry> one_by_one, in_runs;
  for (bool runs : {false, true}) {
    EmuClock clock{5};
    auto& log = runs ? in_runs : one_by_one;
    LoggingDevice a(clock, log, true), b(clock, log, false);
    PortBus bus;
    bus.attach(&a, 0x220, 0x22F);
    bus.attach(&b, 0x228, 0x230);
    if (runs) {
      bus.out_run(writes.data(), writes.size(), clock, kStep);
      EXPECT_EQ(a.runs, 2);  // the first three writes, then 0x222
      EXPECT_EQ(b.runs, 2);
    } else {
      for (const PortWrite& w : writes) {
        clock.now_ps += kStep;
        w.word ? bus.out16(w.port, w.value) : bus.out8(w.port, static_cast<uint8_t>(w.value));
      }
    }
    EXPECT_EQ(clock.now_ps, 5 + writes.size() * kStep);
  }
  EXPECT_EQ(in_runs, one_by_one);
  EXPECT_EQ(one_by_one.size(), 8u);  // the word across the edge is two bytes; nobody hears 0x30x
}

// ---- the machine lock ----

TEST(PlatformMachineLock, ExcludesOtherThreadsNestsForItsOwnerAndLetsGoWhole) {
  MachineLock lock;
  long counter = 0;  // guarded by the lock alone
  constexpr int kRounds = 20000;
  auto work = [&](bool lets_go) {
    for (int i = 0; i < kRounds; ++i) {
      std::lock_guard outer(lock);
      std::lock_guard inner(lock);  // the owner takes it again without waiting
      const long seen = counter;
      if (lets_go && i % 64 == 0) {
        // As a parent does while its child runs: every level goes, and comes back whole.
        const int depth = lock.release_all();
        ASSERT_EQ(depth, 2);
        ASSERT_FALSE(lock.held_by_this_thread());
        lock.reacquire(depth);
        ASSERT_TRUE(lock.held_by_this_thread());
        counter = counter + 1;
        continue;
      }
      counter = seen + 1;
    }
  };
  std::thread other(work, false);
  work(true);
  other.join();
  EXPECT_EQ(counter, 2L * kRounds);
  EXPECT_FALSE(lock.held_by_this_thread());
  EXPECT_EQ(lock.release_all(), 0);  // nothing held, nothing let go
}

TEST(PlatformTimer, DeliversIrq0AtTheDivisorsRateUntilEndOfInterrupt) {
  HostedMachine h = boot_hosted(Profile{});
  Machine& m = *h.machine;
  // The BIOS rate: 1,193,182 / 65,536 per second, counted by the ROM's handler at 0x46C.
  m.run_until(kPicosPerSecond);
  EXPECT_EQ(m.read32(0x46C), 18u);
  // The player's rate: divisor 1193.
  m.out8(kPitControlPort, 0x36);
  m.out8(kPitChannel0Port, 0xA9);
  m.out8(kPitChannel0Port, 0x04);
  uint64_t edges = timer_chip(m)->edges();
  m.run_until(m.clock().now_ps + kPicosPerSecond);
  EXPECT_NEAR(static_cast<double>(timer_chip(m)->edges() - edges), 1000.15, 1.0);
}

void no_eoi(Machine&, Regs&, void* seen) {
  ++*static_cast<int*>(seen);
}

TEST(PlatformTimer, HandlerWithoutEndOfInterruptBlocksFurtherTicks) {
  HostedMachine h = boot_hosted(Profile{});
  Machine& m = *h.machine;
  int ticks_seen = 0;
  m.set_vector(8, m.install_handler(no_eoi, &ticks_seen));
  m.run_until(kPicosPerSecond);
  EXPECT_EQ(ticks_seen, 1);
  m.out8(kPicCommandPort, kPicEndOfInterrupt);
  m.run_until(kPicosPerSecond + 1);
  EXPECT_EQ(ticks_seen, 2);  // the held request comes at once
}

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
// process would send itself.
TEST(PlatformTwoProcesses, ASignalEndsAProgramThatCannotLeaveWithinItsDeadline) {
  NEEDS_PROCESSES();
  struct Case {
    bool nested;
    bool to_child;
    int signal_number;
    const char* parent_says;  // or nothing, when the process itself ends
    int exit_code;
  };
  for (const Case& c : {Case{false, false, SIGTERM, "ran child exit 255\r\n", 0},
                        Case{false, true, SIGTERM, "ran child exit 143\r\n", 0},
                        Case{false, true, SIGHUP, "ran child exit 129\r\n", 0},
                        Case{true, false, SIGTERM, nullptr, 143}}) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t parent = fork();
    if (parent == 0) {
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
    pid_t target = parent;
    if (c.to_child) {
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
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(parent, &status, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << text;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << text;
    if (c.parent_says) {
      EXPECT_NE(text.find(c.parent_says), std::string::npos) << text;
    }
    double deadline = c.nested || c.to_child ? 0.9 : 0.6;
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

TEST(PlatformTwoProcesses, ExecuteRefusesFilesThatAreNoPrograms) {
  HostedMachine h = boot_hosted(Profile{}, 0x100);
  Machine& m = *h.machine;
  uint16_t seg = static_cast<uint16_t>(h.start.psp + 0x10);
  dos::resize(m, h.start.psp, 0x100);
  const std::string path =
      (test_support::make_scratch_folder("zembrot-exec") / "text.dat").string();
  const char* name = path.c_str();
  std::ofstream(name) << "just text";
  std::memcpy(m.span(seg, 0, static_cast<uint32_t>(path.size() + 1)), name, path.size() + 1);
  Regs r;
  r.set_ah(kDosExecute);
  r.set_al(kDosExecuteLoadAndRun);
  r.ds = seg;
  r.set_dx(0);
  r.es = seg;
  r.set_bx(0x100);
  m.int86(kDosVector, r);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax(), kDosBadFormat);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  const char missing[] = "/tmp/zembrot-no-such-file.dat";
  std::memcpy(m.span(seg, 0, sizeof missing), missing, sizeof missing);
  r.set_ah(kDosExecute);
  r.set_al(kDosExecuteLoadAndRun);
  m.int86(kDosVector, r);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax(), kDosFileNotFound);
}

}  // namespace
}  // namespace zembrot
