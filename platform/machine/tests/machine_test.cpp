// SPDX-License-Identifier: MIT
// Tests of the PC itself: the profile, the port bus, the machine lock, and the timer interrupt
// it delivers.
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/timer/timer_chip.h"
#include "platform/dos/dos.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/profile.h"
#include "platform/runner/program.h"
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
  size_t out_run(const PortWrite* writes, size_t count, EmuClock& c, uint64_t step_ps,
                 const PortBus& bus) override {
    ++runs;
    if (!runs_whole) return PortDevice::out_run(writes, count, c, step_ps, bus);
    size_t i = 0;
    do {
      c.now_ps += step_ps;
      writes[i].word ? out16(writes[i].port, writes[i].value)
                     : out8(writes[i].port, static_cast<uint8_t>(writes[i].value));
      ++i;
    } while (i < count && bus.whole_device(writes[i]) == this);
    return i;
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

// ---- the timer interrupt ----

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

}  // namespace
}  // namespace zembrot
