// Tests of the GF1 chip on its own: registers, card memory, and what the rendered output sounds
// like (pitch, ends and loops, ramps, pan, silence), measured from the output frames.
#include "platform/devices/gf1/gf1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "platform/devices/gf1/tests/gf1_fixture.h"
#include "tests/support/test_names.h"

namespace zembrot {
namespace {

using test_support::hex_name;
using testing::channel;
using testing::Gf1Driver;
using namespace gf1;

constexpr uint16_t kLoud = 0xFA38;  // the loudest volume the player uses (entry 63)
constexpr uint16_t kFull = 0xFFF0;
constexpr uint8_t kCentre = 7;

class Gf1Test : public ::testing::Test {
 protected:
  Gf1 chip;
  Gf1Driver card{chip};
};

// --- registers -------------------------------------------------------------------------------

struct RateCase {
  int voices;
  uint32_t millihz;
};

class Gf1RateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(Gf1RateTest, ActiveVoicesSetTheFrameRate) {
  Gf1 chip;
  Gf1Driver card{chip};
  card.initialise(GetParam().voices);
  EXPECT_EQ(chip.frame_rate_millihz(), GetParam().millihz);
  EXPECT_EQ(chip.active_voices(), GetParam().voices);
  EXPECT_EQ(card.read_byte(kRegRead | kRegActiveVoices), 0xE0 | (GetParam().voices - 1));
}

INSTANTIATE_TEST_SUITE_P(Table, Gf1RateTest,
                         ::testing::Values(RateCase{14, 44'100'000}, RateCase{20, 30'870'000},
                                           RateCase{26, 23'746'153}, RateCase{32, 19'293'750}),
                         [](const ::testing::TestParamInfo<RateCase>& c) {
                           return "Voices" + std::to_string(c.param.voices);
                         });

TEST_F(Gf1Test, ResetRegisterReadsBackAsTheChipKeepsIt) {
  // Entering reset clears DAC and interrupt enable; a write with the run bit takes all three
  // bits, also straight out of reset; bits 7..3 are not kept.
  const std::vector<std::pair<uint8_t, uint8_t>> steps = {{0, 0}, {1, 1}, {3, 3}, {7, 7},   {0, 0},
                                                          {7, 7}, {5, 5}, {2, 0}, {0xFF, 7}};
  for (auto [written, read] : steps) {
    card.write_byte(kRegReset, written);
    EXPECT_EQ(card.read_byte(kRegReset), read) << "after writing " << int{written};
  }
}

TEST_F(Gf1Test, ResetStopsAndSilencesEveryVoiceButKeepsMemory) {
  card.initialise();
  card.write_card_byte(0x1234, 0x5A);
  card.play(3, 0x100, 0x100, 0x200, 1024, kLoud, 3, kVcLoop);
  card.write_byte(kRegReset, 0);
  card.select_voice(3);
  EXPECT_EQ(card.read_byte(kRegRead | kRegVoiceControl), kVcStopped | kVcStop);
  EXPECT_EQ(card.read_word(kRegRead | kRegVolume), 0);
  EXPECT_EQ(card.read_byte(kRegRead | kRegPan), 7);
  EXPECT_EQ(chip.active_voices(), kPowerUpActiveVoices);
  EXPECT_EQ(card.read_card_byte(0x1234), 0x5A);
}

TEST_F(Gf1Test, AddressRegistersReadBackWithTheirFractionBits) {
  card.initialise();
  card.select_voice(5);
  card.write_word(kRegCurrentHigh, 0xFFFF);  // bits 15..13 are not kept
  card.write_word(kRegCurrentLow, 0xABCD);   // all nine fraction bits are
  EXPECT_EQ(card.read_word(kRegRead | kRegCurrentHigh), 0x1FFF);
  EXPECT_EQ(card.read_word(kRegRead | kRegCurrentLow), 0xABCD);
  card.write_word(kRegStartLow, 0xFFFF);  // start and end keep four fraction bits
  card.write_word(kRegEndLow, 0x123F);
  EXPECT_EQ(card.read_word(kRegRead | kRegStartLow), 0xFFE0);
  EXPECT_EQ(card.read_word(kRegRead | kRegEndLow), 0x1220);
  EXPECT_EQ(chip.voice(5).position, 0x1FFFABCDu);
  // An 8-bit register written with one 16-bit write takes the high byte.
  card.write_word(kRegRampEnd, 0xFA38);
  EXPECT_EQ(card.read_byte(kRegRead | kRegRampEnd), 0xFA);
}

TEST_F(Gf1Test, VoiceNumbersAboveThirtyOneWrapOntoTheFiveDecodedBits) {
  card.initialise();
  card.select_voice(0xE3);  // voice 3
  card.write_byte(kRegPan, 12);
  EXPECT_EQ(chip.voice(3).pan, 12);
  card.select_voice(3);
  EXPECT_EQ(card.read_byte(kRegRead | kRegPan), 12);
}

TEST_F(Gf1Test, QuietCardAcknowledgingReadsAreZeroOrNone) {
  card.initialise();
  EXPECT_EQ(chip.in8(kPortIrqStatus), 0);
  EXPECT_EQ(card.read_byte(kRegDmaControl), 0);
  EXPECT_EQ(card.read_byte(kRegSamplingControl), 0);
  EXPECT_EQ(card.read_byte(kRegRead | kRegIrqSource), 0xE0);
}

TEST_F(Gf1Test, EndOfOneShotWithInterruptEnabledIsReportedOnceByIrqSource) {
  card.initialise();
  card.play(6, 0x100, 0x100, 0x104, 1024, kLoud, kCentre, kVcIrqEnable);
  card.render(8);
  EXPECT_EQ(chip.in8(kPortIrqStatus), kIrqStatusWavetable);
  card.select_voice(6);
  EXPECT_EQ(card.read_byte(kRegRead | kRegVoiceControl) & kVcIrqPending, kVcIrqPending);
  EXPECT_EQ(card.read_byte(kRegRead | kRegIrqSource), 0x20 | 0x40 | 6);  // wave pending, voice 6
  EXPECT_EQ(card.read_byte(kRegRead | kRegIrqSource), 0xE0);
  EXPECT_EQ(chip.in8(kPortIrqStatus), 0);
}

// --- card memory -----------------------------------------------------------------------------

struct MemoryCase {
  uint32_t installed;
  uint32_t address;  // as written to 0x43/0x44 (bits above 19 are not decoded)
  bool present;
};

class Gf1MemoryTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(Gf1MemoryTest, BytesLandAtTwentyAddressBitsWithinTheInstalledSize) {
  Gf1 chip(GetParam().installed);
  Gf1Driver card{chip};
  card.initialise();
  const uint32_t a = GetParam().address;
  EXPECT_EQ(card.read_card_byte(a), 0) << "memory never written reads 0";
  card.write_card_byte(a, 0xA5);
  EXPECT_EQ(card.read_card_byte(a), GetParam().present ? 0xA5 : 0x00);
  EXPECT_EQ(chip.peek(a & kAddressMask), GetParam().present ? 0xA5 : 0x00);
  // No aliasing onto lower banks.
  EXPECT_EQ(card.read_card_byte(a & 0x3FFFF),
            (a & 0x3FFFF) == (a & kAddressMask) && GetParam().present ? 0xA5 : 0x00);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Gf1MemoryTest,
    ::testing::Values(MemoryCase{1 << 20, 0x00000, true}, MemoryCase{1 << 20, 0xFFFFF, true},
                      MemoryCase{1 << 20, 0xF12345, true},  // high byte 0xF1: bits 16..19 = 1
                      MemoryCase{256 << 10, 0x3FFFF, true}, MemoryCase{256 << 10, 0x40000, false},
                      MemoryCase{768 << 10, 0xBFFFF, true}, MemoryCase{768 << 10, 0xC0000, false},
                      MemoryCase{512 << 10, 0xFFFFF, false}),
    [](const ::testing::TestParamInfo<MemoryCase>& c) {
      return std::to_string(c.param.installed >> 10) + "KiB_At_" + hex_name(c.param.address) +
             (c.param.present ? "_Present" : "_Absent");
    });

TEST_F(Gf1Test, CardProbePatternAnswersWithAnyMemorySize) {
  for (uint32_t size : {256u << 10, 512u << 10, 768u << 10, 1u << 20}) {
    Gf1 small(size);
    Gf1Driver c{small};
    c.write_byte(kRegReset, 0);
    c.write_byte(kRegReset, 1);
    c.write_card_byte(0, 0xAA);
    c.write_card_byte(1, 0x55);
    EXPECT_EQ(c.read_card_byte(0), 0xAA) << size;
  }
}

// --- what the voices sound like ---------------------------------------------------------------

// Frequency of a periodic signal from its rising zero crossings, with the crossing instants
// interpolated between frames.
double measured_frequency(const std::vector<int16_t>& mono, double frame_rate) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (size_t i = 1; i < mono.size(); ++i) {
    if (mono[i - 1] < 0 && mono[i] >= 0) {
      const double t = static_cast<double>(i - 1) + static_cast<double>(-mono[i - 1]) /
                                                        static_cast<double>(mono[i] - mono[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * frame_rate / (last - first);
}

std::vector<int8_t> square_wave(int period, int cycles, int8_t level) {
  std::vector<int8_t> bytes;
  for (int c = 0; c < cycles; ++c) {
    for (int i = 0; i < period; ++i)
      bytes.push_back(i < period / 2 ? level : static_cast<int8_t>(-level));
  }
  return bytes;
}

class Gf1PitchTest : public ::testing::TestWithParam<uint16_t> {};

// The player's table entries for periods 856, 428, 214 and 113 (odd: bit 0 is not used).
TEST_P(Gf1PitchTest, LoopedSamplePlaysAtTheFrequencyValuesRate) {
  Gf1 chip;
  Gf1Driver card{chip};
  card.initialise(20);
  constexpr int kPeriod = 32;
  constexpr uint32_t kBase = 0x2000;
  card.load(kBase, square_wave(kPeriod, 4, 100));
  const uint16_t fc = GetParam();
  card.play(0, kBase, kBase, kBase + 4 * kPeriod, fc, kFull, 0, kVcLoop);
  const auto out = channel(card.render(30870 * 2), 0);  // two seconds
  const double sample_rate = (fc >> 1) * chip.frame_rate() / 512.0;
  const double expected = sample_rate / kPeriod;
  EXPECT_NEAR(measured_frequency(out, chip.frame_rate()), expected, expected * 0.001)
      << "frequency value " << fc;
}

INSTANTIATE_TEST_SUITE_P(Table, Gf1PitchTest, ::testing::Values(138, 276, 552, 1045),
                         [](const ::testing::TestParamInfo<uint16_t>& c) {
                           return "Frequency" + std::to_string(c.param);
                         });

TEST_F(Gf1Test, OneShotStopsAtItsEndAndRestsOnTheEndByte) {
  card.initialise();
  constexpr uint32_t kStart = 0x400;
  std::vector<int8_t> ramp;
  for (int i = 0; i < 64; ++i) ramp.push_back(static_cast<int8_t>(i + 1));
  ramp.push_back(64);  // the loader's copy of the last byte, at the end address
  card.load(kStart, ramp);
  card.play(1, kStart, kStart, kStart + 64, 1024, kFull, 0, 0);
  const auto left = channel(card.render(100), 0);
  auto level = [](int byte) { return (byte * 256 * 65408) >> 16; };  // full volume, pan left
  for (int i = 0; i < 64; ++i) EXPECT_EQ(left[i], level(i + 1)) << "frame " << i;
  for (int i = 64; i < 100; ++i) EXPECT_EQ(left[i], level(64)) << "frame " << i;
  card.select_voice(1);
  EXPECT_EQ(card.read_byte(kRegRead | kRegVoiceControl), kVcStopped);
  EXPECT_EQ(card.read_word(kRegRead | kRegCurrentHigh), testing::address_high(kStart + 64));
  EXPECT_EQ(card.read_word(kRegRead | kRegCurrentLow), testing::address_low(kStart + 64));
}

// The boundary is met when the position reaches or passes the end: a voice stepping two bytes
// per frame onto the end address stops on that frame.
TEST_F(Gf1Test, EndIsMetWhenReachedNotOnlyWhenPassed) {
  card.initialise();
  card.play(2, 0x100, 0x100, 0x10A, 2048, kFull, kCentre, 0);
  card.render(4);
  EXPECT_FALSE(chip.voice(2).control & kVcStopped);
  card.render(1);
  EXPECT_TRUE(chip.voice(2).control & kVcStopped);
  EXPECT_EQ(chip.voice(2).position, 0x10Au << kFractionBits);
}

TEST_F(Gf1Test, LoopReturnsToStartCarryingTheOvershoot) {
  card.initialise();
  constexpr uint32_t kStart = 0x800;
  card.play(4, kStart, kStart + 10, kStart + 20, 1536, kFull, kCentre, kVcLoop);  // 1.5 per frame
  for (int frames = 1; frames <= 60; ++frames) {
    card.render(1);
    // Unrolled model: 1.5 bytes per frame from kStart, folded into [start, end).
    double p = 1.5 * frames;
    while (p >= 20) p -= 10;
    EXPECT_EQ(chip.voice(4).position, static_cast<uint32_t>((kStart + p) * 512)) << frames;
  }
  card.select_voice(4);
  EXPECT_EQ(card.read_byte(kRegRead | kRegVoiceControl), kVcLoop);
}

TEST_F(Gf1Test, StopWritesStopAVoiceAtOnceAndItHoldsItsSample) {
  card.initialise();
  card.load(0x300, {40, 80});
  card.play(0, 0x300, 0x300, 0x302, 1024, kFull, 0, 0);
  card.render(1);
  card.select_voice(0);
  card.write_byte(kRegVoiceControl, 3);
  const uint32_t held = chip.voice(0).position;
  const auto left = channel(card.render(16), 0);
  EXPECT_EQ(chip.voice(0).position, held);
  // A stopped voice keeps sounding the byte under its position at its volume.
  EXPECT_TRUE(
      std::all_of(left.begin(), left.end(), [&](int16_t s) { return s == left[0] && s > 0; }));
}

// Still voices add their held values only while they are among the active voices: fewer
// active voices leave out the ones above the count, more bring them back, and a voice that
// stops on its own is held from then on.
TEST_F(Gf1Test, HeldVoicesSoundOnlyWhileActive) {
  card.initialise(20);
  card.load(0x300, {40, 40, 40, 40});
  card.play(18, 0x300, 0x300, 0x302, 0, kFull, 0, 3);  // held, all left
  card.play(2, 0x301, 0x300, 0x302, 0, kFull, 0, 3);
  const int16_t both = card.render(4)[0];
  EXPECT_GT(both, 0);
  card.write_byte(kRegActiveVoices, 0xC0 | 13);  // 14 voices: 18 drops out
  const int16_t one = card.render(4)[0];
  EXPECT_EQ(2 * one, both);
  card.write_byte(kRegActiveVoices, 0xC0 | 19);
  EXPECT_EQ(card.render(4)[0], both);
  // Voice 5 plays once through two bytes and stops on the last, which it then keeps sounding.
  card.play(5, 0x300, 0x300, 0x302, 1024, kFull, 0, 0);
  const std::vector<int16_t> out = card.render(300);
  EXPECT_EQ(out[2 * 299], both + one);
}

// Linear interpolation with the full fraction; the partner of a loop's last byte is the byte
// after the loop end, not the loop start.
TEST_F(Gf1Test, InterpolatesBetweenNeighbouringBytesAcrossTheLoopEnd) {
  card.initialise();
  card.load(0x500, {0, 64, 0, 100});  // loop 0x500..0x502, then 0 at 0x502 and 100 at 0x503
  card.play(0, 0x500, 0x500, 0x502, 256, kFull, 0, kVcLoop);  // a quarter byte per frame
  const auto left = channel(card.render(8), 0);
  const int32_t unit = left[4];  // position 1.0: the byte 64
  ASSERT_GT(unit, 0);
  EXPECT_EQ(left[0], 0);
  EXPECT_NEAR(left[1], unit / 4, 1);
  EXPECT_NEAR(left[2], unit / 2, 1);
  EXPECT_NEAR(left[3], unit * 3 / 4, 1);
  EXPECT_NEAR(left[6], unit / 2, 1);  // 1.5: halfway from 64 to the byte after the loop (0)
  EXPECT_EQ(left[0], 0);
}

// --- volume and ramps --------------------------------------------------------------------------

TEST_F(Gf1Test, VolumeCurveIsPiecewiseLinearPerOctaveWithItsFloorAt0x1500) {
  EXPECT_EQ(volume_gain_q16(0x000), 0u);
  EXPECT_EQ(volume_gain_q16(0x150), 0u);
  EXPECT_GT(volume_gain_q16(0x151), 0u);
  EXPECT_EQ(volume_gain_q16(0xFFF), 65408u);  // 0.998
  EXPECT_EQ(volume_gain_q16(0xF00), 32768u);  // one octave down: exactly half
  EXPECT_EQ(volume_gain_q16(0xF80), 49152u);  // mid-octave: linear in the mantissa
  EXPECT_EQ(volume_gain_q16(0xE00), 16384u);
}

TEST_F(Gf1Test, SilentVolumeGivesNoOutputFromLoudSamples) {
  card.initialise();
  card.load(0, square_wave(16, 8, 127));
  card.play(0, 0, 0, 128, 1024, 0x1500, kCentre, kVcLoop);
  card.play(1, 3, 0, 128, 700, 0x1500, 0, kVcLoop);
  const auto out = card.render(1000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

struct RampCase {
  const char* name;
  uint16_t volume;
  uint8_t bound_start;
  uint8_t bound_end;
  uint8_t control;
  int frames;      // frames until the ramp stops
  uint16_t final;  // register 0x89 afterwards
};

class Gf1RampTest : public ::testing::TestWithParam<RampCase> {};

TEST_P(Gf1RampTest, RampAtRate3FTakesThePredictedFrames) {
  const RampCase& c = GetParam();
  Gf1 chip;
  Gf1Driver card{chip};
  card.initialise(20);
  card.select_voice(9);
  card.write_word(kRegVolume, c.volume);
  card.write_byte(kRegRampStart, c.bound_start);
  card.write_byte(kRegRampEnd, c.bound_end);
  card.write_byte(kRegVolumeControl, c.control);
  int frames = 0;
  while (!(card.read_byte(kRegRead | kRegVolumeControl) & kRcStopped) && frames < 10000) {
    card.render(1);
    card.select_voice(9);
    ++frames;
  }
  EXPECT_EQ(frames, c.frames);
  EXPECT_EQ(card.read_word(kRegRead | kRegVolume), c.final);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Gf1RampTest,
    ::testing::Values(
        // Down from entry 63 to the silent bound: 59 frames = 1.91 ms at 20 voices.
        RampCase{"DownFromEntry63", 0xFA38, 0x15, 0xFA, kRcDown, 59, 0x1500},
        RampCase{"DownFromFull", 0xFFF0, 0x15, 0xFF, kRcDown, 60, 0x1500},
        RampCase{"FullSweep", 0xFFF0, 0x00, 0xFF, kRcDown, 65, 0x0000},
        // Up from silence to entry 63's bound: a ramp ends on its bound (0xFA00, not 0xFA38).
        RampCase{"UpToEntry63", 0x1500, 0x15, 0xFA, 0, 59, 0xFA00},
        // Starting beyond the bound in the direction of travel: onto the bound at once.
        RampCase{"UpFromAboveEnd", 0xFFF0, 0x15, 0xA0, 0, 1, 0xA000},
        RampCase{"DownFromBelowStart", 0x1500, 0xA0, 0xFA, kRcDown, 1, 0xA000},
        // Starting beyond the other bound: ramps through it.
        RampCase{"UpFromBelowStart", 0x0000, 0x80, 0x84, 0, 34, 0x8400}),
    [](const ::testing::TestParamInfo<RampCase>& p) { return std::string(p.param.name); });

// A ramp that steps every frame, on a voice that plays, loops or sits still: rendered in one
// call (where the frames between the steps that meet a bound go together) it must give what one
// frame a call gives, frames, volume, position, control bits and interrupts alike.
struct EveryFrameRampCase {
  const char* name;
  uint8_t rate;  // scale 0: a step every frame
  uint16_t volume;
  uint8_t bound_start, bound_end;
  uint8_t volume_control;
  uint8_t voice_control;
};

class Gf1EveryFrameRampTest : public ::testing::TestWithParam<EveryFrameRampCase> {};

TEST_P(Gf1EveryFrameRampTest, OneCallGivesWhatOneFrameACallGives) {
  const EveryFrameRampCase& c = GetParam();
  struct Result {
    std::vector<int16_t> frames;
    std::vector<uint16_t> volumes;
    std::vector<uint32_t> positions;
    std::vector<uint8_t> controls;
    std::vector<uint8_t> irqs;
  };
  auto run = [&](size_t frames_a_call) {
    Gf1 chip;
    Gf1Driver card{chip};
    card.initialise(14);
    std::mt19937 rng(3);
    for (uint32_t a = 0x100; a < 0x300; ++a) card.write_card_byte(a, static_cast<uint8_t>(rng()));
    card.play(0, 0x120, 0x100, 0x160, 1500, c.volume, 3, c.voice_control);
    card.play(1, 0x100, 0x100, 0x200, 700, c.volume, 11, kVcLoop);  // moves alongside, no ramp
    card.select_voice(0);
    card.write_byte(kRegRampRate, c.rate);
    card.write_byte(kRegRampStart, c.bound_start);
    card.write_byte(kRegRampEnd, c.bound_end);
    card.write_byte(kRegVolumeControl, c.volume_control);
    Result r;
    for (size_t done = 0; done < 2000; done += frames_a_call) {
      const auto out = card.render(frames_a_call);
      r.frames.insert(r.frames.end(), out.begin(), out.end());
      if ((done + frames_a_call) % 250 == 0) {
        r.volumes.push_back(chip.voice(0).volume12);
        r.positions.push_back(chip.voice(0).position);
        r.controls.push_back(chip.voice(0).volume_control);
        r.controls.push_back(chip.voice(0).control);
        r.irqs.push_back(chip.in8(kPortIrqStatus));
      }
    }
    return r;
  };
  const Result one_by_one = run(1);
  const Result whole = run(250);
  EXPECT_EQ(whole.frames, one_by_one.frames);
  EXPECT_EQ(whole.volumes, one_by_one.volumes);
  EXPECT_EQ(whole.positions, one_by_one.positions);
  EXPECT_EQ(whole.controls, one_by_one.controls);
  EXPECT_EQ(whole.irqs, one_by_one.irqs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Gf1EveryFrameRampTest,
    ::testing::Values(
        EveryFrameRampCase{"UpToItsBoundAndStop", 5, 0x2000, 0x10, 0xF0, kRcIrqEnable, kVcLoop},
        EveryFrameRampCase{"DownToItsBoundAndStop", 7, 0xF000, 0x30, 0xF8, kRcDown, kVcLoop},
        // 3,328 and 3,072 from the bound, whole numbers of steps: the last lands on it and turns
        // the loop there.
        EveryFrameRampCase{"UpOntoItsBoundExactly", 8, 0x2000, 0x10, 0xF0, kRcLoop | kRcIrqEnable,
                           kVcLoop},
        EveryFrameRampCase{"DownOntoItsBoundExactly", 8, 0xF000, 0x30, 0xF8,
                           kRcDown | kRcLoop | kRcIrqEnable, kVcLoop},
        EveryFrameRampCase{"LoopingRampWithInterrupts", 9, 0x8000, 0x40, 0xC0,
                           kRcLoop | kRcIrqEnable, kVcLoop},
        EveryFrameRampCase{"BidirectionalRamp", 13, 0x8000, 0x40, 0xC0, kRcLoop | kRcBidi,
                           kVcLoop | kVcBidi},
        EveryFrameRampCase{"IncrementZeroNeverArrives", 0, 0x9000, 0x10, 0xF0, 0, kVcLoop},
        EveryFrameRampCase{"OnAStillVoice", 3, 0x3000, 0x20, 0xE0, kRcLoop | kRcBidi, kVcStop},
        EveryFrameRampCase{"OnAOneShotThatEnds", 1, 0x6000, 0x10, 0xF0, kRcLoop, kVcIrqEnable},
        EveryFrameRampCase{"BackwardsLoop", 2, 0x5000, 0x10, 0xF0, kRcLoop | kRcBidi,
                           kVcLoop | kVcBackward},
        EveryFrameRampCase{"SixteenBitVoice", 4, 0x4000, 0x10, 0xF0, kRcLoop | kRcBidi,
                           kVcLoop | kVc16Bit},
        EveryFrameRampCase{"StartsBeyondItsBound", 6, 0xFFF0, 0x10, 0xA0, kRcLoop, kVcLoop}),
    [](const ::testing::TestParamInfo<EveryFrameRampCase>& p) {
      return std::string(p.param.name);
    });

TEST_F(Gf1Test, RampScalesStepEvery8th64thAnd512thFrame) {
  card.initialise();
  for (uint8_t scale = 1; scale <= 3; ++scale) {
    card.select_voice(0);
    card.write_byte(kRegRampRate, static_cast<uint8_t>(scale << 6 | 10));
    card.write_word(kRegVolume, 0x8000);
    card.write_byte(kRegRampStart, 0x10);
    card.write_byte(kRegRampEnd, 0xF0);
    card.write_byte(kRegVolumeControl, 0);
    const size_t period = size_t{1} << (3 * scale);
    card.render(period - 1);
    EXPECT_EQ(chip.voice(0).volume12, 0x800) << int{scale};
    card.render(1);
    EXPECT_EQ(chip.voice(0).volume12, 0x800 + 10) << int{scale};
  }
}

TEST_F(Gf1Test, VolumeControl3StopsARunningRamp) {
  card.initialise();
  card.select_voice(0);
  card.write_word(kRegVolume, 0xFA38);
  card.write_byte(kRegRampStart, 0x15);
  card.write_byte(kRegRampEnd, 0xFA);
  card.write_byte(kRegVolumeControl, kRcDown);
  card.render(10);
  card.write_byte(kRegVolumeControl, 3);
  const uint16_t held = chip.voice(0).volume12;
  card.render(100);
  EXPECT_EQ(chip.voice(0).volume12, held);
  EXPECT_EQ(held, 4003 - 10 * 63);
}

// --- pan and output ----------------------------------------------------------------------------

struct PanCase {
  uint8_t pan;
  double left;  // expected share of full-scale on each side
  double right;
};

class Gf1PanTest : public ::testing::TestWithParam<PanCase> {};

TEST_P(Gf1PanTest, LinearPanLaw) {
  Gf1 chip;
  Gf1Driver card{chip};
  card.initialise();
  card.load(0, {127});
  card.play(0, 0, 0, 1, 0, 0xF000, GetParam().pan, 3);  // gain 0.5, held on the byte
  const auto out = card.render(4);
  const double full = 127 * 256 * 0.5;
  EXPECT_NEAR(out[0], full * GetParam().left, 2.0);  // two truncations
  EXPECT_NEAR(out[1], full * GetParam().right, 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Gf1PanTest,
    ::testing::Values(PanCase{0, 1.0, 0.0}, PanCase{15, 0.0, 1.0}, PanCase{7, 8 / 15.0, 7 / 15.0},
                      PanCase{6, 9 / 15.0, 6 / 15.0}, PanCase{9, 6 / 15.0, 9 / 15.0}),
    [](const ::testing::TestParamInfo<PanCase>& c) { return "Pan" + std::to_string(c.param.pan); });

TEST_F(Gf1Test, LoudVoicesClipAtTheRailsWithoutWrapping) {
  card.initialise();
  card.load(0, {127, -128});
  // Running at frequency 0, so that the voices are mixed frame by frame.
  for (int v = 0; v < 8; ++v) {
    card.play(v, static_cast<uint32_t>(v % 2), 0, 2, 0, kFull, 0, 0);
  }
  auto out = card.render(2);
  // Four voices at +127 and four at -128 cancel; now make all positive.
  for (int v = 0; v < 8; ++v) {
    card.select_voice(v);
    card.set_address(kRegCurrentHigh, 0);
  }
  EXPECT_EQ(chip.clipped_samples(), 0u);
  // Nine frames: eight go four at a time, the last alone.
  out = card.render(9);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[16], 32767);
  // Each clipped sample is counted, left and right apart (pan 0 leaves the right silent).
  EXPECT_EQ(chip.clipped_samples(), 9u);
  for (int v = 0; v < 8; ++v) {
    card.select_voice(v);
    card.set_address(kRegCurrentHigh, 1);
  }
  out = card.render(9);
  EXPECT_EQ(out[0], -32768);
  EXPECT_EQ(out[10], -32768);
  EXPECT_EQ(chip.clipped_samples(), 18u);
}

enum class Mute { kReset, kDacOff, kLineOutOff };

class Gf1MuteTest : public ::testing::TestWithParam<Mute> {};

TEST_P(Gf1MuteTest, IsSilent) {
  Gf1 chip;
  Gf1Driver card{chip};
  card.initialise();
  card.load(0, square_wave(16, 4, 100));
  card.play(0, 0, 0, 64, 1024, kFull, kCentre, kVcLoop);
  ASSERT_NE(card.render(8)[0], 0);
  const uint32_t before = chip.voice(0).position;
  switch (GetParam()) {
    case Mute::kReset:
      card.write_byte(kRegReset, 0);
      break;
    case Mute::kDacOff:
      card.write_byte(kRegReset, kResetRun | kResetIrqEnable);
      break;
    case Mute::kLineOutOff:
      chip.out8(kPortMixControl, kMixLineInOff | kMixLineOutOff);
      break;
  }
  const auto out = card.render(500);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
  // Held in reset nothing runs; otherwise the voices go on and only the output is off.
  if (GetParam() != Mute::kReset) {
    EXPECT_NE(chip.voice(0).position, before);
  } else {
    EXPECT_EQ(chip.voice(0).position, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Gf1MuteTest,
                         ::testing::Values(Mute::kReset, Mute::kDacOff, Mute::kLineOutOff),
                         [](const ::testing::TestParamInfo<Mute>& c) -> std::string {
                           switch (c.param) {
                             case Mute::kReset:
                               return "HeldInReset";
                             case Mute::kDacOff:
                               return "DacOff";
                             case Mute::kLineOutOff:
                               return "LineOutOff";
                           }
                           return "Unknown";
                         });

TEST_F(Gf1Test, ComesUpHeldInResetWithTheLineOutputOff) {
  EXPECT_EQ(chip.reset_register(), 0);
  EXPECT_TRUE(chip.mix_control() & kMixLineOutOff);
  EXPECT_FALSE(chip.output_enabled());
}

TEST_F(Gf1Test, SixteenBitVoiceReadsWordsWithinItsBank) {
  card.initialise();
  // Word address 0x40002 lives at byte address 0x40000 | 0x0002 << 1 = 0x40004.
  card.write_card_byte(0x40004, 0x00);
  card.write_card_byte(0x40005, 0x40);  // 0x4000 = 16384
  card.play(0, 0x40002, 0x40002, 0x40010, 0, kFull, 0, 3 | kVc16Bit);
  EXPECT_NEAR(card.render(1)[0], 16384 * 65408 / 65536, 1);
}

// --- ways of mixing --------------------------------------------------------------------------

// One playing 8-bit voice (and a 16-bit one beside it) in a case chosen to meet the edges of the
// mixers that go several frames a step: speeds round the eight-frame mixer's limit, going
// backwards, turns, loops at the top of memory, spans of every length.
struct MixCase {
  const char* name;
  uint32_t current, start, end;
  uint16_t frequency;
  uint8_t control;
};

class Gf1MixPathTest : public ::testing::TestWithParam<MixCase> {};

struct Heard {
  std::vector<int16_t> frames;
  uint64_t clipped;
  std::vector<uint32_t> positions;
};

Heard hear(const MixCase& c, MixPath path) {
  Gf1 chip;
  EXPECT_TRUE(chip.set_mix_path(path));
  Gf1Driver card{chip};
  card.initialise(14);
  std::mt19937 rng(7);
  for (uint32_t a = 0; a < 0x800; ++a) {
    card.write_card_byte(a, static_cast<uint8_t>(rng()));
    card.write_card_byte(kAddressMask - a, static_cast<uint8_t>(rng()));
  }
  card.play(0, c.current, c.start, c.end, c.frequency, kFull, 2, c.control);
  // The same voice twice more, louder than the rails together, and a 16-bit voice.
  card.play(1, c.current, c.start, c.end, c.frequency, kFull, 13, c.control);
  card.play(2, c.current, c.start, c.end, c.frequency, kLoud, 7, c.control);
  card.play(3, 0x10, 0x10, 0x200, 1300, kLoud, 9, kVcLoop | kVc16Bit);
  Heard heard;
  for (size_t frames : {1u, 7u, 300u, 13u, 8u, 4u, 1999u, 5u}) {
    const auto out = card.render(frames);
    heard.frames.insert(heard.frames.end(), out.begin(), out.end());
  }
  heard.clipped = chip.clipped_samples();
  for (int v = 0; v < 4; ++v) heard.positions.push_back(chip.voice(v).position);
  return heard;
}

TEST_P(Gf1MixPathTest, EveryWayOfMixingGivesThePlainOnesFramesExactly) {
  const Heard plain = hear(GetParam(), MixPath::kScalar);
  ASSERT_GT(plain.clipped, 0u);
  for (const MixPath path : {MixPath::kSse2, MixPath::kAvx2}) {
    if (!mix_path_available(path)) continue;
    SCOPED_TRACE(mix_path_name(path));
    const Heard fast = hear(GetParam(), path);
    ASSERT_EQ(fast.frames.size(), plain.frames.size());
    for (size_t i = 0; i < plain.frames.size(); ++i) {
      ASSERT_EQ(fast.frames[i], plain.frames[i]) << "sample " << i;
    }
    EXPECT_EQ(fast.clipped, plain.clipped);
    EXPECT_EQ(fast.positions, plain.positions);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Gf1MixPathTest,
    ::testing::Values(MixCase{"Slow", 0x100, 0x100, 0x700, 138, kVcLoop},
                      MixCase{"OneBytePerFrame", 0x100, 0x100, 0x700, 1024, kVcLoop},
                      MixCase{"AtTheWindowLimit", 0x100, 0x100, 0x700, 2048, kVcLoop},
                      MixCase{"JustAboveIt", 0x100, 0x100, 0x700, 2050, kVcLoop},
                      MixCase{"Fastest", 0x100, 0x100, 0x7F0, 0xFFFE, kVcLoop},
                      MixCase{"Backwards", 0x700, 0x100, 0x700, 1045, kVcLoop | kVcBackward},
                      MixCase{"BackwardsAtTheLimit", 0x700, 0x100, 0x700, 2049,
                              kVcLoop | kVcBackward},
                      MixCase{"BackwardsToAddressZero", 0x300, 0, 0x700, 700, kVcBackward},
                      MixCase{"ShortBidirectional", 0x100, 0x100, 0x110, 1024, kVcLoop | kVcBidi},
                      MixCase{"BidirectionalFast", 0x100, 0x100, 0x400, 1900, kVcLoop | kVcBidi},
                      MixCase{"LoopAtTheTopOfMemory", 0xFFC00, 0xFFC00, 0xFFFFF, 1500, kVcLoop},
                      MixCase{"RollingOverTheTop", 0xFFF00, 0xFFF00, 0xFFFFF, 999, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- bad input -------------------------------------------------------------------------------

TEST_F(Gf1Test, VoicesAtTheTopOfMemoryWrapTheirNeighbourToAddressZero) {
  card.initialise();
  card.write_card_byte(0xFFFFF, 100);
  card.write_card_byte(0, 0);
  card.play(0, 0xFFFFF, 0xFFFFF, 0xFFFFF, 512, kFull, 0, 3);
  card.select_voice(0);
  card.write_word(kRegCurrentLow, static_cast<uint16_t>(testing::address_low(0xFFFFF) | 0x100));
  const auto out = card.render(1);
  EXPECT_NEAR(out[0], 50 * 256 * 65408 / 65536, 2);  // halfway to the byte at address 0
}

// Drives `chip` through random port traffic, card memory uploads scattered over every bank
// (the first and last byte included) and rendering, as a long session would leave it.
void scramble(Gf1& chip, uint32_t seed) {
  Gf1Driver card{chip};
  std::mt19937 rng(seed);
  card.initialise(32);
  for (uint32_t address : {0u, 0xFFFFFu, 0x3FFFFu, 0x40000u}) card.write_card_byte(address, 0x7F);
  for (int i = 0; i < 2000; ++i)
    card.write_card_byte(rng() & kAddressMask, static_cast<uint8_t>(rng()));
  for (int v = 0; v < kVoices; ++v) {
    const uint32_t at = rng() & kAddressMask;
    card.play(v, at, at, (at + 0x800) & kAddressMask, static_cast<uint16_t>(rng() & 0xFFFE), kLoud,
              static_cast<uint8_t>(v & 15), static_cast<uint8_t>(rng() & 0x7C));
    card.write_byte(kRegRampRate, static_cast<uint8_t>(rng()));
    card.write_byte(kRegVolumeControl, static_cast<uint8_t>(rng() & 0x7C));
  }
  const uint16_t ports[] = {0x000, 0x006, 0x102, 0x103, 0x104, 0x105, 0x107};
  for (int i = 0; i < 5000; ++i)
    chip.out8(ports[rng() % std::size(ports)], static_cast<uint8_t>(rng()));
  card.render(3000);
}

// What a driver hears from a chip in a fixed session: its start-up reads, then two voices
// over a sample at each end of memory, with a ramp.
std::vector<int16_t> session(Gf1& chip) {
  Gf1Driver card{chip};
  std::vector<int16_t> heard = {chip.reset_register(),
                                chip.mix_control(),
                                static_cast<int16_t>(card.read_byte(kRegRead | kRegActiveVoices)),
                                static_cast<int16_t>(chip.in8(kPortIrqStatus)),
                                static_cast<int16_t>(card.read_byte(kRegIrqSource | kRegRead)),
                                static_cast<int16_t>(card.read_card_byte(0x3FFFF))};
  card.initialise();
  std::vector<int8_t> saw(64);
  for (size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<int8_t>(i * 4 - 128);
  card.load(0x100, saw);
  card.play(0, 0x100, 0x100, 0x13F, 700, kLoud, 3, kVcLoop);
  card.play(1, 0x3FFC0, 0x3FFC0, 0x3FFFF, 1100, kLoud, 12, kVcLoop | kVcBidi);
  card.write_byte(kRegRampStart, 0x10);
  card.write_byte(kRegRampEnd, 0xF0);
  card.write_byte(kRegRampRate, 0x41);
  card.write_byte(kRegVolumeControl, kRcDown);
  // Voices 2.. rest on unwritten memory at their power-up registers: silent only if it is 0.
  for (int v = 2; v < 20; ++v) {
    card.select_voice(v);
    card.write_word(kRegVolume, kFull);
    card.write_byte(kRegVoiceControl, 0);
  }
  const auto out = card.render(4000);
  heard.insert(heard.end(), out.begin(), out.end());
  return heard;
}

TEST(Gf1PowerOnReset, AResetChipBehavesExactlyLikeAFreshOne) {
  for (uint32_t size : {256u << 10, 1u << 20}) {
    SCOPED_TRACE(size);
    Gf1 used(size);
    scramble(used, size);
    used.power_on_reset();
    EXPECT_EQ(used.memory_size(), size);
    for (uint32_t address = 0; address <= kAddressMask; ++address) {
      ASSERT_EQ(used.peek(address), 0) << address;
    }
    Gf1 fresh(size);
    EXPECT_EQ(session(used), session(fresh));
    // A second round: what was written after the first reset goes too.
    scramble(used, size + 1);
    used.power_on_reset();
    Gf1 fresh_again(size);
    EXPECT_EQ(session(used), session(fresh_again));
  }
}

TEST(Gf1Fuzz, RandomPortTrafficStaysInsideTheDevice) {
  Gf1 chip(512 << 10);
  std::mt19937 rng(1234);
  const uint16_t ports[] = {0x000, 0x006, 0x102, 0x103, 0x104, 0x105, 0x107, 0x10F, 0x008};
  std::vector<int16_t> out(2 * 64);
  for (int i = 0; i < 200000; ++i) {
    const uint16_t port = ports[rng() % std::size(ports)];
    const auto value = static_cast<uint16_t>(rng());
    switch (rng() % 5) {
      case 0:
        chip.out8(port, static_cast<uint8_t>(value));
        break;
      case 1:
        chip.out16(port, value);
        break;
      case 2:
        chip.in8(port);
        break;
      case 3:
        chip.in16(port);
        break;
      default:
        // Keep the chip running now and then so the voices move through random registers.
        if (rng() % 8 == 0) {
          chip.out8(kPortRegisterSelect, kRegReset);
          chip.out8(kPortDataHigh, 7);
        }
        chip.render(out.data(), rng() % 64);
        break;
    }
  }
  for (int v = 0; v < kVoices; ++v) {
    EXPECT_LE(chip.voice(v).position, kPositionMask);
    EXPECT_LE(chip.voice(v).volume12, kMaxVolume12);
  }
}

}  // namespace
}  // namespace zembrot
