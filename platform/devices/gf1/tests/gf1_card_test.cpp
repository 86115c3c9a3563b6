// Tests of the GF1 card on the port bus: port decoding around the base, and rendering in
// emulated time so that each access lands on the output frame of its instant.
#include "platform/devices/gf1/gf1_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/devices/gf1/tests/gf1_fixture.h"
#include "tests/support/test_names.h"

namespace zembrot {
namespace {

using namespace gf1;

constexpr uint64_t kPicosPerMicro = 1'000'000;

struct CaptureSink : AudioSink {
  std::vector<int16_t> frames;
  double last_rate = 0;
  void write(const int16_t* stereo, size_t n, double rate) override {
    frames.insert(frames.end(), stereo, stereo + 2 * n);
    last_rate = rate;
  }
};

// A chip set up behind the card's back (at time 0), voice 0 held on a byte at volume 0.
struct CardRig {
  Gf1 chip;
  EmuClock clock;
  CaptureSink sink;
  Gf1Card card{chip, clock, &sink, 0x240};

  CardRig() {
    testing::Gf1Driver d{chip};
    d.initialise(20);
    d.write_card_byte(0x10, 100);
    d.play(0, 0x10, 0x10, 0x11, 0, 0x0000, 0, 3);
  }
  void at_us(double us) { clock.now_ps = static_cast<uint64_t>(us * kPicosPerMicro); }
  void set_volume(uint16_t volume) {
    card.out8(0x240 + kPortVoiceSelect, 0);
    card.out8(0x240 + kPortRegisterSelect, kRegVolume);
    card.out16(0x240 + kPortDataLow, volume);
  }
};

struct WriteCase {
  double on_us;
  double off_us;
  std::vector<size_t> loud_frames;
};

class Gf1CardTimingTest : public ::testing::TestWithParam<WriteCase> {};

// At 20 voices frame k starts at k x 32.3939 us; frame 31 at 1004.21 us. A write made at an
// instant applies from the first frame that starts at or after it.
TEST_P(Gf1CardTimingTest, WritesAMicrosecondApartLandOnTheirFrames) {
  CardRig rig;
  rig.at_us(GetParam().on_us);
  rig.set_volume(0xFFF0);
  rig.at_us(GetParam().off_us);
  rig.set_volume(0x0000);
  rig.at_us(2000);
  rig.card.sync();
  // A loud frame is about 25,600; the line output's coupling leaves only a small tail after it.
  std::vector<size_t> loud;
  for (size_t f = 0; f < rig.sink.frames.size() / 2; ++f) {
    if (std::abs(rig.sink.frames[2 * f]) > 1000) loud.push_back(f);
  }
  EXPECT_EQ(loud, GetParam().loud_frames);
}

INSTANTIATE_TEST_SUITE_P(Table, Gf1CardTimingTest,
                         ::testing::Values(WriteCase{1003.9, 1004.9, {31}},  // across a start
                                           WriteCase{1004.3, 1005.3, {}},    // inside frame 31
                                           WriteCase{1003.2, 1004.2, {}},    // inside frame 30
                                           WriteCase{1003.5, 1036.7, {31, 32}}),
                         [](const ::testing::TestParamInfo<WriteCase>& c) {
                           char text[48];
                           std::snprintf(text, sizeof text, "On %.1f us off %.1f us", c.param.on_us,
                                         c.param.off_us);
                           return test_support::case_name(text);
                         });

TEST(Gf1Card, RendersExactlyTheFramesOfElapsedTimeAcrossRateChanges) {
  Gf1 chip;
  EmuClock clock;
  CaptureSink sink;
  Gf1Card card(chip, clock, &sink);
  testing::Gf1Driver d{chip};
  d.write_byte(kRegReset, 1);  // at time 0, behind the card: 14 voices, 44,100 Hz
  // One second in steps of 1 ms (as the machine's time slices come), with the rate going to
  // 20 voices at 0.25 s + 10 us.
  for (int ms = 1; ms <= 1000; ++ms) {
    clock.now_ps = static_cast<uint64_t>(ms) * 1'000'000'000;
    if (ms == 250) {
      clock.now_ps += 10 * kPicosPerMicro;
      card.out8(0x220 + kPortRegisterSelect, kRegActiveVoices);
      card.out8(0x220 + kPortDataHigh, 0xD3);
      clock.now_ps -= 10 * kPicosPerMicro;
    }
    card.sync();
  }
  // 0.25001 s at 44,100 (11,025.44: frame 11,025 is under way and finishes at the new rate),
  // then the rest at 30,870.
  const uint64_t before = 11026;
  const double origin_s = before / 44100.0;
  const auto after = static_cast<uint64_t>(std::ceil((1.0 - origin_s) * 30870));
  EXPECT_EQ(card.frames_rendered(), before + after);
  EXPECT_EQ(sink.frames.size(), 2 * card.frames_rendered());
  EXPECT_DOUBLE_EQ(sink.last_rate, 30870.0);
}

TEST(Gf1Card, DecodesOnlyItsTwoPortRangesAroundItsBase) {
  Gf1 chip;
  EmuClock clock;
  Gf1Card card(chip, clock, nullptr, 0x260);
  card.out8(0x260 + kPortRegisterSelect, kRegReset);
  card.out8(0x260 + kPortDataHigh, 1);
  EXPECT_EQ(chip.reset_register(), 1);
  EXPECT_EQ(card.in8(0x260 + kPortDataHigh), 1);
  // Neighbouring and other cards' ports are not this card's.
  card.out8(0x220 + kPortDataHigh, 0);
  card.out8(0x260 + 0x110, 0);
  EXPECT_EQ(chip.reset_register(), 1);
  EXPECT_EQ(card.in8(0x25F), 0xFF);
  EXPECT_EQ(card.in8(0x270), 0xFF);
  EXPECT_EQ(card.in8(0x360 + 0x10), 0xFF);
}

TEST(Gf1Card, RampDownFromEntry63TakesItsPredictedTimeInEmulatedTime) {
  CardRig rig;
  rig.at_us(0);
  rig.set_volume(0xFA38);
  rig.card.out8(0x240 + kPortRegisterSelect, kRegRampStart);
  rig.card.out8(0x240 + kPortDataHigh, 0x15);
  rig.card.out8(0x240 + kPortRegisterSelect, kRegRampEnd);
  rig.card.out8(0x240 + kPortDataHigh, 0xFA);
  rig.card.out8(0x240 + kPortRegisterSelect, kRegVolumeControl);
  rig.card.out8(0x240 + kPortDataHigh, kRcDown);
  // 59 frames of 32.394 us: stopped when the frame starting at 1.911 ms is due, still running
  // half a microsecond before frame 58 starts.
  rig.card.out8(0x240 + kPortRegisterSelect, kRegRead | kRegVolumeControl);
  rig.at_us(58 * 1e6 / 30870.0 - 0.5);
  EXPECT_FALSE(rig.card.in8(0x240 + kPortDataHigh) & kRcStopped);
  rig.at_us(59 * 1e6 / 30870.0 - 0.5);
  EXPECT_TRUE(rig.card.in8(0x240 + kPortDataHigh) & kRcStopped);
}

// Writes the card leaves unrendered until an access that counts (register and voice numbers,
// the card memory address, card memory while every voice is still and silent) must give the
// same frames as rendering up to every access: pokes while all is silent, then while a still
// voice sounds on the poked byte, then while a voice plays through the poked bytes. The same
// writes handed over as one run, a microsecond apart, give the same frames too.
TEST(Gf1Card, WritesThatGoUnheardRenderLaterIntoTheSameFrames) {
  enum class Mode { kSyncEveryAccess, kDeferred, kOneRun };
  auto run = [](Mode mode) {
    CardRig rig;
    uint64_t now_us = 0;
    std::vector<PortWrite> writes;
    auto access = [&](uint16_t port, uint16_t v, bool is_word) {
      const auto at = static_cast<uint16_t>(0x240 + port);
      if (mode == Mode::kOneRun) {
        writes.push_back({at, v, is_word});
        ++now_us;
        return;
      }
      rig.at_us(static_cast<double>(++now_us));
      is_word ? rig.card.out16(at, v) : rig.card.out8(at, static_cast<uint8_t>(v));
      if (mode == Mode::kSyncEveryAccess) rig.card.sync();
    };
    auto out8 = [&](uint16_t port, uint8_t v) { access(port, v, false); };
    auto out16 = [&](uint16_t port, uint16_t v) { access(port, v, true); };
    auto word = [&](uint8_t reg, uint16_t v) {
      out8(kPortRegisterSelect, reg);
      out16(kPortDataLow, v);
    };
    auto byte = [&](uint8_t reg, uint8_t v) {
      out8(kPortRegisterSelect, reg);
      out8(kPortDataHigh, v);
    };
    auto poke = [&](uint32_t address, uint8_t v) {
      word(kRegDramAddressLow, static_cast<uint16_t>(address));
      byte(kRegDramAddressHigh, static_cast<uint8_t>(address >> 16));
      out8(kPortDramData, v);
    };
    for (uint32_t a = 0; a < 400; ++a) poke(0x100 + a, static_cast<uint8_t>(a * 7));
    out8(kPortVoiceSelect, 0);
    word(kRegVolume, 0xF000);  // voice 0 stays still on byte 0x10, now loud
    for (int i = 0; i < 200; ++i) poke(0x10, static_cast<uint8_t>(i * 13));
    out8(kPortVoiceSelect, 1);  // voice 1 loops through 0x100..0x180 while it is rewritten
    word(kRegStartHigh, testing::address_high(0x100));
    word(kRegStartLow, testing::address_low(0x100));
    word(kRegEndHigh, testing::address_high(0x180));
    word(kRegEndLow, testing::address_low(0x180));
    word(kRegCurrentHigh, testing::address_high(0x100));
    word(kRegCurrentLow, testing::address_low(0x100));
    word(kRegFrequency, 1024);
    word(kRegVolume, 0xE000);
    byte(kRegVoiceControl, kVcLoop);
    for (uint32_t a = 0; a < 400; ++a) poke(0x100 + a % 0x80, static_cast<uint8_t>(a * 3));
    if (mode == Mode::kOneRun) {
      PortBus bus;
      bus.attach(&rig.card, 0x240, 0x24F);
      bus.attach(&rig.card, 0x340, 0x34F);
      rig.at_us(0);
      EXPECT_EQ(rig.card.out_run(writes.data(), writes.size(), rig.clock, kPicosPerMicro, bus),
                writes.size());
      EXPECT_EQ(rig.clock.now_ps, now_us * kPicosPerMicro);
    }
    rig.at_us(static_cast<double>(now_us + 100));
    rig.card.sync();
    return rig.sink.frames;
  };
  const std::vector<int16_t> each = run(Mode::kSyncEveryAccess);
  ASSERT_GT(each.size(), 2u * 150);  // about 5 ms of accesses
  EXPECT_EQ(run(Mode::kDeferred), each);
  EXPECT_EQ(run(Mode::kOneRun), each);
}

// A device placed over one of the card's ports takes the writes to it, also in the middle of a
// card memory upload handed over as one run: the card stops there, and the bytes written
// through the port it no longer holds reach nothing of it.
TEST(Gf1Card, ARunOfUploadWritesStopsAtAPortAnotherDeviceHolds) {
  struct Taker : PortDevice {
    std::vector<uint16_t> ports;
    uint8_t in8(uint16_t) override { return 0; }
    void out8(uint16_t port, uint8_t) override { ports.push_back(port); }
  };
  for (const bool shadowed : {false, true}) {
    CardRig rig;
    Taker taker;
    PortBus bus;
    bus.attach(&rig.card, 0x240, 0x24F);
    bus.attach(&rig.card, 0x340, 0x34F);
    if (shadowed) bus.attach(&taker, 0x347, 0x347);  // the DRAM data port
    std::vector<PortWrite> writes;
    for (uint32_t a = 0x200; a < 0x203; ++a) {
      writes.push_back({0x343, kRegDramAddressLow, false});
      writes.push_back({0x344, static_cast<uint16_t>(a), true});
      writes.push_back({0x343, kRegDramAddressHigh, false});
      writes.push_back({0x345, 0, false});
      writes.push_back({0x347, static_cast<uint16_t>(a & 0xFF), false});
    }
    bus.out_run(writes.data(), writes.size(), rig.clock, kPicosPerMicro);
    EXPECT_EQ(rig.clock.now_ps, writes.size() * kPicosPerMicro);
    for (uint32_t a = 0x200; a < 0x203; ++a) {
      EXPECT_EQ(rig.chip.peek(a), shadowed ? 0 : a & 0xFF) << shadowed << " " << a;
    }
    EXPECT_EQ(taker.ports, shadowed ? std::vector<uint16_t>(3, 0x347) : std::vector<uint16_t>{});
    // The address registers hold the last byte's address either way.
    rig.card.out8(0x343, kRegDramAddressLow);
    EXPECT_EQ(rig.card.in16(0x344), 0x202);
  }
}

TEST(Gf1Card, LineOutputCouplingLetsAHeldLevelDecayAndPassesATone) {
  // Voice 0 stopped on a byte of 100 at full volume: the chip holds 25,600 on the left.
  CardRig rig;
  rig.at_us(0);
  rig.set_volume(0xFFF0);
  rig.at_us(1e6);  // one second
  rig.card.sync();
  const auto& f = rig.sink.frames;
  ASSERT_EQ(f.size() / 2, 30870u);
  EXPECT_GT(f[0], 25000);
  // A 2 Hz corner: down to 1/e after 1 / (2 pi 2 Hz) = 80 ms, and under 1 % by half a second.
  EXPECT_NEAR(f[2 * 2456], 25600 / std::exp(1.0), 300);
  EXPECT_LT(std::abs(f[2 * 15435]), 256);
  EXPECT_LT(std::abs(f[2 * 30869]), 3);

  // A square wave of 965 Hz (a loop of 32 bytes, one a frame) keeps its level within 1 %.
  CardRig tone;
  testing::Gf1Driver d{tone.chip};
  for (uint32_t a = 0; a < 33; ++a) d.write_card_byte(0x100 + a, a % 32 < 16 ? 100 : 0x9C);
  d.play(1, 0x100, 0x100, 0x120, 1024, 0xFFF0, 0, gf1::kVcLoop);
  tone.at_us(1e6);
  tone.card.sync();
  int peak = 0;
  for (size_t i = 30870 / 2; i < 30870; ++i) peak = std::max<int>(peak, tone.sink.frames[2 * i]);
  EXPECT_NEAR(peak, 25600, 256);
}

}  // namespace
}  // namespace zembrot
