// Tests of gf1play's scripts: what a line may say, and what playing one records.
#include "tools/gf1play/gf1_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/test_names.h"

namespace zembrot {
namespace {

struct BadCase {
  const char* script;
  const char* error;
};

class Gf1PlayParseTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(Gf1PlayParseTest, MalformedLineIsReportedWithItsNumber) {
  Gf1Script script;
  std::string error;
  EXPECT_FALSE(parse_gf1_script(GetParam().script, &script, &error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Gf1PlayParseTest,
    ::testing::Values(BadCase{"0 out8 103 4c\nten out8 0 1\n20 end\n", "line 2: 'ten'"},
                      BadCase{"# c\n\n5 out8 103\n9 end\n", "line 3: missing value"},
                      BadCase{"5 out8 103 100\n9 end\n",
                              "line 1: '100' is not a hexadecimal 8-bit"},
                      BadCase{"5 out16 104 10000\n9 end\n", "line 1: '10000'"},
                      BadCase{"5 out8 20 1\n9 end\n", "line 1: port offset 20 is outside"},
                      BadCase{"5 in16 10f\n9 end\n", "line 1: port offset 10f is outside"},
                      BadCase{"5 in8 105 7\n9 end\n", "line 1: a read takes no value"},
                      BadCase{"5 poke 105 7\n9 end\n", "line 1: unknown operation 'poke'"},
                      BadCase{"5 out8 0 1\n4 out8 0 3\n9 end\n", "line 2: time goes backwards"},
                      BadCase{"5 out8 0 1\n9 end\n10 out8 0 3\n", "line 3: nothing may follow"},
                      BadCase{"5 out8 0 1\n", "line 2: the script has no end line"},
                      BadCase{"1.2345678 end\n", "line 1: '1.2345678'"},
                      BadCase{"5 out8 0 1 2\n9 end\n", "line 1: too many operands"}),
    ([](const ::testing::TestParamInfo<BadCase>& c) {
      return ::zembrot::test_support::case_name(c.param.error);
    }));

TEST(Gf1PlayParse, CommentsHexPrefixesAndFractionalMicroseconds) {
  Gf1Script script;
  std::string error;
  ASSERT_TRUE(
      parse_gf1_script("# set-up\n  0.5 out8 0x103 4C  # reset\n\n1 in16 104\n"
                       "1 out16 104 0xFA38\n2.000001 end # done\n",
                       &script, &error))
      << error;
  ASSERT_EQ(script.accesses.size(), 3u);
  EXPECT_EQ(script.accesses[0].time_ps, 500'000u);
  EXPECT_EQ(script.accesses[0].offset, 0x103);
  EXPECT_EQ(script.accesses[0].value, 0x4C);
  EXPECT_EQ(script.accesses[0].line, 2);
  EXPECT_EQ(script.accesses[1].op, ScriptOp::kIn16);
  EXPECT_EQ(script.accesses[2].value, 0xFA38);
  EXPECT_EQ(script.end_ps, 2'000'001u);
}

TEST(Gf1PlayRun, ExampleScriptRecordsAToneAtTheChipsRateForTheScriptsLength) {
  std::ifstream in(GF1PLAY_EXAMPLE);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  Gf1Script script;
  std::string error;
  ASSERT_TRUE(parse_gf1_script(text, &script, &error)) << error;
  zembrot::test_support::ScratchFolder scratch("gf1play-example");
  const std::string wav = (scratch / "example.wav").string();
  std::vector<uint16_t> reads;
  ASSERT_TRUE(play_gf1_script(
      script, wav, 1 << 20, [&](const ScriptRead& r) { reads.push_back(r.value); }, &error))
      << error;
  EXPECT_EQ(reads, std::vector<uint16_t>{0x1500});
  std::ifstream f(wav, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
  ASSERT_GT(bytes.size(), 44u);
  uint32_t rate;
  std::memcpy(&rate, bytes.data() + 24, 4);
  EXPECT_EQ(rate, 30870u);
  // 0.6 s of frames (the first ones at the reset rate of 14 voices, until 0x0E is written).
  const size_t frames = (bytes.size() - 44) / 4;
  EXPECT_NEAR(static_cast<double>(frames), 0.6 * 30870, 2);
  std::vector<int16_t> pcm(frames * 2);
  std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);
  // The tone is on the left only, loud in the middle and silent after the ramp.
  const size_t mid = frames / 2;
  int16_t peak = 0;
  for (size_t i = mid; i < mid + 200; ++i) {
    peak = std::max<int16_t>(peak, pcm[2 * i]);
    EXPECT_EQ(pcm[2 * i + 1], 0);
  }
  EXPECT_GT(peak, 10000);
  // After the ramp only the line output's decaying coupling tail is left, under 2 % of the peak.
  for (size_t i = frames - 100; i < frames; ++i) EXPECT_LT(std::abs(pcm[2 * i]), 200);
}

// A script written line by line, played through gf1play's own parser and player; what it
// records comes back as the left channel and the values of its reads.
class ScriptRun {
 public:
  void out8(double us, unsigned port, unsigned value) { line(us, "out8", port, value); }
  void out16(double us, unsigned port, unsigned value) { line(us, "out16", port, value); }
  void in(double us, const char* op, unsigned port) {
    text_ += format(us) + " " + op + " " + hex(port) + "\n";
  }
  void select(double us, unsigned voice, unsigned reg) {
    out8(us, 0x102, voice);
    out8(us, 0x103, reg);
  }
  void reg8(double us, unsigned reg, unsigned value) {
    out8(us, 0x103, reg);
    out8(us, 0x105, value);
  }
  void reg16(double us, unsigned reg, unsigned value) {
    out8(us, 0x103, reg);
    out16(us, 0x104, value);
  }
  void read16(double us, unsigned reg) {
    out8(us, 0x103, reg);
    in(us, "in16", 0x104);
  }
  void read8(double us, unsigned reg) {
    out8(us, 0x103, reg);
    in(us, "in8", 0x105);
  }
  // Reset, run, 20 voices, DAC and interrupts on, line output on.
  void start_card() {
    reg8(0, 0x4c, 0x00);
    reg8(0, 0x4c, 0x01);
    reg8(0, 0x0e, 0xd3);
    reg8(0, 0x4c, 0x07);
    out8(0, 0x000, 0x01);
  }
  // Card bytes at `address`: a rising ramp (1, 2, 3, ...), so no byte of it is silent.
  void ramp(double us, unsigned address, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) {
      reg16(us, 0x43, address + i);
      reg8(us, 0x44, 0);
      out8(us, 0x107, i + 1);
    }
  }
  void address(double us, unsigned high_reg, unsigned a) {
    reg16(us, high_reg, a >> 7);
    reg16(us, high_reg + 1, (a & 0x7f) << 9);
  }
  // Voice 0 at `current` with start and end, one byte per frame, loud, panned left.
  void voice(double us, unsigned current, unsigned start, unsigned end, unsigned control) {
    out8(us, 0x102, 0);
    reg8(us, 0x00, 0x03);
    address(us, 0x0a, current);
    address(us, 0x02, start);
    address(us, 0x04, end);
    reg16(us, 0x01, 0x0400);
    reg8(us, 0x0c, 0x00);
    reg16(us, 0x09, 0xf000);
    reg8(us, 0x00, control);
  }

  bool play(double end_us) {
    text_ += format(end_us) + " end\n";
    Gf1Script script;
    if (!parse_gf1_script(text_, &script, &error_)) return false;
    // ctest runs the tests side by side (and other builds beside them): each one records into
    // a folder of its own.
    zembrot::test_support::ScratchFolder scratch("gf1play");
    const std::string wav = (scratch / "run.wav").string();
    reads_.clear();
    if (!play_gf1_script(
            script, wav, 1 << 20, [&](const ScriptRead& r) { reads_.push_back(r.value); },
            &error_)) {
      return false;
    }
    std::ifstream f(wav, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
    if (bytes.size() < 44) return false;
    const size_t frames = (bytes.size() - 44) / 4;
    std::vector<int16_t> pcm(frames * 2);
    std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);
    left_.clear();
    for (size_t i = 0; i < frames; ++i) left_.push_back(pcm[2 * i]);
    return true;
  }

  const std::vector<uint16_t>& reads() const { return reads_; }
  const std::vector<int16_t>& left() const { return left_; }
  const std::string& error() const { return error_; }

 private:
  static std::string format(double us) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", us);
    return b;
  }
  static std::string hex(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
  }
  void line(double us, const char* op, unsigned port, unsigned value) {
    text_ += format(us) + " " + op + " " + hex(port) + " " + hex(value) + "\n";
  }

  std::string text_;
  std::string error_;
  std::vector<uint16_t> reads_;
  std::vector<int16_t> left_;
};

constexpr double kFrameUs = 1e6 / 30870;  // one output frame at 20 voices
constexpr unsigned kVoiceStopped = 0x01, kVoiceLoop = 0x08, kVoiceBidi = 0x10;
constexpr unsigned kVoiceIrq = 0x20, kVoiceBackward = 0x40, kVoiceIrqPending = 0x80;

// The frame that voice 0 started on: the first whose output is not zero.
size_t first_sound(const std::vector<int16_t>& left) {
  size_t i = 0;
  while (i < left.size() && left[i] == 0) ++i;
  return i;
}

TEST(Gf1PlayRun, BackwardVoicePlaysDownToStartAndStopsWithItsInterrupt) {
  ScriptRun run;
  run.start_card();
  run.ramp(0, 0x100, 0x40);
  run.voice(100, 0x130, 0x100, 0x13f, kVoiceBackward | kVoiceIrq);
  // 0x30 bytes down at one a frame: the voice meets start after 48 frames.
  run.read16(100 + 20 * kFrameUs, 0x8b);  // on the way down
  run.read16(100 + 80 * kFrameUs, 0x8a);
  run.read16(100 + 80 * kFrameUs, 0x8b);
  run.read8(100 + 80 * kFrameUs, 0x80);
  run.read8(100 + 80 * kFrameUs, 0x8f);
  ASSERT_TRUE(run.play(100 + 100 * kFrameUs)) << run.error();
  ASSERT_EQ(run.reads().size(), 5u);
  // 20 frames in (give or take the frame the read falls in), 20 bytes below where it began.
  const unsigned low = run.reads()[0] >> 9;  // address bits 6..0
  EXPECT_GE(low, (0x130 - 21) & 0x7f);
  EXPECT_LE(low, (0x130 - 19) & 0x7f);
  // Stopped exactly on the start address, still marked backwards, its interrupt pending.
  EXPECT_EQ(run.reads()[1], 0x100 >> 7);
  EXPECT_EQ(run.reads()[2], 0);
  EXPECT_EQ(run.reads()[3], kVoiceStopped | kVoiceIrq | kVoiceBackward | kVoiceIrqPending);
  EXPECT_EQ(run.reads()[4], 0x60);  // voice 0, a wavetable interrupt
  // The output falls frame by frame through the ramp and then holds.
  const auto& left = run.left();
  const size_t on = first_sound(left);
  ASSERT_LT(on + 60, left.size());
  for (size_t i = on + 1; i < on + 48; ++i) EXPECT_LT(left[i], left[i - 1]) << "frame " << i - on;
  EXPECT_NEAR(left[on + 55], left[on + 50], 200);
}

TEST(Gf1PlayRun, BidirectionalLoopTurnsAtBothEndsAndRaisesItsInterruptEachTime) {
  ScriptRun run;
  run.start_card();
  run.ramp(0, 0x100, 0x40);
  // Up from 0x100 to 0x110 and down again: a triangle of 32 frames.
  run.voice(100, 0x100, 0x100, 0x110, kVoiceLoop | kVoiceBidi | kVoiceIrq);
  run.read8(100 + 24.5 * kFrameUs, 0x80);  // on the way down
  run.read8(100 + 24.5 * kFrameUs, 0x8f);  // takes the pending interrupt
  run.read8(100 + 40.5 * kFrameUs, 0x80);  // on the way up, after the turn at start
  ASSERT_TRUE(run.play(100 + 200 * kFrameUs)) << run.error();
  ASSERT_EQ(run.reads().size(), 3u);
  EXPECT_EQ(run.reads()[0],
            kVoiceLoop | kVoiceBidi | kVoiceIrq | kVoiceBackward | kVoiceIrqPending);
  EXPECT_EQ(run.reads()[1], 0x60);
  EXPECT_EQ(run.reads()[2], kVoiceLoop | kVoiceBidi | kVoiceIrq | kVoiceIrqPending);
  // The output rises for 16 frames and falls for 16, over and over.
  const auto& left = run.left();
  const size_t on = first_sound(left);
  ASSERT_LT(on + 140, left.size());
  for (size_t i = on + 1; i < on + 128; ++i) {
    const bool rising = (i - on - 1) % 32 < 16;
    if (rising) {
      EXPECT_GT(left[i], left[i - 1]) << "frame " << i - on;
    } else {
      EXPECT_LT(left[i], left[i - 1]) << "frame " << i - on;
    }
  }
}

TEST(Gf1PlayRun, OneWriteOfSevenTakesTheChipOutOfResetWithDacAndInterrupts) {
  ScriptRun run;
  run.reg8(0, 0x4c, 0x00);
  run.reg8(0, 0x4c, 0x07);
  run.read8(0, 0x4c);
  run.reg8(0, 0x0e, 0xd3);
  run.out8(0, 0x000, 0x01);
  run.ramp(0, 0x100, 0x40);
  run.voice(100, 0x100, 0x100, 0x120, kVoiceLoop);
  ASSERT_TRUE(run.play(100 + 100 * kFrameUs)) << run.error();
  ASSERT_EQ(run.reads().size(), 1u);
  EXPECT_EQ(run.reads()[0], 0x07);
  EXPECT_LT(first_sound(run.left()), run.left().size());  // the DAC is on: the voice sounds
}

}  // namespace
}  // namespace zembrot
