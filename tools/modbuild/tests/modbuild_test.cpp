// The module builder's tests: scores built in memory, written, and read back with the tests'
// own MOD reader; a table of bad inputs with the line and rule each must be reported with.
#include "modbuild.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "instrument.h"
#include "mod_reader.h"
#include "tests/support/scratch.h"

namespace zembrot::modbuild {
namespace {

// Rows are padded with empty cells, so a short pattern reads as 64 rows.
std::string four_channel_song(const std::string& extra_rows = "") {
  return "title \"round trip\"\n"
         "channels 4\n"
         "restart 1\n"
         "sample 1 \"beep\"\n"
         "  synth lead\n"
         "  volume 40\n"
         "  finetune -1\n"
         "end\n"
         "sample 17 \"drum\"\n"
         "  synth kick\n"
         "  length 1000\n"
         "end\n"
         "pattern first\n"
         "00: C-1 01 037 | B-3 17 C20 | --- .. ... | F#2 .. 4A3\n"
         "01: --- .. ... | --- .. ... | --- .. ... | --- .. ED2\n" +
         extra_rows +
         "end\n"
         "pattern second\n"
         "00: C-2 01 ... |  |  | --- .. B00\n"
         "end\n"
         "order second first second\n";
}

Song load_ok(const std::string& text) {
  Song song;
  Diagnostics d;
  const bool ok = load_score_text(text, "test.txt", "", song, d);
  for (const auto& x : d.list) {
    if (!x.warning) ADD_FAILURE() << to_string(x);
  }
  EXPECT_TRUE(ok);
  return song;
}

TEST(Module, RoundTripThroughAnIndependentReader) {
  const Song song = load_ok(four_channel_song());
  const auto bytes = write_module(song);
  const auto mod = modtest::parse_mod(bytes);
  ASSERT_TRUE(mod);
  EXPECT_EQ(mod->title, "round trip");
  EXPECT_EQ(mod->signature, "M.K.");
  EXPECT_EQ(mod->song_length, 3);
  EXPECT_EQ(mod->restart, 1);
  // Patterns are numbered by their first place in the order list.
  EXPECT_EQ(mod->order[0], 0);
  EXPECT_EQ(mod->order[1], 1);
  EXPECT_EQ(mod->order[2], 0);
  EXPECT_EQ(mod->order[3], 0);
  EXPECT_EQ(mod->pattern_count, 2);

  const auto& beep = mod->samples[0];
  EXPECT_EQ(beep.name, "beep");
  EXPECT_EQ(beep.volume, 40);
  EXPECT_EQ(beep.finetune, 15);  // -1 as the file's nibble
  EXPECT_GT(beep.loop_length, 2u);
  EXPECT_LE(beep.loop_start + beep.loop_length, beep.length);
  EXPECT_EQ(beep.length, song.samples[0].data.size());
  EXPECT_EQ(beep.data, song.samples[0].data);
  EXPECT_EQ(mod->samples[16].length, 1000u);
  EXPECT_EQ(mod->samples[16].loop_length, 2u);  // one-shot: the customary one word
  EXPECT_EQ(mod->samples[1].length, 0u);
  EXPECT_EQ(mod->trailing, 0u);

  const auto& c0 = mod->cell(1, 0, 0);
  EXPECT_EQ(c0.period, 856);
  EXPECT_EQ(c0.sample, 1);
  EXPECT_EQ(c0.effect, 0x0);
  EXPECT_EQ(c0.param, 0x37);
  const auto& c1 = mod->cell(1, 0, 1);
  EXPECT_EQ(c1.period, 113);
  EXPECT_EQ(c1.sample, 17);  // high nibble in byte 0, low nibble in byte 2
  EXPECT_EQ(c1.effect, 0xC);
  EXPECT_EQ(c1.param, 0x20);
  EXPECT_EQ(mod->cell(1, 0, 3).period, 302);  // F#2
  EXPECT_EQ(mod->cell(1, 0, 3).sample, 0);
  EXPECT_EQ(mod->cell(1, 1, 3).effect, 0xE);
  EXPECT_EQ(mod->cell(1, 1, 3).param, 0xD2);
  EXPECT_EQ(mod->cell(0, 0, 3).effect, 0xB);
  EXPECT_EQ(mod->cell(1, 63, 2).period, 0);  // padded rows are empty
}

TEST(Module, SignatureFollowsTheChannelCount) {
  for (const auto& [channels, sig] :
       {std::pair{4, "M.K."}, std::pair{6, "6CHN"}, std::pair{8, "8CHN"}}) {
    std::string cells = "C-2 01 ...";
    for (int c = 1; c < channels; ++c) cells += " | --- .. ...";
    const Song song = load_ok("channels " + std::to_string(channels) +
                              "\nsample 1\n synth pluck\n length 100\nend\npattern p\n" + cells +
                              "\n" + std::string(63, '\0').replace(0, 63, "") + "end\norder p\n");
    const auto mod = modtest::parse_mod(write_module(song));
    ASSERT_TRUE(mod);
    EXPECT_EQ(mod->signature, sig);
    EXPECT_EQ(mod->channels, channels);
    EXPECT_EQ(write_module(song).size(), 1084u + 256u * static_cast<size_t>(channels) + 100u);
  }
}

TEST(Module, SpeedAndTempoSettingsBecomeCellsOnTheFirstRowPlayed) {
  const Song song = load_ok(
      "speed 5\ntempo 140\nsample 1\n synth pluck\n length 100\nend\n"
      "pattern a\n00: C-2 01 ... | --- .. ... | --- .. ... | --- .. C10\nend\n"
      "pattern b\n00: C-2 01 ... | | | \nend\norder b a\n");
  const auto mod = modtest::parse_mod(write_module(song));
  ASSERT_TRUE(mod);
  const int first = mod->order[0];
  EXPECT_EQ(mod->cell(first, 0, 3).effect, 0xF);
  EXPECT_EQ(mod->cell(first, 0, 3).param, 5);
  EXPECT_EQ(mod->cell(first, 0, 2).param, 140);
  EXPECT_EQ(mod->cell(mod->order[1], 0, 3).effect, 0xC);  // the other pattern is untouched
}

TEST(Module, SongTimeIsWalkedWithSpeedTempoBreakAndJump) {
  // 64 rows at speed 6, 50 ticks/s (7.68 s); then a pattern broken after row 1 at tempo 125
  // speed 3 (2 rows x 3/50 s), jumping back to itself. It is entered first at speed 6 and then
  // at speed 3; the third entry repeats the second, so the song has looped after two.
  const Song song = load_ok(
      "sample 1\n synth pluck\n length 100\nend\n"
      "pattern a\n00: C-2 01 ... | | | \nend\n"
      "pattern b\n00: | | | --- .. F03\n01: | | --- .. F7D | --- .. B01\nend\n"
      "order a b\n");
  const auto mod = modtest::parse_mod(write_module(song));
  ASSERT_TRUE(mod);
  int back_to = -1;
  EXPECT_NEAR(modtest::seconds_to_loop(*mod, &back_to), 7.68 + 0.12 + 0.12, 1e-9);
  EXPECT_EQ(back_to, 1);
}

struct BadInput {
  const char* what;
  std::string rows;  // pattern rows, or whole extra text when settings is true
  int line;          // line in the score
  const char* rule;
};

// The frame around the bad row: it is always on line 6.
std::string frame(const std::string& row) {
  return "channels 4\nsample 1\n synth pluck\n length 100\nend\npattern p\n" + row +
         "\nend\norder p\n";
}

class Errors : public testing::TestWithParam<BadInput> {};

TEST_P(Errors, AreReportedWithLineAndRule) {
  const BadInput& in = GetParam();
  Song song;
  Diagnostics d;
  EXPECT_FALSE(load_score_text(in.rows, "bad.txt", "", song, d));
  const Diagnostic* hit = d.find(in.rule);
  ASSERT_NE(hit, nullptr) << in.what << ": no " << in.rule << " error among " << d.list.size();
  EXPECT_EQ(hit->line, in.line) << to_string(*hit);
  EXPECT_EQ(hit->file, "bad.txt");
  EXPECT_NE(to_string(*hit).find("bad.txt:" + std::to_string(in.line) + ": error:"),
            std::string::npos);
}

const std::string kCells = " | --- .. ... | --- .. ... | --- .. ...";

INSTANTIATE_TEST_SUITE_P(
    Table, Errors,
    testing::Values(
        BadInput{"note above B-3", frame("C-4 01 ..." + kCells), 7, "note-range"},
        BadInput{"note below C-1", frame("B-0 01 ..." + kCells), 7, "note-range"},
        BadInput{"effect 8", frame("C-2 01 880" + kCells), 7, "no-effect"},
        BadInput{"E3y", frame("C-2 01 E31" + kCells), 7, "no-effect"},
        BadInput{"E8y", frame("C-2 01 E8F" + kCells), 7, "no-effect"},
        BadInput{"EEy", frame("C-2 01 EE2" + kCells), 7, "no-effect"},
        BadInput{"EFy", frame("C-2 01 EF1" + kCells), 7, "no-effect"},
        BadInput{"E0y", frame("C-2 01 E01" + kCells), 7, "no-effect"},
        BadInput{"volume 65", frame("C-2 01 C41" + kCells), 7, "volume-range"},
        BadInput{"break row 64", frame("C-2 01 D64" + kCells), 7, "break-row"},
        BadInput{"break row not decimal", frame("C-2 01 D1A" + kCells), 7, "break-row"},
        BadInput{"sample 32", frame("C-2 32 ..." + kCells), 7, "sample-range"},
        BadInput{"undefined sample", frame("C-2 05 ..." + kCells), 7, "sample-undefined"},
        BadInput{"bad note", frame("H-2 01 ..." + kCells), 7, "syntax"},
        BadInput{"bad effect", frame("C-2 01 AZ0" + kCells), 7, "syntax"},
        BadInput{"two words", frame("C-2 01" + kCells), 7, "syntax"},
        BadInput{"three cells", frame("C-2 01 ... | --- .. ... | --- .. ..."), 7, "channel-count"},
        BadInput{"row label", frame("05: C-2 01 ..." + kCells), 7, "row-label"},
        BadInput{"channels 5", "channels 5\n", 1, "channels"},
        BadInput{"unknown order name", frame("C-2 01 ..." + kCells) + "order nowhere\n", 10,
                 "order-unknown"},
        BadInput{"title too long", "title \"twenty-one characters\"\n" + frame(""), 1,
                 "title-length"},
        BadInput{"one-shot too long",
                 "sample 2\n synth hat\n length 70000\nend\n" + frame("C-2 01 ..." + kCells), 3,
                 "sample-length"},
        BadInput{"tone too long",
                 "sample 2\n synth pad\n cycles 2048\nend\n" + frame("C-2 01 ..." + kCells), 2,
                 "sample-length"},
        BadInput{
            "harmonics that alias",
            "sample 2\n synth lead\n cycle 32\n harmonics 16\nend\n" + frame("C-2 01 ..." + kCells),
            4, "alias"},
        BadInput{"misspelt setting",
                 "sample 2\n synth kick\n decya 100\nend\n" + frame("C-2 01 ..." + kCells), 3,
                 "unknown-setting"},
        BadInput{"setting out of range",
                 "sample 2\n synth kick\n pitch 5\nend\n" + frame("C-2 01 ..." + kCells), 3,
                 "value-range"},
        BadInput{"sample volume 65",
                 "sample 2\n synth kick\n volume 65\nend\n" + frame("C-2 01 ..." + kCells), 3,
                 "volume-range"},
        BadInput{"missing WAV file",
                 "sample 2\n wav \"/nonexistent/x.wav\"\nend\n" + frame("C-2 01 ..." + kCells), 2,
                 "wav"},
        BadInput{"unknown directive", "tempi 125\n", 1, "syntax"}),
    [](const testing::TestParamInfo<BadInput>& p) {
      std::string n = p.param.what;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(Warnings, DoNotStopTheBuild) {
  Song song;
  Diagnostics d;
  EXPECT_TRUE(
      load_score_text("restart 120\n" + frame("C-2 01 F00" + kCells), "w.txt", "", song, d));
  ASSERT_EQ(d.list.size(), 3u);  // restart, F00 and the short pattern
  for (const auto& x : d.list) EXPECT_TRUE(x.warning) << to_string(x);
  EXPECT_NE(std::find_if(d.list.begin(), d.list.end(),
                         [](const Diagnostic& x) { return x.rule == "restart"; }),
            d.list.end());
  EXPECT_NE(std::find_if(d.list.begin(), d.list.end(),
                         [](const Diagnostic& x) { return x.rule == "speed-zero"; }),
            d.list.end());
}

// A pattern shorter than 64 rows is worth a warning only when nothing ends it early: a pattern
// break or a position jump on any of its rows does.
TEST(Warnings, AShortPatternOnlyWhenNothingEndsIt) {
  const std::string empty = "--- .. ..." + kCells + "\n";
  struct Case {
    const char* what;
    std::string rows;
    bool warned;
  };
  std::string full;
  for (int i = 0; i < 64; ++i) full += empty;
  for (const Case& c : {
           Case{"four rows", empty + empty + empty + "C-2 01 ..." + kCells, true},
           Case{"D00 on the last row",
                empty + empty + "--- .. ... | C-3 01 D00 | --- .. ... | --- .. ...", false},
           Case{"D10 on a middle row",
                empty + "C-2 01 D10" + kCells + "\n" + empty + "C-2 01 ..." + kCells, false},
           Case{"B00 on the last row", empty + "C-2 01 B00" + kCells, false},
           Case{"sixty-four rows", full.substr(0, full.size() - 1), false},
       }) {
    Song song;
    Diagnostics d;
    EXPECT_TRUE(load_score_text(frame(c.rows), "w.txt", "", song, d)) << c.what;
    const auto hit = std::find_if(d.list.begin(), d.list.end(),
                                  [](const Diagnostic& x) { return x.rule == "pattern-rows"; });
    EXPECT_EQ(hit != d.list.end(), c.warned) << c.what;
    if (hit != d.list.end()) {
      EXPECT_TRUE(hit->warning);
      EXPECT_EQ(to_string(*hit).find("w.txt:6: warning: pattern 'p' has 4 rows"), 0u)
          << to_string(*hit);
    }
  }
}

TEST(Song, CardMemoryLimitCountsTheExtraByteOfEachSample) {
  std::string text;
  for (int n = 2; n <= 18; ++n) {
    text += "sample " + std::to_string(n) + "\n synth hat\n length 61680\nend\n";
  }
  Song song;
  Diagnostics d;
  // 17 samples of 61,680 bytes and their extra bytes need 1,048,577 bytes: one too many.
  EXPECT_FALSE(load_score_text(text + frame("C-2 01 ..." + kCells), "big.txt", "", song, d));
  EXPECT_NE(d.find("card-memory"), nullptr);
  EXPECT_EQ(card_bytes(song), 17u * 61681u + 101u);  // and the frame's own 100-byte sample
}

TEST(Synth, MathsAgreesWithTheLibraryToRoundingNoise) {
  for (double x = -20; x < 20; x += 0.137) {
    EXPECT_NEAR(det_sin(x), std::sin(x), 1e-12) << x;
    EXPECT_NEAR(det_exp(x) / std::exp(x), 1.0, 1e-13) << x;
  }
  EXPECT_EQ(to_sample_byte(1.0), 127);
  EXPECT_EQ(to_sample_byte(-1.0), -127);
  EXPECT_EQ(to_sample_byte(-2.0), -128);
  EXPECT_EQ(to_sample_byte(0.5 / 127.0), 1);  // halves round away from zero
  EXPECT_EQ(to_sample_byte(-0.5 / 127.0), -1);
}

class Kinds : public testing::TestWithParam<const char*> {};

TEST_P(Kinds, RenderTheSameBytesTwiceWithCleanEdges) {
  const std::string kind = GetParam();
  std::vector<int8_t> first;
  for (int run = 0; run < 2; ++run) {
    Diagnostics d;
    Params p("k.txt", d);
    Rendered r;
    ASSERT_TRUE(synthesise(kind, p, 1, r));
    ASSERT_EQ(r.data.size() % 2, 0u);
    ASSERT_LE(r.data.size(), kMaxSampleBytes);
    if (run == 0) {
      first = r.data;
      // Starts near silence: a note start must not click.
      EXPECT_LE(std::abs(r.data[0]), 8) << kind;
      double mean = 0;
      for (int8_t v : r.data) mean += v;
      mean /= static_cast<double>(r.data.size());
      EXPECT_LT(std::fabs(mean), 1.0) << kind << ": offset";
      if (r.loop_length > 0) {
        // The byte the card blends into after the loop is the loop's first byte.
        ASSERT_LT(r.loop_start + r.loop_length, r.data.size());
        EXPECT_EQ(r.data[r.loop_start + r.loop_length], r.data[r.loop_start]) << kind;
        EXPECT_EQ(r.loop_start % 2, 0u);
        EXPECT_EQ(r.loop_length % 2, 0u);
      } else {
        EXPECT_EQ(r.data.back(), 0) << kind << ": a one-shot rests on its last byte";
      }
    } else {
      EXPECT_EQ(r.data, first) << kind;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, Kinds,
                         testing::Values("kick", "snare", "hat", "bass", "pad", "lead", "pluck"),
                         ([](const testing::TestParamInfo<const char*>& c) {
                           return std::string(c.param);
                         }));

void write_wav(const std::string& path, int channels, int bits, int rate,
               const std::vector<int>& frames) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint32_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t data_len = static_cast<uint32_t>(frames.size() * static_cast<size_t>(bits / 8));
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(36 + data_len);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(static_cast<uint32_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * bits / 8));
  u16(static_cast<uint32_t>(channels * bits / 8));
  u16(static_cast<uint32_t>(bits));
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(data_len);
  for (int v : frames) {
    if (bits == 8)
      b.push_back(static_cast<uint8_t>(v + 128));
    else
      u16(static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class Wav : public testing::Test {
 protected:
  zembrot::test_support::ScratchFolder scratch{"modbuild-wav"};
  const std::filesystem::path& dir = scratch.path();
};

TEST_F(Wav, StereoIsMixedDownAndSixteenBitsBecomeEight) {
  // Left carries a square wave, right its opposite at half size: the mix is a quarter square.
  std::vector<int> frames;
  for (int i = 0; i < 400; ++i) {
    const int s = (i / 20) % 2 ? 16384 : -16384;
    frames.push_back(s);
    frames.push_back(-s / 2);
  }
  write_wav((dir / "st.wav").string(), 2, 16, 22050, frames);
  Song song;
  Diagnostics d;
  ASSERT_TRUE(load_score_text("sample 2\n wav st.wav\n peak 100\n fadein 0\n loop 40 80\nend\n" +
                                  frame("C-2 01 ..." + kCells),
                              "w.txt", dir.string(), song, d))
      << (d.list.empty() ? "" : to_string(d.list.front()));
  const Sample& s = song.samples[1];
  ASSERT_EQ(s.data.size(), 400u);
  EXPECT_EQ(s.data[0], -100);
  EXPECT_EQ(s.data[20], 100);
  EXPECT_EQ(s.loop_start, 40u);
  EXPECT_EQ(s.loop_length, 80u);
}

TEST_F(Wav, EightBitMonoIsResampledToTheAskedRate) {
  std::vector<int> frames(2000);
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i] = static_cast<int>(std::lround(100 * std::sin(static_cast<double>(i) * 0.05)));
  }
  write_wav((dir / "m.wav").string(), 1, 8, 16000, frames);
  Song song;
  Diagnostics d;
  ASSERT_TRUE(
      load_score_text("sample 2\n wav m.wav\n rate 8000\nend\n" + frame("C-2 01 ..." + kCells),
                      "w.txt", dir.string(), song, d))
      << (d.list.empty() ? "" : to_string(d.list.front()));
  EXPECT_EQ(song.samples[1].data.size(), 1000u);
}

TEST_F(Wav, BadFilesAndLoopsAreRefused) {
  std::ofstream((dir / "junk.wav").string()) << "not a wave file at all";
  write_wav((dir / "ok.wav").string(), 1, 8, 8000, std::vector<int>(100, 10));
  for (const auto& [recipe, rule] :
       {std::pair{std::string(" wav junk.wav\n"), "wav"},
        std::pair{std::string(" wav ok.wav\n loop 3 20\n"), "loop"},
        std::pair{std::string(" wav ok.wav\n loop 90 20\n"), "loop"}}) {
    Song song;
    Diagnostics d;
    EXPECT_FALSE(load_score_text("sample 2\n" + recipe + "end\n" + frame("C-2 01 ..." + kCells),
                                 "w.txt", dir.string(), song, d));
    EXPECT_NE(d.find(rule), nullptr) << recipe;
  }
}

}  // namespace
}  // namespace zembrot::modbuild
