// The drawn screens against the picture rules, and the rules' refusals of broken pictures.
#include "screens.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "issue_font.h"

namespace zembrot::art {
namespace {

IssueScreens screens() {
  return draw_issue_screens(load_issue_font());
}

bool in_any_button(int x, int y) {
  for (const ButtonRect& r : kButtons)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

TEST(ArtScreens, DrawnScreensKeepTheRules) {
  const IssueScreens drawn = screens();
  Problems problems;
  EXPECT_TRUE(check_title(drawn.title.pixels.data(), "title.png", &problems));
  EXPECT_TRUE(check_main(drawn.main.pixels.data(), "main.png", &problems));
  EXPECT_TRUE(check_pressed(drawn.pressed.pixels.data(), "pressed.png", &problems));
  for (const Problem& p : problems) ADD_FAILURE() << to_text(p);
}

TEST(ArtScreens, MainScreenLayout) {
  const IssueScreens drawn = screens();
  const auto& px = drawn.main.pixels;
  // The page counter's window and the text window are colour 0.
  for (int y = kCounterY; y < kCounterY + kCounterHeight; ++y)
    for (int x = kCounterX; x < kCounterX + kCounterWidth; ++x) ASSERT_EQ(px[y * 320 + x], 0);
  for (int y = kTextFirstRow; y <= kTextLastRow; ++y)
    for (int x = 0; x < kTextWidth; ++x) ASSERT_EQ(px[y * 320 + x], 0) << x << "," << y;
  // The frame band's lower rows are drawn (the bottom frame is put back over every page).
  EXPECT_NE(px[160 * 320 + 100], 0);
}

TEST(ArtScreens, PressedDiffersOnlyInsideButtonsAndTheTopFrame) {
  const IssueScreens drawn = screens();
  const auto& main = drawn.main.pixels;
  const auto& pressed = drawn.pressed.pixels;
  for (size_t k = 0; k < kButtons.size(); ++k) {
    const ButtonRect& r = kButtons[k];
    int changed = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x)
        changed += main[y * 320 + x] != pressed[y * 320 + x];
    EXPECT_GT(changed, 20) << "button " << k << " does not look pressed";
  }
  for (int y = kTopFrameLastRow + 1; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (!in_any_button(x, y)) {
        ASSERT_EQ(main[y * 320 + x], pressed[y * 320 + x]) << x << "," << y;
      }
}

TEST(ArtScreens, MainPaletteHoldsCursorGlyphAndLabelColours) {
  const IssueScreens drawn = screens();
  const auto& pal = drawn.main.palette;
  auto brightness = [&](int i) { return pal[3 * i] + pal[3 * i + 1] + pal[3 * i + 2]; };
  // Cursor greens, lightest at the tip (101), each darker than the last.
  for (int i = kCursorColourFirst; i < kCursorColourLast; ++i)
    EXPECT_GT(brightness(i), brightness(i + 1));
  for (int i = kCursorColourFirst; i <= kCursorColourLast; ++i)
    EXPECT_GT(pal[3 * i + 1], pal[3 * i]);
  // Glyph shades rise from 32 to 44 and all stand out from the background 0.
  for (int i = kGlyphColourFirst; i < kGlyphColourLast; ++i)
    EXPECT_LT(brightness(i), brightness(i + 1));
  EXPECT_GT(brightness(kGlyphColourFirst), brightness(0) + 40);
  EXPECT_LT(brightness(0), 12);
  for (int i = 0; i < 768; ++i) EXPECT_LE(pal[i], 63);
}

TEST(ArtScreens, DrawingIsReproducible) {
  std::ifstream in(ZEMBROT_FONT_TXT);
  std::stringstream text;
  text << in.rdbuf();
  Shapes shapes;
  Problems problems;
  ASSERT_TRUE(parse_font(text.str(), "font.txt", &shapes, &problems));
  const IssueScreens first = draw_issue_screens(shapes);
  const IssueScreens again = draw_issue_screens(shapes);
  EXPECT_EQ(again.title.pixels, first.title.pixels);
  EXPECT_EQ(again.title.palette, first.title.palette);
  EXPECT_EQ(again.main.pixels, first.main.pixels);
  EXPECT_EQ(again.pressed.pixels, first.pressed.pixels);
}

struct BadPixel {
  const char* name;
  int x, y;
  uint8_t colour;
  const char* expected;
};

class ArtMainRefuses : public ::testing::TestWithParam<BadPixel> {};

TEST_P(ArtMainRefuses, BrokenMainPicture) {
  std::vector<uint8_t> px = screens().main.pixels;
  const BadPixel& c = GetParam();
  px[c.y * 320 + c.x] = c.colour;
  Problems problems;
  EXPECT_FALSE(check_main(px.data(), "main.png", &problems));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].where, "pixel (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
  EXPECT_NE(problems[0].rule.find(c.expected), std::string::npos) << problems[0].rule;
}

INSTANTIATE_TEST_SUITE_P(
    Art, ArtMainRefuses,
    ::testing::Values(
        // Between the contents button and the previous-page arrow, in the strip's first row.
        BadPixel{"LabelColourBetweenButtons", 50, 170, 7, "label colours 7..20"},
        // The strip's last row that the click test reads, outside every rectangle.
        BadPixel{"LabelColourInRow192", 150, 192, 20, "label colours 7..20"},
        // Just right of the exit button's rectangle.
        BadPixel{"LabelColourRightOfExit", 309, 175, 12, "label colours 7..20"},
        BadPixel{"FrameOverText", 100, 155, 50, "rows 152..157"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ArtScreens, LabelColoursOutsideTheStripAreAllowed) {
  std::vector<uint8_t> px = screens().main.pixels;
  px[165 * 320 + 50] = 7;  // bottom frame, above the strip: a click there does nothing
  px[195 * 320 + 50] = 7;  // below row 192, which no click reaches
  Problems problems;
  EXPECT_TRUE(check_main(px.data(), "main.png", &problems));
}

TEST(ArtScreens, ButtonWithoutLabelIsRefused) {
  std::vector<uint8_t> px = screens().main.pixels;
  const ButtonRect& r = kButtons[kButtonPrev];
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) px[y * 320 + x] = 50;
  Problems problems;
  EXPECT_FALSE(check_main(px.data(), "main.png", &problems));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].rule.find("previous article button"), std::string::npos);
}

TEST(ArtScreens, TitleColourAbove99IsRefusedWithCount) {
  std::vector<uint8_t> px = screens().title.pixels;
  px[10 * 320 + 20] = 100;
  px[150 * 320 + 300] = 255;
  Problems problems;
  EXPECT_FALSE(check_title(px.data(), "title.png", &problems));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(to_text(problems[0]),
            "title.png:pixel (20, 10): colour 100: the title may use colours 0..99 only (the "
            "fades set no others) (2 pixels in all)");
}

}  // namespace
}  // namespace zembrot::art
