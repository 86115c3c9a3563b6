// The player against libxmp, tick for tick: small modules built here, played by our player tick
// by tick and by libxmp frame by frame, with the song position, speed, period and volume of
// every channel compared on every tick. Only effects on which ProTracker-style players and this
// player agree are compared as equal; where this player differs on purpose, a test pins down
// the difference instead. DIFFERENCES.md beside this file lists them with their reasons.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/player/tables.h"
#include "launcher/player/tests/player_rig.h"

namespace zembrot {
namespace {

using testing::ModuleBuilder;
using testing::Rig;

// libxmp gives Amiga periods in 1/4096 units, rounded inexactly (422 comes back as 422.001).
constexpr unsigned kXmpPeriodUnit = 4096;
constexpr int kXmpRate = 48000;
constexpr uint16_t kOurLoudest = 63;  // our volumes stop at 63 where ProTracker's reach 64
// libxmp turns a cell's period into a note and back through its own formula, which lands one
// above ProTracker's table on some notes (640 -> 641, 508 -> 509, 269 -> 270). Slides keep that
// offset, so periods may differ by one; everything else must be equal.
constexpr int kPeriodSlack = 1;

// One tick of one player: song position and, per channel, period and volume.
struct TickState {
  int pattern = 0;
  int row = 0;
  int speed = 0;
  std::vector<int> period;
  std::vector<int> volume;      // libxmp's 64 is taken as 63
  std::vector<int> raw_volume;  // libxmp's as it reports it
  // Ours: the channel's frequency value. libxmp: the frequency values our table gives for its
  // period and the periods one below and one above.
  std::vector<int> frequency;
};

// What the comparison looks at for the period.
enum class PeriodView {
  kChannel,   // our channel period against libxmp's
  kSounding,  // the frequency value we send against the one libxmp's period would give
};

using Build = std::function<ModuleBuilder()>;

// Samples 1 to 3 at finetune 0 and volumes below 64; sample 4 at volume 64, which we hold at 63
// (libxmp's 64 is compared as 63, and slides down from it would stay one apart).
ModuleBuilder with_samples(int channels = 4) {
  ModuleBuilder b(channels == 8 ? "8CHN" : "M.K.", channels);
  b.sample(1, {.length_words = 2000, .volume = 40, .loop_start = 0, .loop_length = 2000});
  b.sample(2, {.length_words = 1500, .volume = 20, .loop_start = 100, .loop_length = 1400});
  // One-shot, but long enough not to end within a case (libxmp reports an ended sample as
  // volume 0, while our channel keeps its volume).
  b.sample(3, {.length_words = 60000, .volume = 55});
  b.sample(4, {.length_words = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  return b;
}

std::vector<TickState> trace_ours(const std::vector<uint8_t>& file, int ticks) {
  Rig rig(file);
  std::vector<TickState> out;
  const int channels = rig.p().channel_count;
  for (int t = 0; t < ticks; ++t) {
    rig.tick_and_passes();
    TickState s;
    // The pattern and row last read, from the read position, which points past that row (the
    // order position and row counter have already been changed by jumps and breaks).
    const uint32_t rows_passed = rig.p().pattern_read_position / (4u * uint32_t(channels));
    s.pattern = static_cast<int>((rows_passed - 1) / 64);
    s.row = static_cast<int>((rows_passed - 1) % 64);
    s.speed = rig.p().speed;
    for (int k = 0; k < channels; ++k) {
      s.period.push_back(rig.ch(k).period);
      s.volume.push_back(rig.ch(k).volume);
      s.raw_volume.push_back(rig.ch(k).volume);
      s.frequency.push_back(rig.ch(k).frequency_value);
    }
    out.push_back(std::move(s));
  }
  return out;
}

struct XmpContext {
  xmp_context c = xmp_create_context();
  ~XmpContext() {
    xmp_end_player(c);
    xmp_release_module(c);
    xmp_free_context(c);
  }
};

// libxmp's first frame reads the first row, as our first player tick does: frame n is tick n + 1.
std::vector<TickState> trace_xmp(const std::vector<uint8_t>& file, int channels, int ticks,
                                 const PlayerState& ours) {
  XmpContext x;
  std::vector<TickState> out;
  std::vector<uint8_t> copy = file;
  if (xmp_load_module_from_memory(x.c, copy.data(), static_cast<long>(copy.size())) != 0) {
    ADD_FAILURE() << "libxmp refused the module";
    return out;
  }
  if (xmp_start_player(x.c, kXmpRate, 0) != 0) {
    ADD_FAILURE() << "libxmp would not start";
    return out;
  }
  // Its ProTracker personality (taken only once the player runs): the generic MOD mode lets
  // portamento up run below period 113.
  EXPECT_EQ(xmp_set_player(x.c, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER), 0);
  for (int t = 0; t < ticks; ++t) {
    if (xmp_play_frame(x.c) != 0) break;
    xmp_frame_info fi{};
    xmp_get_frame_info(x.c, &fi);
    TickState s;
    s.pattern = fi.pattern;
    s.row = fi.row;
    s.speed = fi.speed;
    for (int k = 0; k < channels; ++k) {
      const xmp_channel_info& ci = fi.channel_info[k];
      const int period = static_cast<int>((ci.period + kXmpPeriodUnit / 2) / kXmpPeriodUnit);
      s.period.push_back(period);
      s.volume.push_back(std::min<int>(ci.volume, kOurLoudest));
      s.raw_volume.push_back(ci.volume);
      for (int near : {period - 1, period, period + 1}) {
        s.frequency.push_back(ours.frequency_table[static_cast<size_t>(
            std::clamp(near, 0, kFrequencyTableSize - 1))]);
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string show(const std::vector<TickState>& a, const std::vector<TickState>& b, size_t at,
                 PeriodView view) {
  std::ostringstream o;
  o << "tick  ours: pattern row speed | period volume ...   libxmp: the same\n";
  const size_t from = at > 4 ? at - 4 : 0;
  for (size_t t = from; t < std::min({a.size(), b.size(), at + 3}); ++t) {
    for (const auto* s : {&a[t], &b[t]}) {
      o << (s == &a[t] ? std::to_string(t + 1) + (t == at ? " >" : "  ") : "   xmp");
      o << " " << s->pattern << " " << s->row << " " << s->speed;
      for (size_t k = 0; k < s->period.size(); ++k) {
        const int shown = view == PeriodView::kChannel ? s->period[k]
                          : s == &a[t]                 ? s->frequency[k]
                                                       : s->frequency[3 * k + 1];
        o << " | " << shown << " " << s->volume[k];
      }
    }
    o << "\n";
  }
  return o.str();
}

struct Case {
  std::string name;
  Build build;
  int ticks;
  PeriodView view = PeriodView::kChannel;
  int channels = 4;
};

class PlayerMatchesXmp : public ::testing::TestWithParam<Case> {};

TEST_P(PlayerMatchesXmp, TickForTick) {
  const Case& c = GetParam();
  const std::vector<uint8_t> file = c.build().bytes();
  Rig probe(file);  // only for the frequency table of our card set-up
  const std::vector<TickState> ours = trace_ours(file, c.ticks);
  const std::vector<TickState> peer = trace_xmp(file, c.channels, c.ticks, probe.p());
  ASSERT_EQ(peer.size(), ours.size());
  for (size_t t = 0; t < ours.size(); ++t) {
    const TickState& a = ours[t];
    const TickState& b = peer[t];
    bool same =
        a.pattern == b.pattern && a.row == b.row && a.speed == b.speed && a.volume == b.volume;
    for (size_t k = 0; k < a.period.size(); ++k) {
      if (c.view == PeriodView::kChannel) {
        same = same && std::abs(a.period[k] - b.period[k]) <= kPeriodSlack;
      } else {
        const auto near = b.frequency.begin() + static_cast<std::ptrdiff_t>(3 * k);
        same = same && std::find(near, near + 3, a.frequency[k]) != near + 3;
      }
    }
    if (!same) {
      FAIL() << "first difference on tick " << t + 1 << "\n" << show(ours, peer, t, c.view);
    }
  }
}

// Period of note n at finetune 0 (note 0 is C-1, 856).
int note(int n) {
  return kPeriodTable[0][static_cast<size_t>(n)];
}

const Case kCases[] = {
    {"NotesAndSampleChanges",
     [] {
       ModuleBuilder b = with_samples();
       // Sample and note, note alone, sample alone (same and different), the table's ends.
       b.cell(0, 0, 0, 1, note(12)).cell(0, 1, 0, 0, note(14)).cell(0, 2, 0, 2, 0);
       b.cell(0, 3, 0, 2, 0).cell(0, 4, 0, 1, note(35)).cell(0, 5, 0, 3, note(0));
       b.cell(0, 1, 1, 3, note(20)).cell(0, 3, 1, 0, note(21)).cell(0, 4, 1, 1, 0);
       b.cell(0, 6, 1, 4, note(7)).cell(0, 2, 2, 2, note(30)).cell(0, 5, 3, 1, note(3));
       return b;
     },
     48},
    {"PortamentoUpAndDown",
     [] {
       ModuleBuilder b = with_samples();
       b.cell(0, 0, 0, 1, note(24)).cell(0, 1, 0, 0, 0, 0x1, 0x03).cell(0, 2, 0, 0, 0, 0x1, 0x00);
       b.cell(0, 3, 0, 0, 0, 0x1, 0x40).cell(0, 4, 0, 0, 0, 0x1, 0x40);  // to the row's end
       b.cell(0, 0, 1, 2, note(10)).cell(0, 1, 1, 0, 0, 0x2, 0x05).cell(0, 2, 1, 0, 0, 0x2, 0x00);
       b.cell(0, 3, 1, 0, 0, 0x2, 0x30).cell(0, 4, 1, 0, 0, 0x2, 0x30);  // to the row's start
       return b;
     },
     36},
    {"TonePortamento",
     [] {
       ModuleBuilder b = with_samples();
       // 3xx down and up, 300 with the remembered speed, a sample number beside the note.
       b.cell(0, 0, 0, 1, note(5)).cell(0, 1, 0, 0, note(17), 0x3, 0x0C);
       b.cell(0, 2, 0, 0, 0, 0x3, 0x00).cell(0, 3, 0, 0, 0, 0x3, 0x00);
       b.cell(0, 4, 0, 2, note(3), 0x3, 0x21).cell(0, 5, 0, 0, 0, 0x3, 0x00);
       b.cell(0, 0, 1, 3, note(30)).cell(0, 1, 1, 0, note(29), 0x3, 0xFF);  // overshoot stops
       return b;
     },
     36},
    {"TonePortamentoAndVolumeSlide",
     [] {
       ModuleBuilder b = with_samples();
       b.cell(0, 0, 0, 1, note(5)).cell(0, 1, 0, 0, note(12), 0x3, 0x06);
       b.cell(0, 2, 0, 0, 0, 0x5, 0x02).cell(0, 3, 0, 0, 0, 0x5, 0x30);
       b.cell(0, 4, 0, 0, 0, 0x5, 0x0F);  // volume down to 0 and held there
       return b;
     },
     30},
    {"VolumeSlidesAndSetVolume",
     [] {
       ModuleBuilder b = with_samples();
       b.cell(0, 0, 0, 1, note(12)).cell(0, 1, 0, 0, 0, 0xA, 0x05).cell(0, 2, 0, 0, 0, 0xA, 0x30);
       b.cell(0, 3, 0, 0, 0, 0xA, 0x00).cell(0, 4, 0, 0, 0, 0xA, 0xF0);  // up to the top
       // Down to 0 from a set volume: from the top ProTracker's 64 and our 63 would stay apart.
       b.cell(0, 5, 0, 0, 0, 0xC, 0x30).cell(0, 6, 0, 0, 0, 0xA, 0x0F);
       b.cell(0, 7, 0, 0, 0, 0xA, 0x0F);
       b.cell(0, 0, 1, 2, note(12), 0xC, 0x30).cell(0, 1, 1, 0, 0, 0xC, 0x00);
       b.cell(0, 2, 1, 0, 0, 0xC, 0x3F).cell(0, 3, 1, 0, 0, 0xC, 0x40);
       b.cell(0, 4, 1, 4, 0, 0xC, 0x12).cell(0, 5, 1, 0, 0, 0xC, 0xFF);
       return b;
     },
     48},
    {"FineSlides",
     [] {
       ModuleBuilder b = with_samples();
       b.cell(0, 0, 0, 1, note(12)).cell(0, 1, 0, 0, 0, 0xE, 0x13).cell(0, 2, 0, 0, 0, 0xE, 0x1F);
       b.cell(0, 3, 0, 0, 0, 0xE, 0x28).cell(0, 4, 0, 0, 0, 0xE, 0x2F);
       b.cell(0, 0, 1, 2, note(35)).cell(0, 1, 1, 0, 0, 0xE, 0x1F);  // at the row's end
       b.cell(0, 0, 3, 2, note(0)).cell(0, 1, 3, 0, 0, 0xE, 0x2F);   // at the row's start
       b.cell(0, 0, 2, 3, note(20)).cell(0, 1, 2, 0, 0, 0xE, 0xA4).cell(0, 2, 2, 0, 0, 0xE, 0xAF);
       b.cell(0, 3, 2, 0, 0, 0xC, 0x20).cell(0, 4, 2, 0, 0, 0xE, 0xB7);
       b.cell(0, 5, 2, 0, 0, 0xE, 0xBF).cell(0, 6, 2, 0, 0, 0xE, 0xBF);  // down to 0
       return b;
     },
     42},
    {"OffsetRetriggerAndDelay",
     [] {
       ModuleBuilder b = with_samples();
       b.cell(0, 0, 0, 1, note(12), 0x9, 0x04).cell(0, 1, 0, 0, 0, 0x9, 0x10);
       b.cell(0, 2, 0, 0, note(15), 0xE, 0x92).cell(0, 3, 0, 2, 0, 0xE, 0x93);
       b.cell(0, 0, 1, 2, note(10)).cell(0, 1, 1, 0, note(17), 0xE, 0xD3);  // held for 3 ticks
       b.cell(0, 2, 1, 0, note(19), 0xE, 0xD0).cell(0, 3, 1, 0, note(22), 0xE, 0xD1);
       return b;
     },
     30},
    {"SpeedBreaksAndJumps",
     [] {
       ModuleBuilder b = with_samples();
       b.song(4, 127, {0, 1, 2, 3});
       b.cell(0, 0, 0, 1, note(0), 0xF, 0x03).cell(0, 1, 0, 0, note(1), 0xD, 0x10);
       b.cell(1, 10, 0, 0, note(2), 0xF, 0x01).cell(1, 11, 0, 0, note(3), 0xF, 0x02);
       b.cell(1, 12, 0, 0, note(4), 0xB, 0x03).cell(1, 12, 2, 0, 0, 0xD, 0x21);  // both on a row
       b.cell(3, 21, 0, 0, note(5), 0xF, 0x00).cell(3, 22, 1, 2, note(6), 0xD, 0x00);
       b.cell(0, 0, 1, 0, 0, 0xF, 0x7D);  // a tempo on the first row
       return b;
     },
     40},
    {"ArpeggioAsSounded",
     [] {
       ModuleBuilder b = with_samples();
       // Each arpeggio row is followed by a row with effect C, which takes the frequency back
       // from the period (a row with effect 0..6 would keep the last arpeggio step's).
       b.cell(0, 0, 0, 1, note(12), 0x0, 0x37).cell(0, 1, 0, 0, 0, 0xC, 0x20);
       b.cell(0, 2, 0, 0, note(14), 0x0, 0x47).cell(0, 3, 0, 0, 0, 0xC, 0x20);
       b.cell(0, 0, 1, 2, note(20), 0x0, 0x0C).cell(0, 1, 1, 0, 0, 0xC, 0x10);
       b.cell(0, 2, 1, 0, note(20), 0x0, 0xF0).cell(0, 3, 1, 0, 0, 0xC, 0x10);  // up to note 35
       return b;
     },
     24, PeriodView::kSounding},
    {"EightChannels",
     [] {
       ModuleBuilder b = with_samples(8);
       for (int k = 0; k < 8; ++k) {
         b.cell(0, 0, k, 1 + k % 3, note(3 * k)).cell(0, 1, k, 0, 0, 0xA, 0x01 + k);
         b.cell(0, 2, k, 0, 0, 0x1 + k % 2, 0x02 + k);
       }
       return b;
     },
     18, PeriodView::kChannel, 8},
};

INSTANTIATE_TEST_SUITE_P(Effects, PlayerMatchesXmp, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return param_info.param.name; });

// Where we differ on purpose (DIFFERENCES.md). Each test shows the difference on a small module,
// so that a change on either side shows up here. Traces are indexed by tick - 1.
struct Pair {
  std::vector<TickState> ours, peer;
  std::array<uint16_t, kFrequencyTableSize> frequency{};
  int f(int period) const {
    return frequency[static_cast<size_t>(std::clamp(period, 0, kFrequencyTableSize - 1))];
  }
};

Pair both(const ModuleBuilder& b, int ticks) {
  const std::vector<uint8_t> file = b.bytes();
  Rig probe(file);
  Pair out;
  out.frequency = probe.p().frequency_table;
  out.ours = trace_ours(file, ticks);
  out.peer = trace_xmp(file, 4, ticks, probe.p());
  EXPECT_EQ(out.peer.size(), out.ours.size());
  return out;
}

TEST(PlayerDiffersFromXmp, VibratoIsMirroredAndOneStepAhead) {
  // Our vibrato moves the position before it looks up the table and lowers the period while
  // bit 7 of the position is clear; ProTracker looks up first and raises it. So our tick s sounds
  // the mirror image, around the period, of ProTracker's tick s + 1.
  ModuleBuilder b = with_samples();
  b.cell(0, 0, 0, 1, note(24)).cell(0, 1, 0, 0, 0, 0x4, 0x48).cell(0, 2, 0, 0, 0, 0xC, 0x20);
  const Pair r = both(b, 18);
  const int base = note(24);
  for (size_t s = 1; s <= 4; ++s) {
    const int mirrored = 2 * base - r.peer[6 + s + 1].period[0];
    const int ours = r.ours[6 + s].frequency[0];
    EXPECT_TRUE(ours == r.f(mirrored - 1) || ours == r.f(mirrored) || ours == r.f(mirrored + 1))
        << "tick step " << s;
  }
  EXPECT_GT(r.ours[7].frequency[0], r.f(base));  // ours: a smaller period, higher pitch, first
  EXPECT_EQ(r.peer[7].period[0], base);          // ProTracker: no bend on the first tick
  EXPECT_GT(r.peer[8].period[0], base);          // then up in period
}

TEST(PlayerDiffersFromXmp, ARowWithEffect0To6KeepsTheLastArpeggioFrequency) {
  ModuleBuilder b = with_samples();
  b.cell(0, 0, 0, 1, note(12), 0x0, 0x37).cell(0, 1, 0, 0, 0, 0x0, 0x00);
  const Pair r = both(b, 8);
  EXPECT_EQ(r.ours[6].frequency[0], r.ours[5].frequency[0]);  // as the last tick left it
  EXPECT_NE(r.ours[6].frequency[0], r.f(note(12)));
  EXPECT_NEAR(r.peer[6].period[0], note(12), kPeriodSlack);  // libxmp: back at the note
}

TEST(PlayerDiffersFromXmp, VolumesStopAt63) {
  ModuleBuilder b = with_samples();
  b.cell(0, 0, 0, 4, note(12)).cell(0, 0, 1, 1, note(12), 0xC, 0x40);
  b.cell(0, 1, 2, 1, note(12), 0xA, 0xF0);
  const Pair r = both(b, 12);
  for (int k : {0, 1}) {
    EXPECT_EQ(r.ours[1].raw_volume[static_cast<size_t>(k)], 63);
    EXPECT_EQ(r.peer[1].raw_volume[static_cast<size_t>(k)], 64);
  }
  EXPECT_EQ(r.ours[11].raw_volume[2], 63);
  EXPECT_EQ(r.peer[11].raw_volume[2], 64);
}

TEST(PlayerDiffersFromXmp, NoteCutStopsThePitchAndKeepsTheVolume) {
  ModuleBuilder b = with_samples();
  b.cell(0, 0, 0, 1, note(12), 0xE, 0xC2);
  const Pair r = both(b, 4);
  EXPECT_EQ(r.ours[2].period[0], 0);
  EXPECT_EQ(r.ours[2].frequency[0], 0);
  EXPECT_EQ(r.ours[2].volume[0], 40);
  EXPECT_EQ(r.peer[2].volume[0], 0);
  EXPECT_EQ(r.peer[2].period[0], note(12));
}

TEST(PlayerDiffersFromXmp, EffectSevenIsSyncNotTremolo) {
  ModuleBuilder b = with_samples();
  b.cell(0, 0, 0, 1, note(12), 0x7, 0x48);
  const Pair r = both(b, 6);
  bool peer_moved = false;
  for (size_t t = 0; t < 6; ++t) {
    EXPECT_EQ(r.ours[t].volume[0], 40);
    peer_moved = peer_moved || r.peer[t].volume[0] != 40;
  }
  EXPECT_TRUE(peer_moved);
}

TEST(PlayerDiffersFromXmp, ExtendedCommandsWeLeaveOutChangeNothing) {
  // E5 (finetune), E6 (pattern loop), EE (pattern delay) act in libxmp; here they do nothing,
  // and neither do E3, E4, E7, E8 and EF.
  ModuleBuilder b = with_samples();
  b.cell(0, 0, 0, 1, note(12), 0xE, 0xE2).cell(0, 1, 0, 0, note(14), 0xE, 0x57);
  b.cell(0, 2, 0, 0, 0, 0xE, 0x61).cell(0, 3, 0, 0, note(16), 0xE, 0x31);
  const Pair r = both(b, 24);
  EXPECT_EQ(r.ours[6].row, 1);  // EE2: the row lasts 6 ticks here, 18 in libxmp
  EXPECT_EQ(r.peer[6].row, 0);
  EXPECT_EQ(r.ours[6].period[0], note(14));  // E57: the note keeps the sample's finetune
  EXPECT_EQ(r.ours[18].row, 3);              // E61: no loop back
}

TEST(PlayerDiffersFromXmp, FinePortamentoWithZeroDoesNothing) {
  // ProTracker's fine slides have no memory; libxmp's ProTracker mode repeats the last fine
  // portamento (not the fine volume slides, which the table above compares).
  ModuleBuilder b = with_samples();
  b.cell(0, 0, 0, 1, note(12)).cell(0, 1, 0, 0, 0, 0xE, 0x13).cell(0, 2, 0, 0, 0, 0xE, 0x10);
  const Pair r = both(b, 13);
  EXPECT_EQ(r.ours[12].period[0], note(12) - 3);
  EXPECT_EQ(r.peer[12].period[0], note(12) - 6);
}

TEST(PlayerDiffersFromXmp, ANoteDelaySetsTheSampleAndVolumeAtOnce) {
  // As ProTracker does: the sample number of a delayed cell acts on the row; libxmp holds the
  // whole cell back.
  ModuleBuilder b = with_samples();
  b.cell(0, 0, 0, 1, note(12)).cell(0, 1, 0, 2, note(14), 0xE, 0xD3);
  const Pair r = both(b, 12);
  EXPECT_EQ(r.ours[6].volume[0], 20);
  EXPECT_EQ(r.peer[6].volume[0], 40);
  EXPECT_EQ(r.ours[9].volume[0], 20);  // both agree once the note has started
  EXPECT_EQ(r.peer[9].volume[0], 20);
}

TEST(PlayerDiffersFromXmp, ArpeggioStopsAtTheTablesLastNote) {
  ModuleBuilder b = with_samples();
  b.cell(0, 0, 0, 1, note(30), 0x0, 0x9C);
  const Pair r = both(b, 4);
  EXPECT_EQ(r.ours[1].frequency[0], r.f(note(35)));
  EXPECT_EQ(r.ours[2].frequency[0], r.f(note(35)));
  EXPECT_GT(std::abs(r.peer[1].period[0] - note(35)), kPeriodSlack);
}

}  // namespace
}  // namespace zembrot
