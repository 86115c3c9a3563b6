// SPDX-License-Identifier: MIT
// Fitting RGB pictures to the issue's palettes: an edited copy of a picture comes back with
// every untouched index as it was (also where two entries share a colour), new colours take
// the nearest entry the rules allow at their place, and a title's own palette holds the
// picture's colours exactly when they are few and a close cut of them when they are many.
#include "fit.h"

#include <gtest/gtest.h>

#include <set>

#include "issue_font.h"
#include "platform/devices/vga/vga.h"

namespace zembrot::art {
namespace {

// The picture as a paint program holds it: three bytes a pixel, the colours the VGA shows.
std::vector<uint8_t> as_rgb(const Screen& s, const std::array<uint8_t, kPaletteSize>& palette) {
  std::vector<uint8_t> rgb(kScreenSize * 3);
  for (int i = 0; i < kScreenSize; ++i)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = dac_to_8bit(palette[s.pixels[i] * 3 + c]);
  return rgb;
}

void paint(std::vector<uint8_t>* rgb, int x, int y, int w, int h, std::array<uint8_t, 3> colour) {
  for (int py = y; py < y + h; ++py)
    for (int px = x; px < x + w; ++px)
      for (int c = 0; c < 3; ++c) (*rgb)[(py * kScreenWidth + px) * 3 + c] = colour[c];
}

std::array<uint8_t, 3> shown(const std::array<uint8_t, kPaletteSize>& palette, int entry) {
  return {dac_to_8bit(palette[entry * 3]), dac_to_8bit(palette[entry * 3 + 1]),
          dac_to_8bit(palette[entry * 3 + 2])};
}

bool in_any_button(int x, int y) {
  for (const ButtonRect& r : kButtons)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

// Each of the three pictures, taken out as RGB, painted on in a block away from the buttons
// and the text, and fitted back with the original as the reference.
TEST(ArtFit, AnEditedPictureKeepsEveryUntouchedIndex) {
  const IssueScreens drawn = draw_issue_screens(load_issue_font());
  struct Case {
    const char* name;
    PictureKind kind;
    const Screen* screen;
  };
  for (const Case& c : {Case{"title", PictureKind::kTitle, &drawn.title},
                        Case{"main", PictureKind::kMain, &drawn.main},
                        Case{"pressed", PictureKind::kPressed, &drawn.pressed}}) {
    const auto& palette = c.kind == PictureKind::kTitle ? drawn.title.palette : drawn.main.palette;
    Screen like = *c.screen;
    like.palette = palette;
    std::vector<uint8_t> rgb = as_rgb(like, palette);
    // An index that is not the first entry of its colour shows whether the index, not only
    // the colour, comes back.
    int shadowed = 0;
    for (const uint8_t p : like.pixels)
      for (int e = 0; e < p && shadowed == 0; ++e)
        if (shown(palette, e) == shown(palette, p)) ++shadowed;
    paint(&rgb, 10, 2, 30, 6, {1, 2, 250});  // a blue the palettes lack
    const std::array<uint8_t, 3> exact = shown(palette, 3);
    paint(&rgb, 50, 2, 5, 5, exact);  // a colour the palette has
    const FitResult fitted = fit_picture(rgb, palette, c.kind, &like);
    size_t differ = 0;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        const bool painted =
            (y >= 2 && y < 8 && x >= 10 && x < 40) || (y >= 2 && y < 7 && x >= 50 && x < 55);
        if (!painted &&
            fitted.screen.pixels[y * kScreenWidth + x] != like.pixels[y * kScreenWidth + x])
          ++differ;
      }
    EXPECT_EQ(differ, 0u) << c.name;
    EXPECT_EQ(fitted.approximated, 30 * 6) << c.name;
    EXPECT_EQ(fitted.kept + fitted.exact + fitted.approximated, kScreenSize) << c.name;
    EXPECT_EQ(shown(palette, fitted.screen.pixels[2 * kScreenWidth + 50]), exact) << c.name;
    EXPECT_EQ(fitted.screen.palette, palette) << c.name;
    if (c.kind == PictureKind::kTitle) {
      EXPECT_GT(shadowed, 0) << "the title has no shared colour";
    }
  }
}

// The rules choose among the entries: a label colour painted in the button strip outside the
// buttons takes the nearest other entry (inside a button it stays), and a title never takes
// an entry above 99, even when only those hold the colour.
TEST(ArtFit, TheRulesLimitTheEntriesAPixelMayTake) {
  const IssueScreens drawn = draw_issue_screens(load_issue_font());
  const auto& palette = drawn.main.palette;
  std::vector<uint8_t> rgb = as_rgb(drawn.main, palette);
  const std::array<uint8_t, 3> label = shown(palette, 9);
  paint(&rgb, 60, 180, 4, 4, label);   // between the buttons
  paint(&rgb, 60, 160, 4, 4, label);   // above the strip: any entry
  paint(&rgb, 280, 175, 2, 2, label);  // on the exit button
  ASSERT_FALSE(in_any_button(60, 180));
  const FitResult fitted = fit_picture(rgb, palette, PictureKind::kMain, &drawn.main);
  const uint8_t outside = fitted.screen.pixels[180 * kScreenWidth + 60];
  EXPECT_TRUE(outside < kLabelColourFirst || outside > kLabelColourLast) << int{outside};
  EXPECT_EQ(shown(palette, fitted.screen.pixels[160 * kScreenWidth + 60]), label);
  EXPECT_EQ(fitted.screen.pixels[175 * kScreenWidth + 280], 9);
  Problems problems;
  EXPECT_TRUE(check_main(fitted.screen.pixels.data(), "main.png", &problems));
  for (const Problem& p : problems) ADD_FAILURE() << to_text(p);

  std::array<uint8_t, kPaletteSize> high{};  // 0..99 grey, 100..255 pure red
  for (int e = 0; e < 256; ++e) {
    high[e * 3] = e < 100 ? static_cast<uint8_t>(e * 63 / 99) : 63;
    high[e * 3 + 1] = high[e * 3 + 2] = e < 100 ? high[e * 3] : 0;
  }
  std::vector<uint8_t> red(kScreenSize * 3, 0);
  paint(&red, 0, 0, kScreenWidth, kScreenHeight, {255, 0, 0});
  const FitResult title = fit_picture(red, high, PictureKind::kTitle);
  EXPECT_EQ(title.approximated, kScreenSize);
  EXPECT_TRUE(check_title(title.screen.pixels.data(), "title.png", &problems));
}

TEST(ArtFit, ATitlesOwnPaletteHoldsItsColours) {
  // Few colours: each exactly, in the order they first appear; 8-bit colours that the VGA
  // shows alike count once.
  std::vector<uint8_t> few(kScreenSize * 3, 0);
  paint(&few, 0, 0, 100, 200, {255, 255, 255});
  paint(&few, 100, 0, 100, 200, {130, 0, 0});
  paint(&few, 200, 0, 60, 200, {129, 0, 0});  // 32 on the VGA, as 130 is
  const auto palette = palette_of(few, 100);
  EXPECT_EQ((std::array{palette[0], palette[1], palette[2]}), (std::array<uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ((std::array{palette[3], palette[4], palette[5]}), (std::array<uint8_t, 3>{32, 0, 0}));
  EXPECT_EQ((std::array{palette[6], palette[7], palette[8]}), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(palette[9] + palette[10] + palette[11], 0);
  const FitResult fitted = fit_picture(few, palette, PictureKind::kTitle);
  EXPECT_EQ(fitted.approximated, 0);
  EXPECT_EQ(fitted.screen.pixels[0], 0);
  EXPECT_EQ(fitted.screen.pixels[250], 1);
  EXPECT_EQ(fitted.screen.pixels[310], 2);

  // Many colours (a smooth picture of 64,000): at most 100 entries, each pixel close to its
  // colour, and the same palette on every run.
  std::vector<uint8_t> smooth(kScreenSize * 3);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      uint8_t* px = &smooth[(y * kScreenWidth + x) * 3];
      px[0] = static_cast<uint8_t>(x * 255 / 319);
      px[1] = static_cast<uint8_t>(y * 255 / 199);
      px[2] = static_cast<uint8_t>((x + y) * 255 / 518);
    }
  const auto cut = palette_of(smooth, 100);
  EXPECT_EQ(palette_of(smooth, 100), cut);
  const FitResult many = fit_picture(smooth, cut, PictureKind::kTitle);
  std::set<uint8_t> used(many.screen.pixels.begin(), many.screen.pixels.end());
  EXPECT_GT(used.size(), 90u);
  EXPECT_LE(*used.rbegin(), 99);
  long error = 0;
  for (int i = 0; i < kScreenSize; ++i)
    for (int c = 0; c < 3; ++c)
      error += std::abs(dac_to_8bit(cut[many.screen.pixels[i] * 3 + c]) - smooth[i * 3 + c]);
  // On average within 16 of 255 in each component: a hundred shades of a whole colour cube.
  EXPECT_LT(error / (kScreenSize * 3), 16) << error / (kScreenSize * 3);
}

}  // namespace
}  // namespace zembrot::art
