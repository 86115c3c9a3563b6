// The timer chip on its own clock: divisors as programmed (0 counts as 65,536), when edges fall,
// the count read back, and the controller's in-service, request and mask bits.
#include <gtest/gtest.h>

#include "platform/devices/timer/timer_chip.h"

namespace zembrot {
namespace {

constexpr uint8_t kChannel0LowHighSquare = 0x36;

void program(TimerChip& t, uint16_t divisor) {
  t.out8(kPitControlPort, kChannel0LowHighSquare);
  t.out8(kPitChannel0Port, static_cast<uint8_t>(divisor));
  t.out8(kPitChannel0Port, static_cast<uint8_t>(divisor >> 8));
}

TEST(TimerChip, DivisorsAsProgrammedWithZeroCountingAs65536) {
  struct Case {
    uint16_t written;
    uint32_t divisor;
  };
  for (const Case& c : {Case{1193, 1193}, Case{1, 1}, Case{0xFFFF, 0xFFFF}, Case{0, 65536}}) {
    EmuClock clock;
    TimerChip t(clock);
    program(t, c.written);
    EXPECT_EQ(t.divisor(), c.divisor) << c.written;
    // The first edge one full period after the count starts, rounded to the input clock.
    EXPECT_EQ(t.next_edge_ps(), c.divisor * kPicosPerSecond / kPitInputHz) << c.written;
  }
}

// Every edge of a long count falls on its input clock tick rounded down to the picosecond, as
// far out as hours of emulated time and across a change of divisor, for the player's divisor
// and for ones whose periods leave the largest and smallest remainders.
TEST(TimerChip, EdgesOfALongCountFallOnTheirInputClockTicks) {
  __extension__ using Wide = unsigned __int128;
  const auto tick_ps = [](uint64_t tick) {
    return static_cast<uint64_t>(Wide{tick} * kPicosPerSecond / kPitInputHz);
  };
  // The input clock tick at or after an instant.
  const auto tick_at = [](uint64_t ps) {
    return static_cast<uint64_t>((Wide{ps} * kPitInputHz + kPicosPerSecond - 1) / kPicosPerSecond);
  };
  for (const uint16_t divisor : {uint16_t{1193}, uint16_t{1}, uint16_t{0}, uint16_t{7}}) {
    EmuClock clock;
    TimerChip t(clock);
    clock.now_ps = 12'345'678;  // the count starts at the next input clock after this
    program(t, divisor);
    const uint64_t period = divisor == 0 ? 65536 : divisor;
    const uint64_t first_tick = tick_at(clock.now_ps) + period;
    for (uint64_t edge = 0; edge < 20000; ++edge) {
      ASSERT_EQ(t.next_edge_ps(), tick_ps(first_tick + edge * period)) << divisor << " " << edge;
      clock.now_ps = t.next_edge_ps();
      t.take_edge();
      t.out8(kPicCommandPort, kPicEndOfInterrupt);
    }
    // Three hours on, the count started afresh with another divisor.
    clock.now_ps = 3ull * 3600 * kPicosPerSecond + 1;
    program(t, 1000);
    const uint64_t restart = tick_at(clock.now_ps) + 1000;
    for (uint64_t edge = 0; edge < 2000; ++edge) {
      ASSERT_EQ(t.next_edge_ps(), tick_ps(restart + edge * 1000)) << divisor << " " << edge;
      clock.now_ps = t.next_edge_ps();
      t.take_edge();
      t.out8(kPicCommandPort, kPicEndOfInterrupt);
    }
  }
}

TEST(TimerChip, ALowByteAloneChangesNothing) {
  EmuClock clock;
  TimerChip t(clock);
  t.out8(kPitControlPort, kChannel0LowHighSquare);
  t.out8(kPitChannel0Port, 0x10);
  EXPECT_EQ(t.divisor(), 65536u);
  t.out8(kPitChannel0Port, 0x00);
  EXPECT_EQ(t.divisor(), 0x10u);
}

TEST(TimerChip, CountReadsBackLowThenHighAndRunsDown) {
  EmuClock clock;
  TimerChip t(clock);
  program(t, 1000);
  EXPECT_EQ(t.in8(kPitChannel0Port) | t.in8(kPitChannel0Port) << 8, 1000);
  clock.now_ps = 400 * kPicosPerSecond / kPitInputHz;  // 400 input clocks later
  EXPECT_EQ(t.in8(kPitChannel0Port) | t.in8(kPitChannel0Port) << 8, 600);
}

TEST(TimerChip, AnEdgeInServiceHoldsTheNextUntilEndOfInterruptAndTheMaskHoldsItToo) {
  EmuClock clock;
  TimerChip t(clock);
  program(t, 100);
  clock.now_ps = t.next_edge_ps();
  EXPECT_TRUE(t.take_edge());  // passed to the processor
  EXPECT_TRUE(t.in_service());
  EXPECT_EQ(t.in8(kPicCommandPort), 0x01);
  clock.now_ps = t.next_edge_ps();
  EXPECT_FALSE(t.take_edge());  // held as a request
  EXPECT_FALSE(t.take_pending());
  t.out8(kPicCommandPort, kPicEndOfInterrupt);
  EXPECT_FALSE(t.in_service());
  t.out8(kPicDataPort, 0x01);  // IRQ 0 masked: the request waits
  EXPECT_FALSE(t.take_pending());
  t.out8(kPicDataPort, 0x00);
  EXPECT_TRUE(t.take_pending());
  EXPECT_FALSE(t.take_pending());  // one request, taken once
  EXPECT_EQ(t.edges(), 2u);
}

}  // namespace
}  // namespace zembrot
