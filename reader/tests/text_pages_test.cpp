// Tests of the text pages: the page count and page search by the scan rule, the renderer's pair
// rule, end of text, the counter, a line longer than the window, glyphs past the raster, and
// loading texts from the library, sizes past the entry or the table included.
#include <gtest/gtest.h>

#include <cstring>

#include "reader/tests/fake_pc.h"

namespace zembrot::reader {
namespace {

using testing::lines_text;
using testing::load_text;
using testing::Rig;

std::vector<uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

std::vector<uint8_t> repeat(const std::string& piece, int times) {
  std::string t;
  for (int i = 0; i < times; ++i) t += piece;
  return bytes(t);
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The five counter cells as characters, read from the top-left pixel of each (every test font
// cell is filled with its own code).
std::string counter(const ReaderState& s) {
  std::string c;
  for (int i = 0; i < 5; ++i) c.push_back(static_cast<char>(s.screen[2194 + 6 * i]));
  return c;
}

// What glyph lies at text row r, column m of the raster (its top-left pixel).
uint8_t glyph_at(const ReaderState& s, int r, int m) {
  return s.text_raster[r * 2240 + m * 6];
}

struct PageExpect {
  uint16_t page;
  int start;  // -1: not checked
  uint8_t end_of_text;
  const char* counter;
};

struct TextCase {
  const char* name;
  std::vector<uint8_t> text;
  uint16_t page_count;
  std::vector<PageExpect> pages;
};

class ReaderTextPages : public ::testing::TestWithParam<TextCase> {
 protected:
  Rig rig;
  ReaderState& s = *rig.s;
};

TEST_P(ReaderTextPages, CountSearchAndRender) {
  const TextCase& c = GetParam();
  load_text(s, c.text);
  EXPECT_EQ(s.page_count, c.page_count);
  for (const PageExpect& p : c.pages) {
    SCOPED_TRACE(p.page);
    s.view_mode = kViewArticle;
    s.article_page = p.page;
    find_page_start(s);
    if (p.start >= 0) {
      EXPECT_EQ(s.page_start, p.start);
    }
    render_page(s);
    EXPECT_EQ(s.end_of_text, p.end_of_text);
    EXPECT_EQ(counter(s), p.counter);
  }
}

const std::vector<uint8_t> k20 = lines_text(20), k21 = lines_text(21);

INSTANTIATE_TEST_SUITE_P(
    EdgeTexts, ReaderTextPages,
    ::testing::Values(
        TextCase{"twenty_lines", k20, 1, {{0, 0, 1, "01/01"}}},
        TextCase{"twenty_one_lines",
                 k21,
                 2,
                 {{0, 0, 0, "01/02"}, {1, static_cast<int>(k20.size()), 1, "02/02"}}},
        TextCase{"121_breaks_last_line_empty",
                 concat(lines_text(120), bytes("\r\n")),
                 7,
                 {{6, static_cast<int>(lines_text(120).size()), 1, "07/07"}}},
        TextCase{"41_lines_no_last_break",
                 lines_text(41, false),
                 2,
                 {{0, 0, 0, "01/02"},
                  {1, static_cast<int>(lines_text(20).size()), 0, "02/02"},
                  {2, static_cast<int>(lines_text(40).size()), 1, "03/02"}}},
        TextCase{"size_0", {}, 0, {{0, 0, 1, "01/00"}, {1, 0, 1, "02/00"}}},
        // Page 99 of a 99-page text; from 100 on each number reads 99.
        TextCase{"99_pages", lines_text(1980), 99, {{98, -1, 1, "99/99"}}},
        TextCase{"101_pages",
                 lines_text(2001),
                 101,
                 {{98, -1, 0, "99/99"}, {99, -1, 0, "99/99"}, {100, -1, 1, "99/99"}}},
        // CR CR LF: the scan takes CR CR together and then LF with the next byte: no break.
        TextCase{"cr_cr_lf", repeat("x\r\r\n", 21), 0, {{0, 0, 0, "01/00"}}},
        // LF CR is a line break as well.
        TextCase{"lf_cr", repeat("ab\n\r", 21), 2, {{1, 80, 1, "02/02"}}},
        // Past the end of the text the page search stops at its end.
        TextCase{"page_past_the_end", lines_text(3), 1, {{5, 3 * 8, 1, "06/01"}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class ReaderRender : public ::testing::Test {
 protected:
  Rig rig;
  ReaderState& s = *rig.s;
};

TEST_F(ReaderRender, CrAloneIsAGlyphAndTakesTheNextByteInTheScan) {
  // "a CR b c CR LF": one break by either rule; the renderer draws CR as code 13.
  load_text(s, bytes("a\rbc\r\nz\r\n"));
  EXPECT_EQ(s.page_count, 1);
  render_page(s);
  EXPECT_EQ(glyph_at(s, 0, 0), 'a');
  EXPECT_EQ(glyph_at(s, 0, 1), 13);
  EXPECT_EQ(glyph_at(s, 0, 2), 'b');
  EXPECT_EQ(glyph_at(s, 0, 3), 'c');
  EXPECT_EQ(glyph_at(s, 1, 0), 'z');
  EXPECT_EQ(glyph_at(s, 0, 4), 0);
}

TEST_F(ReaderRender, CrCrLfDrawsTheFirstCrThenBreaks) {
  load_text(s, bytes("ab\r\r\ncd\r\n"));
  EXPECT_EQ(s.page_count, 1);  // the scan counts only the last pair
  render_page(s);
  EXPECT_EQ(glyph_at(s, 0, 2), 13);
  EXPECT_EQ(glyph_at(s, 1, 0), 'c');
  EXPECT_EQ(s.end_of_text, 1);
}

TEST_F(ReaderRender, LastByteCrIsAGlyphAndNotCounted) {
  load_text(s, bytes("ab\r\nc\r"));
  EXPECT_EQ(s.page_count, 1);
  render_page(s);
  EXPECT_EQ(glyph_at(s, 1, 0), 'c');
  EXPECT_EQ(glyph_at(s, 1, 1), 13);
  EXPECT_EQ(s.end_of_text, 1);
}

TEST_F(ReaderRender, FullPageEndingTheTextSetsEndOfText) {
  // The 20th break is the text's last byte pair: the page is full and the text is used up.
  load_text(s, k20);
  render_page(s);
  EXPECT_EQ(s.end_of_text, 1);
  EXPECT_EQ(s.text_row, 20);
}

TEST_F(ReaderRender, LineLongerThanTheWindowRunsOnInTheLinearRaster) {
  // Column m holds code 60 + m (no CR or LF among them); the second line is long enough to
  // cover where the first line's spill lands.
  std::string first, second;
  for (int m = 0; m < 60; ++m) first.push_back(static_cast<char>(60 + m));
  for (int m = 0; m < 10; ++m) second.push_back(static_cast<char>(200 + m));
  load_text(s, bytes(first + "\r\n" + second + "\r\n"));
  render_page(s);
  const auto& r = s.text_raster;
  uint8_t c53 = 60 + 53, c54 = 60 + 54;
  for (int row = 0; row < 7; ++row) {
    SCOPED_TRACE(row);
    // Column 53: x 318 .. 319 of its own pixel rows, x 0 .. 3 of the rows below.
    EXPECT_EQ(r[row * 320 + 318], c53);
    EXPECT_EQ(r[row * 320 + 319], c53);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(r[(row + 1) * 320 + x], row + 1 < 7 ? c53 : 200);
    // Column 54 lands one pixel row lower, at x = 6 x 54 - 320 = 4.
    if (row + 1 < 7) {
      EXPECT_EQ(r[(row + 1) * 320 + 4], c54);
    }
  }
  // The first pixel row of column 0 keeps its own glyph; the rows below are overdrawn.
  EXPECT_EQ(r[0], 60);
  EXPECT_EQ(r[320], c53);
  // Column 59's glyph: raster offset 354 = row 1, x 34.
  EXPECT_EQ(r[320 + 34], 60 + 59);
  // The spill's lowest row falls into text row 1, where the next line's glyphs replace it.
  EXPECT_EQ(r[7 * 320 + 4], 200);
  EXPECT_EQ(r[7 * 320 + 34], 205);
}

TEST_F(ReaderRender, GlyphsPastTheRasterAreDropped) {
  // Row 19 carries a line thousands of characters long: far past the raster's last byte.
  auto text = concat(lines_text(19), std::vector<uint8_t>(20000, 'Q'));
  load_text(s, text);
  s.cursor_x = 312;
  s.cursor_y = 192;
  render_page(s);
  EXPECT_EQ(s.end_of_text, 1);
  EXPECT_EQ(s.text_raster.back(), 'Q');  // the raster filled to its end and no further
  // Below the raster on screen nothing of the text arrived.
  EXPECT_NE(s.screen[158 * 320 + 10], 'Q');
}

TEST_F(ReaderRender, ShowRasterAndFrameBand) {
  // Main picture: 0 in the text window except a frame pixel at row 155, colour 9 in row 160.
  std::memset(s.main_picture, 0, kPictureBytes);
  s.main_picture[155 * 320 + 150] = 77;
  s.main_picture[160 * 320 + 5] = 9;
  std::memset(s.screen, 0xEE, 65536);
  load_text(s, lines_text(20));
  render_page(s);
  EXPECT_EQ(s.screen[18 * 320 + 0], 'l');      // text row 0 starts at screen row 18
  EXPECT_EQ(s.screen[17 * 320 + 100], 0xEE);   // the top frame is left alone
  EXPECT_EQ(s.screen[158 * 320 + 100], 0xEE);  // so is the lower frame where the picture is 0
  EXPECT_EQ(s.screen[155 * 320 + 150], 77);    // the frame shows over the text
  EXPECT_EQ(s.screen[155 * 320 + 0], 'l');     // the text survives where the picture is 0
  EXPECT_EQ(s.screen[160 * 320 + 5], 9);
  EXPECT_EQ(s.screen[150 * 320 + 200], 0);  // the cleared raster blanks the rest
}

TEST_F(ReaderRender, CursorIsTakenOffAndPutBackOnTheNewPage) {
  std::memset(s.screen, 0, 65536);
  s.cursor_x = 0;
  s.cursor_y = 20;
  s.cursor_save.fill(0x55);  // what lay under the cursor before this page
  load_text(s, bytes("ABCDEFGH\r\n"));
  render_page(s);
  // The saved block is of the new page (the cursor's transparent pixels show it), and the
  // cursor is drawn on top.
  EXPECT_EQ(s.cursor_save[1 * 8 + 7], 'B');  // screen (7, 21): column 1 of text row 0
  EXPECT_EQ(s.screen[21 * 320 + 7], 'B');
  EXPECT_EQ(s.screen[20 * 320 + 0], 101);
}

class ReaderLoad : public ::testing::Test {
 protected:
  Rig rig;
  ReaderState& s = *rig.s;

  void open(const std::vector<uint8_t>& datas, const std::vector<uint8_t>& articles) {
    auto file = testing::build_library({{"DATAS.Z07", datas}, {"ARTICLES.Z07", articles}});
    rig.set_library_file(file);
    open_library(s, image::kLibraryName);
    read_article_tables(s);
  }
};

std::vector<uint8_t> sizes(std::initializer_list<uint16_t> list, int count = -1) {
  std::vector<uint8_t> v;
  uint16_t n = count < 0 ? static_cast<uint16_t>(list.size()) : static_cast<uint16_t>(count);
  v.push_back(static_cast<uint8_t>(n));
  v.push_back(static_cast<uint8_t>(n >> 8));
  for (uint16_t x : list) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  }
  return v;
}

TEST_F(ReaderLoad, LoadsEachTextAtTheSumOfTheSizesBeforeIt) {
  open(sizes({4, 6, 3}), bytes("c\r\nXa\r\nb\r\nZZZ"));
  EXPECT_EQ(s.article_count, 3);
  load_article(s, 1);
  EXPECT_EQ(s.current_article, 1);
  EXPECT_EQ(s.article_offset, 4u);
  EXPECT_EQ(s.text_length, 6);
  EXPECT_EQ(std::memcmp(s.text_buffer, "a\r\nb\r\n", 6), 0);
  EXPECT_EQ(s.page_count, 1);
  load_article(s, 2);
  EXPECT_EQ(std::memcmp(s.text_buffer, "ZZZ", 3), 0);
  EXPECT_EQ(s.page_count, 0);
}

TEST_F(ReaderLoad, SizesPastTheEntryReadWhatFollowsAndKeepTheBufferBeyond) {
  // Text 1 claims 60,000 bytes: the read runs through the directory to the end of the file.
  open(sizes({2, 60000}), bytes("a\nb\r\n"));
  std::memset(s.text_buffer, '#', kTextBufferBytes);
  load_article(s, 1);
  EXPECT_EQ(s.text_length, 60000);
  EXPECT_EQ(s.text_buffer[0], 'b');
  EXPECT_EQ(s.text_buffer[59999], '#');  // never read: the file ended before
  find_page_start(s);
  render_page(s);
  EXPECT_EQ(s.text_raster[0], 'b');
}

TEST_F(ReaderLoad, LargestSizeFitsTheBuffer) {
  open(sizes({65535}), std::vector<uint8_t>(65535, '\r'));
  load_article(s, 0);
  EXPECT_EQ(s.text_length, 65535);
  EXPECT_EQ(s.page_count, 0);  // CR CR pairs are no breaks
  s.view_mode = kViewArticle;
  s.article_page = 3;
  find_page_start(s);
  EXPECT_EQ(s.page_start, 65535);
  render_page(s);
  EXPECT_EQ(s.end_of_text, 1);
}

TEST_F(ReaderLoad, ArticleCountAboveTheTableIsClampedToIt) {
  std::vector<uint8_t> datas = sizes({3, 5}, 0xFFFF);
  datas.resize(2 + 2 * 5000, 1);  // sizes of 257 for the rest
  open(datas, bytes("abc\r\n"));
  EXPECT_EQ(s.article_count, kSizeTableEntries);
  EXPECT_EQ(text_size(s, 0), 3);
  EXPECT_EQ(text_size(s, kSizeTableEntries - 1), 257);
  EXPECT_EQ(text_size(s, kSizeTableEntries), 0);
  load_article(s, static_cast<uint16_t>(kSizeTableEntries - 1));
  EXPECT_EQ(s.text_length, 257);
  // Past the table a text has no size at all.
  load_article(s, 60000);
  EXPECT_EQ(s.text_length, 0);
}

TEST_F(ReaderLoad, ShortDatasLeavesTheCountAsRead) {
  // DATAS.Z07 is the very last entry and the file ends inside its count: the table is empty.
  auto file = testing::build_library({{"ARTICLES.Z07", bytes("x\r\n")}, {"DATAS.Z07", {}}});
  rig.set_library_file(file);
  open_library(s, image::kLibraryName);
  read_article_tables(s);
  EXPECT_LE(s.article_count, kSizeTableEntries);
  load_article(s, 0);
  render_page(s);
}

}  // namespace
}  // namespace zembrot::reader
