// Tests of the navigation: the click classification by row, label colour and column, the
// contents line under the pointer, and the table of states, events and next states on a small
// library of five texts; then the main loop's order of moves, clicks and keys.
#include <gtest/gtest.h>

#include <cstring>

#include "reader/pc.h"
#include "reader/tests/fake_pc.h"
#include "tests/support/test_names.h"

namespace zembrot::reader {
namespace {

using testing::lines_text;
using testing::MouseStep;
using testing::Rig;

struct Point {
  uint16_t x, y;
};
// A label pixel of each button on the test picture, in button order.
constexpr Point kLabel[6] = {{280, 175}, {230, 176}, {180, 178}, {110, 178}, {75, 178}, {20, 175}};
constexpr uint8_t kLabelColour = 10;
constexpr Point kBackgroundInNextPage = {106, 176};  // inside the rectangle, not on the label
constexpr Point kLabelColourInLowerFrame = {110, 160};

void paint_test_picture(ReaderState& s) {
  std::memset(s.main_picture, 3, kPictureBytes);
  for (Point p : kLabel) s.main_picture[p.y * 320 + p.x] = kLabelColour;
  s.main_picture[kLabelColourInLowerFrame.y * 320 + kLabelColourInLowerFrame.x] = kLabelColour;
}

std::vector<uint8_t> u16(uint16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// Five texts: the contents of 45 lines (3 pages), article 1 of 25 lines (2 pages), articles 2
// and 3 of 5 lines, article 4 of 41 lines (3 pages).
std::vector<uint8_t> five_text_library() {
  std::vector<std::vector<uint8_t>> texts = {lines_text(45), lines_text(25), lines_text(5),
                                             lines_text(5), lines_text(41)};
  std::vector<uint8_t> datas = u16(5), articles;
  for (auto& t : texts) {
    auto n = u16(static_cast<uint16_t>(t.size()));
    datas.insert(datas.end(), n.begin(), n.end());
    articles.insert(articles.end(), t.begin(), t.end());
  }
  return testing::build_library({{"DATAS.Z07", datas}, {"ARTICLES.Z07", articles}});
}

class ReaderNavigationBase : public ::testing::Test {
 protected:
  Rig rig;
  ReaderState& s = *rig.s;
  void SetUp() override {
    rig.set_library_file(five_text_library());
    open_library(s, image::kLibraryName);
    read_article_tables(s);
    paint_test_picture(s);
    std::memcpy(s.screen, s.main_picture, kPictureBytes);
  }
};

struct View {
  uint8_t view_mode;
  uint16_t article, contents_page, article_page;
  bool operator==(const View&) const = default;
};
std::ostream& operator<<(std::ostream& o, const View& v) {
  if (v.view_mode == kViewContents) return o << "Contents(" << v.contents_page << ")";
  return o << "Article(" << v.article << ", " << v.article_page << ") from contents page "
           << v.contents_page;
}
View contents(uint16_t k) {
  return {kViewContents, 0, k, 0};
}
View article(uint16_t n, uint16_t p, uint16_t k = 0) {
  return {kViewArticle, n, k, p};
}

struct Event {
  const char* name;
  uint16_t buttons;
  Point at;
};
Event button(int k) {
  static const char* const kNames[kButtonCount] = {"exit",      "next article", "prev article",
                                                   "next page", "prev page",    "contents"};
  return {kNames[k], pc::kMouseLeft, kLabel[k]};
}
Event text_row(int r) {
  static const char* const kNames[] = {"text row 0", "text row 1", "text row 2", "text row 3",
                                       "text row 4"};
  return {kNames[r], pc::kMouseLeft, {100, static_cast<uint16_t>(21 + 7 * r)}};
}
std::string view_name(const View& v) {
  if (v.view_mode == kViewContents) return "contents " + std::to_string(v.contents_page);
  return "article " + std::to_string(v.article) + " page " + std::to_string(v.article_page) +
         (v.contents_page != 0 ? " from contents " + std::to_string(v.contents_page) : "");
}

struct NavCase {
  View from;
  Event event;
  View to;
};

void PrintTo(const NavCase& c, std::ostream* o) {
  *o << c.from << " + " << c.event.name;
}

class ReaderNavigation : public ReaderNavigationBase,
                         public ::testing::WithParamInterface<NavCase> {
 protected:
  void enter(const View& v) {
    s.contents_page = v.contents_page;
    load_article(s, 0);
    find_page_start(s);
    render_page(s);
    if (v.view_mode == kViewArticle) {
      load_article(s, v.article);
      open_article_view(s);
      s.article_page = v.article_page;
      find_page_start(s);
      render_page(s);
    }
  }
  // In contents mode the article page is left as it was and means nothing.
  View now() const {
    return {s.view_mode, s.current_article, s.contents_page,
            s.view_mode == kViewArticle ? s.article_page : uint16_t{0}};
  }
};

TEST_P(ReaderNavigation, EventLeadsToTheNextState) {
  const NavCase& c = GetParam();
  enter(c.from);
  s.cursor_x = c.event.at.x;
  s.cursor_y = c.event.at.y;
  // The user lets go at once at the same spot.
  rig.pc->mouse.push_back({0, c.event.at.x, c.event.at.y});
  handle_click(s, c.event.buttons);
  View to = c.to;
  if (to.view_mode == kViewContents) to.article = 0;
  EXPECT_EQ(now(), to);
  // The page on screen is the state's page.
  uint16_t page = to.view_mode == kViewArticle ? to.article_page : to.contents_page;
  uint16_t wanted_start = s.page_start;
  find_page_start(s);
  EXPECT_EQ(s.page_start, wanted_start);
  EXPECT_EQ(s.screen[2194], '0' + (page + 1) / 10);
  EXPECT_EQ(s.screen[2200], '0' + (page + 1) % 10);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderNavigation,
    ::testing::Values(
        // Contents lines open the article they stand for, while it exists.
        NavCase{contents(0), text_row(0), article(1, 0)},
        NavCase{contents(0), text_row(3), article(4, 0)},
        NavCase{contents(0), text_row(4), contents(0)},
        NavCase{contents(1), text_row(0), contents(1)},
        // Pages of the contents, with their guards.
        NavCase{contents(0), button(kButtonNextPage), contents(1)},
        NavCase{contents(2), button(kButtonNextPage), contents(2)},
        NavCase{contents(2), button(kButtonPrevPage), contents(1)},
        NavCase{contents(0), button(kButtonPrevPage), contents(0)},
        // In contents mode the article and contents buttons only animate.
        NavCase{contents(1), button(kButtonNextArticle), contents(1)},
        NavCase{contents(1), button(kButtonPrevArticle), contents(1)},
        NavCase{contents(1), button(kButtonContents), contents(1)},
        NavCase{contents(1), Event{"right in the top frame", pc::kMouseRight, {100, 5}},
                contents(1)},
        // Article mode.
        NavCase{article(1, 0), text_row(2), article(1, 0)},
        NavCase{article(1, 0), button(kButtonNextPage), article(1, 1)},
        NavCase{article(1, 1), button(kButtonNextPage), article(1, 1)},
        NavCase{article(1, 1), button(kButtonPrevPage), article(1, 0)},
        NavCase{article(1, 0), button(kButtonPrevPage), article(1, 0)},
        NavCase{article(1, 1), button(kButtonNextArticle), article(2, 0)},
        NavCase{article(4, 2), button(kButtonNextArticle), article(4, 2)},
        NavCase{article(1, 0), button(kButtonPrevArticle), article(1, 0)},
        NavCase{article(3, 0), button(kButtonPrevArticle), article(2, 0)},
        NavCase{article(4, 1, 1), button(kButtonContents), contents(1)},
        NavCase{article(2, 0, 2), Event{"right in the text", pc::kMouseRight, {100, 50}},
                contents(2)},
        // Middle, and left with right, are left clicks.
        NavCase{article(1, 0), Event{"middle", pc::kMouseMiddle, kLabel[kButtonNextPage]},
                article(1, 1)},
        NavCase{article(1, 0), Event{"left+right", 3, kLabel[kButtonNextPage]}, article(1, 1)},
        // Clicks on nothing.
        NavCase{contents(0), Event{"background in a button", 1, kBackgroundInNextPage},
                contents(0)},
        NavCase{contents(0), Event{"label colour in the lower frame", 1, kLabelColourInLowerFrame},
                contents(0)},
        NavCase{contents(0), Event{"top frame", 1, {100, 10}}, contents(0)}),
    ([](const ::testing::TestParamInfo<NavCase>& c) {
      const NavCase& n = c.param;
      return ::zembrot::test_support::case_name(view_name(n.from) + " " + n.event.name + " to " +
                                                view_name(n.to));
    }));

class ReaderClassify : public ReaderNavigationBase {};

TEST_F(ReaderClassify, RowsColoursAndBands) {
  struct Case {
    uint16_t buttons, x, y;
    ClickKind kind;
    int button;
  };
  const Case cases[] = {
      {2, 0, 0, ClickKind::kButton, kButtonContents},  // the right button anywhere
      {2, 300, 190, ClickKind::kButton, kButtonContents},
      {1, 5, 17, ClickKind::kNothing, 0},
      {1, 5, 18, ClickKind::kTextWindow, 0},
      {1, 319, 157, ClickKind::kTextWindow, 0},
      {1, 110, 160, ClickKind::kNothing, 0},  // label colour above the strip
      {1, 106, 176, ClickKind::kNothing, 0},  // background in a rectangle
      {1, 280, 175, ClickKind::kButton, kButtonExit},
      {1, 230, 176, ClickKind::kButton, kButtonNextArticle},
      {1, 180, 178, ClickKind::kButton, kButtonPrevArticle},
      {1, 110, 178, ClickKind::kButton, kButtonNextPage},
      {1, 75, 178, ClickKind::kButton, kButtonPrevPage},
      {1, 20, 175, ClickKind::kButton, kButtonContents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.buttons << " at " << c.x << "," << c.y);
    s.cursor_x = c.x;
    s.cursor_y = c.y;
    Click k = classify_click(s, c.buttons);
    EXPECT_EQ(k.kind, c.kind);
    if (c.kind == ClickKind::kButton) {
      EXPECT_EQ(k.button, c.button);
    }
  }
  // Band edges: each band starts one column past the previous one's last column.
  for (auto [x, b] : std::initializer_list<std::pair<uint16_t, int>>{{274, kButtonExit},
                                                                     {273, kButtonNextArticle},
                                                                     {220, kButtonNextArticle},
                                                                     {219, kButtonPrevArticle},
                                                                     {171, kButtonPrevArticle},
                                                                     {170, kButtonNextPage},
                                                                     {104, kButtonNextPage},
                                                                     {103, kButtonPrevPage},
                                                                     {67, kButtonPrevPage},
                                                                     {66, kButtonContents},
                                                                     {0, kButtonContents}}) {
    s.main_picture[180 * 320 + x] = 20;
    s.cursor_x = x;
    s.cursor_y = 180;
    EXPECT_EQ(classify_click(s, 1).button, b) << x;
  }
}

TEST_F(ReaderClassify, ContentsLineCountsOnlyExistingArticles) {
  s.cursor_x = 300;
  for (auto [page, y, want] : std::initializer_list<std::tuple<uint16_t, uint16_t, uint16_t>>{
           {0, 18, 1}, {0, 24, 1}, {0, 25, 2}, {0, 45, 4}, {0, 46, 0}, {0, 157, 0}, {1, 18, 0}}) {
    s.contents_page = page;
    s.cursor_y = y;
    EXPECT_EQ(hit_contents_line(s), want) << page << "," << y;
  }
  // No texts at all: nothing opens (the count less one does not wrap around).
  s.article_count = 0;
  s.contents_page = 0;
  s.cursor_y = 18;
  EXPECT_EQ(hit_contents_line(s), 0);
}

// What the reader tells a host of its screen must agree with its own click test: a label
// colour anywhere in a button's face presses that button (and one just outside the colours does
// not), and every row of the text window is a line of it, from its first pixel row to its last;
// the text it says it shows is the one it loads.
TEST_F(ReaderClassify, HostScreenAgreesWithTheClickTest) {
  const ProgramScreen screen = host_screen(*rig.art);
  const std::pair<PageButton, int> buttons[] = {{PageButton::kPrevPage, kButtonPrevPage},
                                                {PageButton::kNextPage, kButtonNextPage},
                                                {PageButton::kPrevArticle, kButtonPrevArticle},
                                                {PageButton::kNextArticle, kButtonNextArticle},
                                                {PageButton::kIndex, kButtonContents},
                                                {PageButton::kExit, kButtonExit}};
  for (auto [b, k] : buttons) {
    const ScreenRect& face = screen.buttons[static_cast<size_t>(b)];
    ASSERT_FALSE(face.empty()) << k;
    const int corners[4][2] = {{face.x, face.y},
                               {face.x + face.width - 1, face.y},
                               {face.x, face.y + face.height - 1},
                               {face.x + face.width - 1, face.y + face.height - 1}};
    for (auto [x, y] : corners) {
      SCOPED_TRACE(::testing::Message() << "button " << k << " at " << x << "," << y);
      s.cursor_x = static_cast<uint16_t>(x);
      s.cursor_y = static_cast<uint16_t>(y);
      for (uint8_t c : {screen.label_first, screen.label_last}) {
        s.main_picture[y * 320 + x] = c;
        Click click = classify_click(s, pc::kMouseLeft);
        EXPECT_EQ(click.kind, ClickKind::kButton);
        EXPECT_EQ(click.button, k);
      }
      s.main_picture[y * 320 + x] = static_cast<uint8_t>(screen.label_last + 1);
      EXPECT_EQ(classify_click(s, pc::kMouseLeft).kind, ClickKind::kNothing);
    }
  }
  // The shown text is the text buffer, and the pointer the reader's own.
  EXPECT_EQ(rig.m().memory() + Machine::linear(rig.hosted.start.psp, 0) + screen.shown_text_offset,
            s.text_buffer);
  EXPECT_EQ(screen.pointer_width, kCursorWidth);
  EXPECT_EQ(screen.pointer_height, kCursorHeight);
  const ScreenRect& window = screen.text_window;
  ASSERT_GT(screen.row_height, 0);
  EXPECT_EQ(window.height / screen.row_height, static_cast<int>(kLinesPerPage));
  for (int y : {window.y - 1, window.y + window.height}) {
    s.cursor_y = static_cast<uint16_t>(y);
    EXPECT_NE(classify_click(s, pc::kMouseLeft).kind, ClickKind::kTextWindow) << y;
  }
  s.contents_page = 0;
  for (int row = 0; row < 4; ++row) {
    for (int dy : {0, screen.row_height - 1}) {
      s.cursor_x = static_cast<uint16_t>(window.x + window.width - 1);
      s.cursor_y = static_cast<uint16_t>(window.y + row * screen.row_height + dy);
      EXPECT_EQ(classify_click(s, pc::kMouseLeft).kind, ClickKind::kTextWindow) << row;
      EXPECT_EQ(hit_contents_line(s), row + 1) << row;
    }
  }
}

class ReaderMainLoop : public ReaderNavigationBase {
 protected:
  testing::Outcome run(std::vector<MouseStep> steps, std::vector<testing::KeyStep> keys) {
    load_article(s, 0);
    init_mouse(s);
    save_cursor_background(s, 0, 0);
    render_page(s);
    rig.pc->mouse.assign(steps.begin(), steps.end());
    rig.pc->keys.assign(keys.begin(), keys.end());
    return testing::run_catching([&] { main_loop(s); });
  }
};

TEST_F(ReaderMainLoop, HeldLeftButtonOverALineOpensTheArticleOnce) {
  // Held over contents line 0, then moved to line 1 (article 2) while still held: the polls
  // after the first click find article mode and open nothing more. A key then quits.
  auto o =
      run({{0, 100, 20}, {1, 100, 20}, {1, 100, 20}, {1, 100, 27}, {1, 100, 27}}, {{0, 'q', 6}});
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(s.view_mode, kViewArticle);
  EXPECT_EQ(s.current_article, 1);
  EXPECT_EQ(s.page_count, 2);
}

TEST_F(ReaderMainLoop, MovingPointerHandlesNeitherClicksNorKeys) {
  // Moving with the button down over the next-page label and a key waiting: nothing happens
  // until the pointer rests; the first still poll turns the page, then takes the key.
  Point p = kLabel[kButtonNextPage];
  auto o =
      run({{1, 10, 10}, {1, 50, 100}, {1, p.x, p.y}, {1, p.x, p.y}, {0, p.x, p.y}}, {{0, 'k'}});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(s.contents_page, 1);
  // Six polls before the key: three moves, the click, and two in the wait for release (the
  // first puts the cursor back on the pointer after the button image hid it).
  EXPECT_EQ(rig.pc->mouse_polls, 6);
  EXPECT_EQ(o.console, " test banner\r\n");
}

TEST_F(ReaderMainLoop, ExitButtonQuitsAfterTheReleasedImage) {
  Point p = kLabel[kButtonExit];
  auto o = run({{0, p.x, p.y}, {1, p.x, p.y}, {1, p.x, p.y}, {0, p.x, p.y}}, {});
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.console, " test banner\r\n");
  EXPECT_EQ(rig.pc->video_modes.back(), 3);
}

}  // namespace
}  // namespace zembrot::reader
