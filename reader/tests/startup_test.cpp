// Tests of the reader's frame on an in-process machine: the marker check, the whole startup
// with the title fades and the key rules, the first screen, and the exit sequence's scroll,
// dimming, banner and exit code; library errors at startup end in their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "reader/pc.h"
#include "reader/tests/fake_pc.h"

namespace zembrot::reader {
namespace {

using testing::lines_text;
using testing::Rig;

std::vector<uint8_t> u16(uint16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// GRAPHICS.Z07: a title palette with every component 40 (colours 100 .. 255 at 63), a title
// picture of colour 1, a main picture of colour 2 with a 0 text window and one label pixel.
std::vector<uint8_t> graphics() {
  std::vector<uint8_t> g(128768, 0);
  std::fill(g.begin(), g.begin() + 300, 40);
  std::fill(g.begin() + 300, g.begin() + 768, 63);
  std::fill(g.begin() + 768, g.begin() + 64768, 1);
  std::fill(g.begin() + 64768, g.end(), 2);
  std::fill(g.begin() + 64768 + 18 * 320, g.begin() + 64768 + 152 * 320, 0);
  g[64768 + 175 * 320 + 280] = 10;  // a pixel of the Exit label
  return g;
}

std::vector<uint8_t> issue_library(bool with_articles = true) {
  auto contents = lines_text(30), one = lines_text(3);
  std::vector<uint8_t> datas = u16(2), articles = contents;
  for (auto& t : {contents, one}) {
    auto n = u16(static_cast<uint16_t>(t.size()));
    datas.insert(datas.end(), n.begin(), n.end());
  }
  articles.insert(articles.end(), one.begin(), one.end());
  std::vector<testing::Entry> entries = {
      {"HI_RIPP.TXT", {'h', 'i'}}, {"DATAS.Z07", datas}, {"GRAPHICS.Z07", graphics()}};
  if (with_articles) entries.push_back({"ARTICLES.Z07", articles});
  return testing::build_library(entries);
}

class ReaderStartup : public ::testing::Test {
 protected:
  Rig rig;
  ReaderState& s = *rig.s;

  testing::Outcome start(const std::vector<uint8_t>& file) {
    rig.m().write32(kMarkerAddress, kResidencyMarker);
    rig.set_library_file(file);
    return testing::run_catching([&] { startup(s); });
  }
};

TEST_F(ReaderStartup, WithoutTheMarkerExitsSilentlyWithNothingTouched) {
  rig.m().write32(kMarkerAddress, 0x12340000u | static_cast<uint16_t>(~kResidencyMarker));
  auto o = testing::run_catching([&] { reader_main(rig.m(), rig.hosted.start.psp, *rig.art); });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.code, 255);
  EXPECT_EQ(o.console, "");
  EXPECT_TRUE(rig.pc->video_modes.empty());
  EXPECT_EQ(rig.pc->player_starts, 0);
}

TEST_F(ReaderStartup, RunsFromTitleToBannerWithKeysTypedDuringTheFadeInDiscarded) {
  // Three keys typed during the fade-in: they end the title's key wait and are all discarded,
  // so the main loop does not quit on them; the pointer then goes to the exit button.
  for (int i = 0; i < 3; ++i) rig.pc->keys.push_back({static_cast<uint64_t>(10 + i), 'a'});
  rig.pc->mouse = {{0, 280, 175}, {0, 280, 175}, {1, 280, 175}, {1, 280, 175}, {0, 280, 175}};
  std::memset(rig.art.get()->pressed_picture, 2, kPictureBytes);
  auto o = start(issue_library());
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.console, " test banner\r\n");
  EXPECT_EQ(rig.pc->player_starts, 1);
  EXPECT_EQ((std::vector<uint16_t>{3, 0x13, 3}), rig.pc->video_modes);
  // The title: black, 64 fade-in steps, 64 fade-out steps, 2 retraces each, plus the first
  // two; then one for the main palette and 50 in the exit sequence.
  EXPECT_EQ(rig.pc->retraces, 2u + 128 + 128 + 1 + 50);
  // The exit scroll: 0, 320, ..., 15,680 into the start address, high byte then low byte.
  ASSERT_EQ(rig.pc->crtc_writes.size(), 100u);
  for (int k = 0; k < 50; ++k) {
    uint16_t start = static_cast<uint16_t>(320 * k);
    EXPECT_EQ(rig.pc->crtc_writes[2 * k], (start & 0xFF00) | 0x0C);
    EXPECT_EQ(rig.pc->crtc_writes[2 * k + 1], ((start & 0xFF) << 8) | 0x0D);
  }
  // 50 dimming steps of the all-63 palette leave 13 everywhere.
  ASSERT_EQ(rig.pc->colour_blocks.size(), 50u);
  EXPECT_TRUE(std::all_of(rig.pc->colour_blocks.back().begin(), rig.pc->colour_blocks.back().end(),
                          [](uint8_t c) { return c == 13; }));
  // The scroll blanked rows 0 .. 199 on the way.
  EXPECT_TRUE(std::all_of(s.screen, s.screen + 64000, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(s.article_count, 2);
  EXPECT_EQ(s.page_count, 2);
}

TEST_F(ReaderStartup, FirstScreenIsTheContentsFirstPageWithItsCounter) {
  // Stop the run at the first mouse poll of the main loop and look at the screen.
  rig.pc->keys.push_back({0, 'a'});
  struct Stop {};
  rig.m().set_rom_handler(
      pc::kMouseDriver,
      [](Machine&, Regs& r, void*) {
        if (r.ax() == pc::kMouseGetState) throw Stop{};
      },
      nullptr);
  rig.m().write32(kMarkerAddress, kResidencyMarker);
  rig.set_library_file(issue_library());
  s.screen[64010] = 0xAA;
  EXPECT_THROW(startup(s), Stop);
  std::string counter;
  for (int i = 0; i < 5; ++i) counter.push_back(static_cast<char>(s.screen[2194 + 6 * i]));
  EXPECT_EQ(counter, "01/02");
  EXPECT_EQ(s.screen[18 * 320 + 0], 'l');   // "line 1" from the contents
  EXPECT_EQ(s.screen[199 * 320 + 100], 2);  // the main picture
  EXPECT_EQ(s.screen[0], 101);              // the cursor at (0, 0)
  EXPECT_EQ(s.screen[64000 + 10], 0);       // the hidden bytes were cleared
  // The main palette is in the colour table, the title's colours gone.
  EXPECT_TRUE(std::all_of(rig.pc->dac, rig.pc->dac + 768, [](uint8_t c) { return c == 63; }));
  EXPECT_EQ(s.fade_level, 63);
}

// The keyboard of the fade test: snapshots the colour table at the first key query (the end of
// the fade-in), then has one key.
struct SnapshotKeyboard {
  testing::FakePc* pc;
  uint8_t at_key_wait[768] = {};
  bool taken = false;
  bool read = false;
};

TEST_F(ReaderStartup, FadeInEndsOnTheTitlePaletteAndFadeOutOnBlack) {
  SnapshotKeyboard kb{rig.pc.get()};
  rig.m().set_rom_handler(
      pc::kKeyboardBios,
      [](Machine&, Regs& r, void* c) {
        auto* k = static_cast<SnapshotKeyboard*>(c);
        if (r.ah() == pc::kKeyStatus) {
          if (!k->taken) std::memcpy(k->at_key_wait, k->pc->dac, 768);
          k->taken = true;
          r.flags = static_cast<uint16_t>(k->read ? r.flags | kFlagZero : r.flags & ~kFlagZero);
        } else {
          k->read = true;
        }
      },
      &kb);
  rig.set_library_file(issue_library());
  open_library(s, image::kLibraryName);
  read_entry(s, image::kGraphicsName, s.main_picture_segment, 0, 0xFD00);
  std::memset(rig.pc->dac, 99, 768);
  title_sequence(s);
  EXPECT_TRUE(std::all_of(kb.at_key_wait, kb.at_key_wait + 300, [](uint8_t c) { return c == 40; }));
  EXPECT_TRUE(std::all_of(rig.pc->dac, rig.pc->dac + 300, [](uint8_t c) { return c == 0; }));
  // Colours 100 .. 255 take no part in the fades.
  EXPECT_TRUE(std::all_of(rig.pc->dac + 300, rig.pc->dac + 768, [](uint8_t c) { return c == 99; }));
  EXPECT_EQ(s.screen[100 * 320 + 100], 1);  // the title picture
  EXPECT_EQ(s.fade_level, 63);
}

TEST_F(ReaderStartup, KeyTypedDuringTheFadeOutQuitsAtOnce) {
  // One key ends the title wait; the second arrives during the fade-out and stays for the main
  // loop, which quits at its first still poll.
  rig.pc->keys.push_back({0, 'a'});
  rig.pc->keys.push_back({200, 'b'});
  auto o = start(issue_library());
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.console, " test banner\r\n");
  EXPECT_EQ(s.view_mode, kViewContents);
  EXPECT_EQ(rig.pc->mouse_polls, 2);  // the move onto the pointer at (1, 1), then a still poll
}

TEST_F(ReaderStartup, MissingArticlesEntryIsFileNotFoundInTextMode) {
  rig.pc->keys.push_back({0, 'a'});
  auto o = start(issue_library(false));
  EXPECT_EQ(o.code, 255);
  EXPECT_EQ(o.console, "file not found in library.\a\r\n");
  EXPECT_EQ(rig.pc->video_modes.back(), 3);
  EXPECT_EQ(rig.pc->player_starts, 1);  // started before the title, as always
}

TEST_F(ReaderStartup, BadMagicStopsBeforeTheTitle) {
  auto file = issue_library();
  file.back() = 'X';
  auto o = start(file);
  EXPECT_EQ(o.code, 255);
  EXPECT_EQ(o.console, "library file not found.\a\r\n");
  EXPECT_EQ((std::vector<uint16_t>{3, 0x13, 3}), rig.pc->video_modes);
  EXPECT_EQ(rig.pc->player_starts, 1);
}

TEST_F(ReaderStartup, ShortGraphicsIsAReadError) {
  auto file = testing::build_library({{"GRAPHICS.Z07", std::vector<uint8_t>(1000, 1)}});
  auto o = start(file);
  EXPECT_EQ(o.code, 255);
  EXPECT_EQ(o.console, "error while reading library file.\a\r\n");
  EXPECT_EQ(rig.pc->player_starts, 0);
}

}  // namespace
}  // namespace zembrot::reader
