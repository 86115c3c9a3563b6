// The playback clock: the tick increment, start and stop with their guards, the first tick on
// the 21st interrupt, the passes on the 4th and 5th interrupt after each tick, every 55th
// interrupt handed to the BIOS handler, a tempo change, nested interrupts, and real time.
#include <gtest/gtest.h>

#include "launcher/player/tests/player_rig.h"
#include "platform/devices/timer/timer_chip.h"

namespace zembrot {
namespace {

using testing::ModuleBuilder;
using testing::Rig;

constexpr uint32_t kBiosTickCount = 0x46C;

ModuleBuilder one_note() {
  ModuleBuilder b;
  b.sample(1, {.length_words = 1000, .volume = 40});
  b.cell(0, 0, 0, 1, 428).cell(0, 1, 1, 0, 0, 0xF, 0x96);
  return b;
}

struct ClockRig : Rig {
  ClockRig() : Rig(one_note()) {
    player_install(m(), p());
    start_playback(m(), p());
  }
  void interrupts(int n) {
    for (int i = 0; i < n; ++i) m().deliver_interrupt(8);
  }
};

TEST(PlayerClock, TickIncrementIsTheTwoStepLongDivision) {
  PlayerState p;
  for (uint16_t r = 12; r <= 102; ++r) {
    set_tick_rate(p, r);
    EXPECT_EQ(p.clock.tick_increment, static_cast<uint32_t>((uint64_t{r} << 32) / 1000)) << r;
  }
  set_tick_rate(p, 50);
  EXPECT_EQ(p.clock.tick_increment, 0x0CCCCCCCu);
}

TEST(PlayerClock, StartProgramsTheTimerAndStopPutsItBack) {
  Rig rig(one_note());
  Machine& m = rig.m();
  const FarPtr bios = m.vector(8);
  player_install(m, rig.p());
  rig.ch(0).volume = 33;
  rig.ch(0).frequency_value = 99;
  start_playback(m, rig.p());
  EXPECT_EQ(timer_chip(m)->divisor(), kPlaybackDivisor);
  EXPECT_EQ(m.vector(8),
            (FarPtr{rig.p().clock.timer_routine_offset, rig.p().clock.timer_routine_segment}));
  EXPECT_EQ(rig.ch(0).volume, 0);
  EXPECT_EQ(rig.ch(0).frequency_value, 0);
  EXPECT_EQ(rig.host->chip->mix_control() & 3, 1);  // line out on, line in off
  // A second start changes nothing: the routine never becomes its own previous handler.
  start_playback(m, rig.p());
  stop_playback(m, rig.p());
  EXPECT_EQ(m.vector(8), bios);
  EXPECT_EQ(timer_chip(m)->divisor(), 65536u);
  EXPECT_EQ(rig.host->chip->mix_control() & 3, 3);
  EXPECT_FALSE(rig.p().clock.playing);
}

TEST(PlayerClock, StopWithoutStartOnlySilencesTheCard) {
  Rig rig(one_note());
  Machine& m = rig.m();
  const FarPtr bios = m.vector(8);
  rig.tick_and_passes();  // a voice playing
  stop_playback(m, rig.p());
  EXPECT_EQ(m.vector(8), bios);
  EXPECT_EQ(timer_chip(m)->divisor(), 65536u);
  EXPECT_EQ(rig.host->chip->mix_control() & 3, 3);
  for (int v = 0; v < 20; ++v) EXPECT_EQ(rig.voice(v).control & 3, 3) << v;
}

TEST(PlayerClock, FirstTickOnThe21stInterruptAndPassesOn4And5) {
  ClockRig rig;
  rig.interrupts(20);
  EXPECT_EQ(rig.p().row_counter, 64);  // nothing yet, and no pass has run
  EXPECT_EQ(rig.voice(0).control & 3, 3);
  rig.interrupts(1);
  EXPECT_EQ(rig.p().row_counter, 1);
  EXPECT_EQ(rig.ch(0).trigger_mode, kTriggerNoteStart);
  rig.interrupts(3);
  EXPECT_EQ(rig.voice(0).volume_control, 3);  // still untouched at sub-tick 3
  rig.interrupts(1);
  EXPECT_EQ(rig.voice(0).volume_control & 0x40, 0x40);  // ramp-down on the 4th
  EXPECT_EQ(rig.ch(0).trigger_mode, kTriggerNoteStart);
  rig.interrupts(1);
  EXPECT_EQ(rig.ch(0).trigger_mode, kTriggerNone);  // voice update on the 5th
  EXPECT_EQ(rig.voice(0).control & 3, 0);
  EXPECT_EQ(rig.voice(0).frequency, rig.ch(0).frequency_value);
  // Every later tick 20 interrupts apart, with its passes, whether it read a row or not.
  for (int tick = 2; tick <= 7; ++tick) {
    rig.interrupts(14);
    uint16_t countdown = rig.p().tick_countdown;
    rig.interrupts(1);
    EXPECT_NE(rig.p().tick_countdown, countdown) << tick;
    rig.ch(0).start_offset = 7;  // a request only the next voice update pass consumes
    rig.interrupts(4);
    EXPECT_EQ(rig.ch(0).start_offset, 7) << tick;
    rig.interrupts(1);
    EXPECT_EQ(rig.ch(0).start_offset, 0) << tick;
  }
  EXPECT_EQ(rig.p().row_counter, 2);  // row 1 on tick 7
}

TEST(PlayerClock, Every55thInterruptReachesTheBiosHandler) {
  ClockRig rig;
  const uint32_t before = rig.m().read32(kBiosTickCount);
  rig.interrupts(54);
  EXPECT_EQ(rig.m().read32(kBiosTickCount), before);
  rig.interrupts(1);
  EXPECT_EQ(rig.m().read32(kBiosTickCount), before + 1);
  rig.interrupts(55 * 9);
  EXPECT_EQ(rig.m().read32(kBiosTickCount), before + 10);
}

TEST(PlayerClock, TempoChangeTakesEffectFromTheNextInterrupt) {
  ClockRig rig;
  rig.interrupts(21 + 6 * 20);  // tick 7 reads row 1 with F96: 60 ticks per second
  EXPECT_EQ(rig.p().clock.tick_rate, 60);
  // The accumulator kept its value: 7 carries of 0x0CCCCCCC at 50 per second so far.
  const uint32_t accumulated = rig.p().clock.tick_accumulator;
  rig.interrupts(1);
  EXPECT_EQ(rig.p().clock.tick_accumulator, accumulated + rig.p().clock.tick_increment);
  EXPECT_EQ(rig.p().clock.tick_increment, static_cast<uint32_t>((uint64_t{60} << 32) / 1000));
}

// Sits over the card's voice select port: on the first pass access after it is armed it runs
// the timer routine inside the pass, as a timer interrupt arriving then would.
struct NestingSpy : PortDevice {
  Machine* m = nullptr;
  PlayerState* p = nullptr;
  PortDevice* card = nullptr;
  bool armed = false;
  uint16_t sub_tick_inside = 0;
  uint8_t in8(uint16_t port) override { return card->in8(port); }
  void out8(uint16_t port, uint8_t value) override {
    if (armed) {
      armed = false;
      Regs regs;
      timer_interrupt_routine(*m, regs, p);
      sub_tick_inside = p->clock.sub_tick_counter;
    }
    card->out8(port, value);
  }
  uint16_t in16(uint16_t port) override { return card->in16(port); }
  void out16(uint16_t port, uint16_t value) override { card->out16(port, value); }
};

TEST(PlayerClock, AnInterruptInsideAPassOnlyCounts) {
  ClockRig rig;
  NestingSpy spy;
  spy.m = &rig.m();
  spy.p = &rig.p();
  spy.card = rig.host->card.get();
  const uint16_t voice_select = static_cast<uint16_t>(rig.p().base_port + 0x102);
  rig.m().ports().attach(&spy, voice_select, voice_select);
  rig.interrupts(24);
  const uint32_t accumulator = rig.p().clock.tick_accumulator;
  spy.armed = true;
  rig.interrupts(1);  // the ramp-down pass, with one interrupt arriving inside it
  EXPECT_FALSE(spy.armed);
  EXPECT_EQ(spy.sub_tick_inside, 5);  // counted...
  EXPECT_EQ(rig.ch(0).trigger_mode,
            kTriggerNoteStart);  // ...but the voice update pass did not run inside
  EXPECT_EQ(rig.p().clock.nesting, 0);
  EXPECT_EQ(rig.p().clock.tick_accumulator, accumulator + 2 * rig.p().clock.tick_increment);
}

TEST(PlayerClock, RunsFromTheRealTimerInEmulatedTime) {
  ClockRig rig;
  const uint32_t bios = rig.m().read32(kBiosTickCount);
  rig.m().run_until(rig.m().clock().now_ps + kPicosPerSecond);
  // 1000.15 interrupts: the first tick on the 21st, then one every 20 (rows every 6 ticks
  // until F96 on row 1 makes it 60 per second), and 18 of them handed to the BIOS.
  EXPECT_EQ(rig.m().read32(kBiosTickCount) - bios, 18u);
  EXPECT_GE(rig.p().row_counter, 9);
  EXPECT_LE(rig.p().row_counter, 11);
  EXPECT_EQ(rig.voice(0).frequency, rig.ch(0).frequency_value);
}

}  // namespace
}  // namespace zembrot
