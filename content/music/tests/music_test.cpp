// Checks of the music as the build made it: every effect of the player is used, none it
// lacks, the samples fit the card and start, loop and end cleanly, and the song runs at least
// two and a half minutes before it loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "mod_reader.h"

namespace zembrot::modtest {
namespace {

class Music : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto parsed = parse_mod(read_bytes(ZEMBROT_MUSIC_MODULE));
    ASSERT_TRUE(parsed) << ZEMBROT_MUSIC_MODULE << " is missing or not a 31-sample module";
    mod_ = new Mod(std::move(*parsed));
  }
  static void TearDownTestSuite() {
    delete mod_;
    mod_ = nullptr;
  }
  // The effects as the player tells them apart: "0".."F", "E1".."EF", and F split in two.
  static std::set<std::string> effects_used() {
    std::set<std::string> used;
    const char* hex = "0123456789ABCDEF";
    for (int i = 0; i < mod_->song_length; ++i) {
      const int p = mod_->order[static_cast<size_t>(i)];
      for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < mod_->channels; ++c) {
          const ModCell& cell = mod_->cell(p, r, c);
          if (cell.effect == 0 && cell.param == 0) continue;
          if (cell.effect == 0xE) {
            used.insert(std::string("E") + hex[cell.param >> 4]);
          } else if (cell.effect == 0xF) {
            used.insert(cell.param < 32 ? "F-speed" : "F-tempo");
          } else {
            used.insert(std::string(1, hex[cell.effect]));
          }
        }
      }
    }
    return used;
  }
  static Mod* mod_;
};
Mod* Music::mod_ = nullptr;

TEST_F(Music, UsesEveryEffectThePlayerHasAndNoneItLacks) {
  const auto used = effects_used();
  std::string missing;
  for (const char* e : {"0", "1", "2",       "3",       "4",  "5",  "6",  "7",  "9",  "A",  "B",
                        "C", "D", "F-speed", "F-tempo", "E1", "E2", "E9", "EA", "EB", "EC", "ED"}) {
    if (!used.count(e)) missing += std::string(" ") + e;
  }
  EXPECT_EQ(missing, "") << "effects not used:" << missing;
  for (const char* e : {"8", "E0", "E3", "E4", "E5", "E6", "E7", "E8", "EE", "EF"}) {
    EXPECT_EQ(used.count(e), 0u) << e << " is not an effect of this player";
  }
}

TEST_F(Music, IsAFourChannelModuleTheLoaderTakes) {
  EXPECT_EQ(mod_->signature, "M.K.");
  EXPECT_EQ(mod_->channels, 4);
  EXPECT_EQ(mod_->trailing, 0u);
  EXPECT_LT(mod_->restart, mod_->song_length);
  for (int i = 0; i < mod_->song_length; ++i) {
    const int p = mod_->order[static_cast<size_t>(i)];
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < mod_->channels; ++c) {
        const ModCell& cell = mod_->cell(p, r, c);
        if (cell.period != 0) {
          EXPECT_TRUE(cell.period >= 113 && cell.period <= 856) << "pattern " << p << " row " << r;
        }
        if (cell.sample != 0) {
          ASSERT_LE(cell.sample, 31);
          EXPECT_GT(mod_->samples[static_cast<size_t>(cell.sample - 1)].length, 4u)
              << "pattern " << p << " row " << r << " uses an empty sample";
        }
      }
    }
  }
}

TEST_F(Music, SamplesFitTheCardWithTheirExtraBytes) {
  size_t total = 0;
  for (const auto& s : mod_->samples) {
    EXPECT_LE(s.length, 65534u);
    if (s.length > 4) total += s.length + 1;
  }
  EXPECT_LE(total, 1u << 20);
  EXPECT_GT(total, 0u);
}

TEST_F(Music, SamplesStartQuietlyLoopSmoothlyAndEndOnSilence) {
  for (const auto& s : mod_->samples) {
    if (s.length == 0) continue;
    SCOPED_TRACE(s.name);
    EXPECT_GE(s.volume, 20);
    EXPECT_LE(s.volume, 64);
    EXPECT_LE(std::abs(s.data.front()), 8);
    double mean = 0;
    for (int8_t v : s.data) mean += v;
    EXPECT_LT(std::fabs(mean / static_cast<double>(s.length)), 1.0) << "offset";
    if (s.loop_length > 2) {
      ASSERT_LE(s.loop_start + s.loop_length, s.length);
      // The card blends the last loop byte with the byte after the loop for one frame.
      const size_t after = s.loop_start + s.loop_length;
      const int next = after < s.length ? s.data[after] : s.data.back();
      EXPECT_LE(std::abs(next - s.data[s.loop_start]), 2);
    } else {
      EXPECT_EQ(s.data.back(), 0) << "a finished one-shot rests on its last byte";
    }
  }
}

TEST_F(Music, RunsTwoAndAHalfMinutesBeforeItLoops) {
  int back_to = -1;
  const double seconds = seconds_to_loop(*mod_, &back_to);
  EXPECT_GE(seconds, 150.0);
  EXPECT_LT(seconds, 240.0);
  // It loops through its restart position into theme A, past the intro.
  EXPECT_EQ(back_to, mod_->restart);
  EXPECT_GT(back_to, 0);
}

}  // namespace
}  // namespace zembrot::modtest
