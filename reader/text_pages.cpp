// The text side of the reader: loading one text from ARTICLES.Z07, counting its pages of 20
// lines, finding a page's first byte, drawing the page with the 6 x 7 font into the off-screen
// raster, showing it in the text window under the frame band, and the page counter.
#include <algorithm>
#include <cstring>

#include "platform/dos/dos_calls.h"
#include "reader/pc.h"
#include "reader/reader.h"

namespace zembrot::reader {
namespace {

constexpr uint8_t kCr = 13, kLf = 10;
constexpr uint32_t kCellWidth = 6, kCellHeight = 7;
constexpr uint32_t kAtlasColumns = 53;
constexpr uint32_t kAtlasRowBytes = kScreenWidth * kCellHeight;  // 2,240
constexpr uint32_t kTextWindowOffset = 18 * kScreenWidth;        // 5,760
constexpr uint32_t kShownRasterBytes = 140 * kScreenWidth;       // 44,800
constexpr uint32_t kFrameBandFirst = 152 * kScreenWidth;         // 48,640
constexpr uint32_t kFrameBandBytes = 12 * kScreenWidth;          // 3,840
constexpr uint8_t kSeekFromStart = 0, kSeekFromCurrent = 1;
constexpr uint8_t kSlash = 47, kDigitZero = 48;
constexpr uint32_t kCounterOffset = 6 * kScreenWidth + 274;  // 2,194
constexpr uint32_t kCounterMax = 99;

bool is_line_end(uint8_t b) {
  return b == kCr || b == kLf;
}
uint8_t partner(uint8_t b) {
  return b == kCr ? kLf : kCr;
}

// The scan rule of the page count and the page search: a CR or LF takes the byte after it
// along, and the two make a line break when that byte is its partner. A CR or LF that is the
// text's last byte has no partner inside the text and is one step. Calls `on_break` with the
// offset after every line break; stops early when it returns true.
template <typename OnBreak>
uint32_t scan_text(const ReaderState& s, OnBreak on_break) {
  const uint8_t* t = s.text_buffer;
  uint32_t length = s.text_length;
  uint32_t i = 0;
  while (i < length) {
    uint8_t b = t[i];
    if (is_line_end(b) && i + 1 < length) {
      bool line_break = t[i + 1] == partner(b);
      i += 2;
      if (line_break && on_break(i)) return i;
    } else {
      ++i;
    }
  }
  return length;
}

void draw_cell(uint8_t* screen, uint32_t at, const uint8_t* atlas, uint8_t code) {
  uint32_t from = (code / kAtlasColumns) * kAtlasRowBytes + (code % kAtlasColumns) * kCellWidth;
  for (uint32_t row = 0; row < kCellHeight; ++row) {
    std::memcpy(screen + at + row * kScreenWidth, atlas + from + row * kScreenWidth, kCellWidth);
  }
}

void draw_number(ReaderState& s, uint32_t at, uint32_t value) {
  // Two cells per number: anything from 100 on reads 99, the most the counter can say, so it
  // never shows a number smaller than the true one.
  value = std::min(value, kCounterMax);
  draw_cell(s.screen, at, s.assets->font_atlas, static_cast<uint8_t>(kDigitZero + value / 10));
  draw_cell(s.screen, at + kCellWidth, s.assets->font_atlas,
            static_cast<uint8_t>(kDigitZero + value % 10));
}

}  // namespace

uint16_t text_size(const ReaderState& s, uint32_t n) {
  if (n >= kSizeTableEntries) return 0;
  return static_cast<uint16_t>(s.size_table[2 * n] | s.size_table[2 * n + 1] << 8);
}

void load_article(ReaderState& s, uint16_t n) {
  Machine& m = *s.machine;
  s.current_article = n;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < n; ++i) offset += text_size(s, i);
  s.article_offset = offset;
  s.text_length = text_size(s, n);
  // The seeks and the read are taken as they come: a text past the end of the file leaves the
  // buffer as it was, and the pages are made from what the buffer holds.
  dos::seek(m, s.library_handle, kSeekFromStart, static_cast<int32_t>(s.articles_base));
  dos::seek(m, s.library_handle, kSeekFromCurrent, static_cast<int32_t>(s.article_offset));
  dos::read(m, s.library_handle, s.text_buffer_segment, 0, s.text_length);
  count_pages(s);
}

void count_pages(ReaderState& s) {
  uint32_t breaks = 0;
  scan_text(s, [&](uint32_t) {
    ++breaks;
    return false;
  });
  s.page_count = static_cast<uint16_t>(breaks / kLinesPerPage + (breaks % kLinesPerPage ? 1 : 0));
}

void find_page_start(ReaderState& s) {
  uint32_t page = s.view_mode == kViewArticle ? s.article_page : s.contents_page;
  if (page == 0) {
    s.page_start = 0;
    return;
  }
  uint32_t wanted = page * kLinesPerPage;
  uint32_t breaks = 0;
  s.page_start = static_cast<uint16_t>(scan_text(s, [&](uint32_t) { return ++breaks == wanted; }));
}

void render_page(ReaderState& s) {
  clear_raster(s);
  s.text_column = 0;
  s.text_row = 0;
  const uint8_t* t = s.text_buffer;
  uint32_t at = s.page_start;
  uint32_t remaining = s.text_length > s.page_start ? s.text_length - s.page_start : 0;
  if (remaining == 0) {
    s.end_of_text = 1;
  } else {
    for (;;) {
      uint8_t b = t[at];
      // The pair rule: a CR or LF breaks the line only with its partner right behind it, inside
      // the text; otherwise it is drawn as its own glyph and the next byte is looked at anew.
      if (is_line_end(b) && remaining >= 2 && t[at + 1] == partner(b)) {
        at += 2;
        remaining -= 2;
        s.text_column = 0;
        ++s.text_row;
      } else {
        draw_glyph(s, b);
        ++s.text_column;
        ++at;
        --remaining;
      }
      if (remaining == 0) {
        s.end_of_text = 1;
        break;
      }
      if (s.text_row == kLinesPerPage) {
        s.end_of_text = 0;
        break;
      }
    }
  }
  restore_cursor_background(s);
  show_raster(s);
  overlay_frame(s);
  save_cursor_background(s, s.cursor_x, s.cursor_y);
  draw_cursor(s);
  draw_page_counter(s);
}

void clear_raster(ReaderState& s) {
  s.text_raster.fill(0);
}

void draw_glyph(ReaderState& s, uint8_t code) {
  // The raster is one linear run of bytes: a column past 52 spills into the pixel rows below.
  // Pixels that would land past its last byte are dropped.
  uint32_t from = (code / kAtlasColumns) * kAtlasRowBytes + (code % kAtlasColumns) * kCellWidth;
  uint32_t to = uint32_t{s.text_row} * kAtlasRowBytes + uint32_t{s.text_column} * kCellWidth;
  for (uint32_t row = 0; row < kCellHeight; ++row, from += kScreenWidth, to += kScreenWidth) {
    if (to >= kRasterBytes) break;
    uint32_t n = std::min(kCellWidth, kRasterBytes - to);
    std::memcpy(s.text_raster.data() + to, s.assets->font_atlas + from, n);
  }
}

void show_raster(ReaderState& s) {
  std::memcpy(s.screen + kTextWindowOffset, s.text_raster.data(), kShownRasterBytes);
}

void overlay_frame(ReaderState& s) {
  for (uint32_t o = kFrameBandFirst; o < kFrameBandFirst + kFrameBandBytes; ++o) {
    if (s.main_picture[o] != 0) s.screen[o] = s.main_picture[o];
  }
}

void draw_page_counter(ReaderState& s) {
  uint32_t shown = s.view_mode == kViewArticle ? s.article_page : s.contents_page;
  draw_number(s, kCounterOffset, shown + 1);
  draw_cell(s.screen, kCounterOffset + 2 * kCellWidth, s.assets->font_atlas, kSlash);
  draw_number(s, kCounterOffset + 3 * kCellWidth, s.page_count);
}

}  // namespace zembrot::reader
