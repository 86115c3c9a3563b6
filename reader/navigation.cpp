// The main screen's polling loop and everything the user can do there: opening an article from
// the contents, turning pages, stepping between articles, going back to the contents with the
// contents button or the right mouse button, and quitting with the exit button or any key.
#include "reader/pc.h"
#include "reader/reader.h"

namespace zembrot::reader {
namespace {

constexpr uint16_t kButtonStripFirstRow = 170;

// The button strip's bands by column, right to left: each holds one button's label.
int button_band(uint16_t x) {
  if (x > 273) return kButtonExit;
  if (x > 219) return kButtonNextArticle;
  if (x > 170) return kButtonPrevArticle;
  if (x > 103) return kButtonNextPage;
  if (x > 66) return kButtonPrevPage;
  return kButtonContents;
}

uint16_t& shown_page(ReaderState& s) {
  return s.view_mode == kViewArticle ? s.article_page : s.contents_page;
}

void turn_to_page(ReaderState& s, uint16_t page) {
  shown_page(s) = page;
  find_page_start(s);
  render_page(s);
}

// The step a button takes while it is held down, when its condition holds.
void button_step(ReaderState& s, int k) {
  bool article = s.view_mode == kViewArticle;
  switch (k) {
    case kButtonNextArticle:
      if (article && s.current_article + 1 < s.article_count) {
        load_article(s, static_cast<uint16_t>(s.current_article + 1));
        open_article_view(s);
      }
      break;
    case kButtonPrevArticle:
      // Article 1 has no predecessor here: stepping back never leads to the contents.
      if (article && s.current_article != 1) {
        load_article(s, static_cast<uint16_t>(s.current_article - 1));
        open_article_view(s);
      }
      break;
    case kButtonNextPage:
      if (s.end_of_text == 0) turn_to_page(s, static_cast<uint16_t>(shown_page(s) + 1));
      break;
    case kButtonPrevPage:
      if (shown_page(s) > 0) turn_to_page(s, static_cast<uint16_t>(shown_page(s) - 1));
      break;
    case kButtonContents:
      if (article) {
        s.view_mode = kViewContents;
        load_article(s, 0);
        find_page_start(s);  // the contents page the article was opened from
        render_page(s);
      }
      break;
    default:
      break;
  }
}

void press_button(ReaderState& s, int k) {
  show_pressed_button(s, k);
  if (k != kButtonExit) button_step(s, k);
  wait_for_release(s);
  show_normal_button(s, k);
  if (k == kButtonExit) exit_sequence(s);
}

}  // namespace

Click classify_click(const ReaderState& s, uint16_t buttons) {
  uint16_t x = s.cursor_x, y = s.cursor_y;
  if (buttons == pc::kMouseRight) return {ClickKind::kButton, kButtonContents};
  if (y < kTextWindowFirstRow) return {ClickKind::kNothing, 0};
  if (y < kLowerFrameFirstRow) return {ClickKind::kTextWindow, 0};
  // A button is hit only on its label: the colour of the released picture under the pointer,
  // then the column chooses the button. Kept on purpose (docs/faithful.md).
  uint32_t at = uint32_t{y} * kScreenWidth + x;
  uint8_t colour = at < kPictureBytes ? s.main_picture[at] : 0;
  if (colour < kLabelColourFirst || colour > kLabelColourLast) return {ClickKind::kNothing, 0};
  if (y < kButtonStripFirstRow) return {ClickKind::kNothing, 0};
  return {ClickKind::kButton, button_band(x)};
}

void handle_click(ReaderState& s, uint16_t buttons) {
  Click click = classify_click(s, buttons);
  switch (click.kind) {
    case ClickKind::kNothing:
      break;
    case ClickKind::kTextWindow:
      if (s.view_mode == kViewContents) {
        uint16_t i = hit_contents_line(s);
        if (i != 0) {
          load_article(s, i);
          open_article_view(s);
        }
      }
      break;
    case ClickKind::kButton:
      press_button(s, click.button);
      break;
  }
}

// The row alone chooses the line, whatever the column, and a row below the contents' end opens the
// article of that number when there is one: kept on purpose (docs/faithful.md).
uint16_t hit_contents_line(const ReaderState& s) {
  uint32_t row = (uint32_t{s.cursor_y} - kTextWindowFirstRow) / kTextRowHeight;
  uint32_t i = uint32_t{s.contents_page} * kLinesPerPage + row + 1;
  // Only lines that stand for an existing article open one; with no texts at all, none does.
  return i < s.article_count ? static_cast<uint16_t>(i) : uint16_t{0};
}

void open_article_view(ReaderState& s) {
  s.article_page = 0;
  s.view_mode = kViewArticle;
  s.page_start = 0;
  render_page(s);
}

ProgramScreen host_screen(const assets::ReaderAssets& assets) {
  ProgramScreen screen;
  auto face = [&](int k) {
    const assets::ButtonEntry& b = assets.button_table[k];
    return ScreenRect{static_cast<int16_t>(b.offset % kScreenWidth),
                      static_cast<int16_t>(b.offset / kScreenWidth), static_cast<int16_t>(b.width),
                      static_cast<int16_t>(b.height)};
  };
  auto at = [&](PageButton b) -> ScreenRect& { return screen.buttons[static_cast<size_t>(b)]; };
  at(PageButton::kPrevPage) = face(kButtonPrevPage);
  at(PageButton::kNextPage) = face(kButtonNextPage);
  at(PageButton::kPrevArticle) = face(kButtonPrevArticle);
  at(PageButton::kNextArticle) = face(kButtonNextArticle);
  at(PageButton::kIndex) = face(kButtonContents);
  at(PageButton::kExit) = face(kButtonExit);
  screen.label_first = kLabelColourFirst;
  screen.label_last = kLabelColourLast;
  screen.text_window = {0, static_cast<int16_t>(kTextWindowFirstRow),
                        static_cast<int16_t>(kScreenWidth),
                        static_cast<int16_t>(kLowerFrameFirstRow - kTextWindowFirstRow)};
  screen.row_height = static_cast<int16_t>(kTextRowHeight);
  screen.pointer_width = kCursorWidth;
  screen.pointer_height = kCursorHeight;
  // The loaded text's buffer, which holds the contents from the start of the main loop.
  screen.shown_text_offset = (uint32_t{image::kPspParagraphs} + image::kTextBuffer) * 16;
  return screen;
}

void main_loop(ReaderState& s) {
  Machine& m = *s.machine;
  for (;;) {
    pc::MouseState ms = pc::mouse_state(m);
    if (ms.x != s.cursor_x || ms.y != s.cursor_y) {
      move_cursor(s, ms.x, ms.y);
      continue;
    }
    if (ms.buttons != 0) handle_click(s, ms.buttons);
    if (pc::key_available(m)) {
      pc::read_key(m);
      exit_sequence(s);
    }
  }
}

}  // namespace zembrot::reader
