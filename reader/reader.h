// The reader zembrot7: its state record, the layout of its image in machine memory, and every
// routine of the program (data library, startup and exit, cursor and buttons, text pages and
// navigation). Each routine takes the one ReaderState record; there are no globals.
#pragma once

#include <array>
#include <cstdint>

#include "launcher/marker.h"  // the residency marker the launcher leaves at 0x3F8
#include "platform/machine/machine.h"
#include "platform/machine/program_screen.h"
#include "reader/assets/assets.h"

namespace zembrot::reader {

// ---- sizes of the fixed buffers ----
inline constexpr uint32_t kScreenWidth = 320;
inline constexpr uint32_t kPictureBytes = 64000;
inline constexpr uint32_t kPaletteBytes = 768;
inline constexpr uint32_t kMainPictureBytes = kPaletteBytes + kPictureBytes;  // 64,768
inline constexpr uint32_t kTextBufferBytes = 0x10000;
inline constexpr uint32_t kSizeTableEntries = 2056;
inline constexpr uint32_t kDirectoryRecordBytes = 20;
inline constexpr uint32_t kEntryNameBytes = 12;
inline constexpr uint32_t kRasterRows = 147;
inline constexpr uint32_t kRasterBytes = kScreenWidth * kRasterRows;  // 47,040
inline constexpr uint32_t kBannerBytes = 1024;
inline constexpr int kCursorWidth = 8, kCursorHeight = 9;
inline constexpr int kButtonCount = 6;

// ---- the main screen ----
// The text window (rows 18..157) shows a page of 20 lines, 7 pixels each.
inline constexpr uint16_t kTextWindowFirstRow = 18;
inline constexpr uint16_t kLowerFrameFirstRow = 158;
inline constexpr uint16_t kTextRowHeight = 7;
inline constexpr uint32_t kLinesPerPage = 20;
// The colours of the buttons' labels in the main picture: a click on the button strip is a
// press only on one of them.
inline constexpr uint8_t kLabelColourFirst = 7, kLabelColourLast = 20;

// The reader's image in machine memory, from its program segment prefix on. Everything DOS or
// the video BIOS must see (read buffers, names, console texts, the palette table) sits here,
// each large buffer on a segment of its own so that one DOS read of up to 65,535 bytes fits.
namespace image {
inline constexpr uint16_t kPspParagraphs = 0x10;
inline constexpr uint16_t kMainPicture = 0x0000;  // paragraphs from the image start
inline constexpr uint16_t kTextBuffer = 0x0FD0;   // right after the 64,768-byte picture
inline constexpr uint16_t kData = 0x1FD0;         // right after the 65,536-byte text buffer
// Offsets in the data segment.
inline constexpr uint16_t kSizeTable = 0x0000;  // 2,056 words
inline constexpr uint16_t kMainPalette = 0x1010;
inline constexpr uint16_t kCurrentEntry = 0x1310;
inline constexpr uint16_t kMagicCheck = 0x1324;
inline constexpr uint16_t kWordBuffer = 0x132C;  // entry count and article count land here
inline constexpr uint16_t kLibraryName = 0x1330;
inline constexpr uint16_t kLibraryNameBytes = 0x50;
inline constexpr uint16_t kRequestName = 0x1380;  // the upper-cased request of find_entry
inline constexpr uint16_t kGraphicsName = 0x1390;
inline constexpr uint16_t kDatasName = 0x13A0;
inline constexpr uint16_t kArticlesName = 0x13B0;
inline constexpr uint16_t kTextLibraryNotFound = 0x13C0;
inline constexpr uint16_t kTextFileNotFound = 0x13E0;
inline constexpr uint16_t kTextReadError = 0x1400;
inline constexpr uint16_t kClosingBanner = 0x1430;
inline constexpr uint16_t kDataBytes = kClosingBanner + kBannerBytes;
// The program's paragraphs in all: prefix, buffers, data and the 256-byte stack at the top.
inline constexpr uint16_t kStackParagraphs = 0x10;
inline constexpr uint16_t kImageParagraphs = 0x2400;
static_assert(kPspParagraphs + kData + (kDataBytes + 15) / 16 + kStackParagraphs <=
              kImageParagraphs);
}  // namespace image

// The reader's whole state: the library, the title and exit fields, the loaded text and its
// page, the cursor record, and where its buffers lie in machine memory.
struct ReaderState {
  Machine* machine = nullptr;
  const assets::ReaderAssets* assets = nullptr;

  // Segments of the image buffers, and direct views of them in machine memory.
  uint16_t main_picture_segment = 0;
  uint16_t text_buffer_segment = 0;
  uint16_t data_segment = 0;
  uint8_t* data = nullptr;           // the data segment, from offset 0
  uint8_t* main_picture = nullptr;   // 64,768 bytes
  uint8_t* text_buffer = nullptr;    // 65,536 bytes
  uint8_t* size_table = nullptr;     // 2,056 little-endian words
  uint8_t* main_palette = nullptr;   // 768 bytes
  uint8_t* current_entry = nullptr;  // 20 bytes: name, offset, size
  uint8_t* screen = nullptr;         // the 65,536-byte display window at 0xA000

  // Data library.
  uint16_t library_handle = 0;
  uint16_t entry_count = 0;

  // Title and exit.
  uint8_t fade_level = 0;
  uint16_t display_start = 0;

  // Texts and pages.
  uint16_t article_count = 0;
  uint32_t articles_base = 0;
  uint16_t current_article = 0;
  uint32_t article_offset = 0;
  uint16_t text_length = 0;
  uint16_t page_count = 0;
  uint8_t view_mode = 0;  // 0 contents, 1 article
  uint16_t contents_page = 0;
  uint16_t article_page = 0;
  uint16_t page_start = 0;
  uint8_t end_of_text = 0;
  uint16_t text_column = 0;
  uint16_t text_row = 0;

  // Cursor record.
  uint16_t cursor_x = 0;
  uint16_t cursor_y = 0;
  std::array<uint8_t, kCursorWidth * kCursorHeight> cursor_save{};

  // Off-screen page image (host memory: only the reader touches it).
  std::array<uint8_t, kRasterBytes> text_raster{};
};

inline constexpr uint8_t kViewContents = 0, kViewArticle = 1;

// Points the state at the image of the program whose prefix is `psp`, fills in the names, the
// console texts, the closing banner and the main palette from `assets`. False when the image
// does not fit in the machine's memory.
bool bind_image(ReaderState& s, Machine& machine, uint16_t psp, const assets::ReaderAssets& assets);

// The whole program after DOS has started it: the marker check, then startup (never returns
// except by the marker check; every other way out is DOS function 4Ch).
int reader_main(Machine& machine, uint16_t psp, const assets::ReaderAssets& assets);

// ---- data library ----
void open_library(ReaderState& s, uint16_t name_offset);
void find_entry(ReaderState& s, uint16_t name_offset);
void read_entry(ReaderState& s, uint16_t name_offset, uint16_t segment, uint16_t offset,
                uint16_t count);
void close_library(ReaderState& s);
// Text mode 3, one console text from the data segment, exit code 255.
[[noreturn]] void fatal_stop(ReaderState& s, uint16_t text_offset);
// The entry offset field of `current_entry`.
uint32_t current_entry_offset(const ReaderState& s);

// ---- startup, title and exit ----
[[noreturn]] void startup(ReaderState& s);
void title_sequence(ReaderState& s);
// The article tables from DATAS.Z07 and the position of ARTICLES.Z07.
void read_article_tables(ReaderState& s);
[[noreturn]] void exit_sequence(ReaderState& s);
void wait_for_retrace(ReaderState& s);
void dim_palette(ReaderState& s);

// ---- cursor and buttons ----
void init_mouse(ReaderState& s);
void save_cursor_background(ReaderState& s, uint16_t x, uint16_t y);
void restore_cursor_background(ReaderState& s);
void draw_cursor(ReaderState& s);
void move_cursor(ReaderState& s, uint16_t x, uint16_t y);
void show_pressed_button(ReaderState& s, int k);
void show_normal_button(ReaderState& s, int k);
void wait_for_release(ReaderState& s);

// ---- navigation ----
inline constexpr int kButtonExit = 0, kButtonNextArticle = 1, kButtonPrevArticle = 2,
                     kButtonNextPage = 3, kButtonPrevPage = 4, kButtonContents = 5;
[[noreturn]] void main_loop(ReaderState& s);
void handle_click(ReaderState& s, uint16_t buttons);
uint16_t hit_contents_line(const ReaderState& s);
void open_article_view(ReaderState& s);
// What a click at the stored cursor position with `buttons` down means: a picture button's
// index, the contents action of the right button, a line of the text window, or nothing.
enum class ClickKind { kNothing, kTextWindow, kButton };
struct Click {
  ClickKind kind;
  int button;  // for kButton
};
Click classify_click(const ReaderState& s, uint16_t buttons);
// The main screen as a host may act on it for the user: the picture buttons of `assets`' button
// table, their label colours, and the text window with its rows.
ProgramScreen host_screen(const assets::ReaderAssets& assets);

// ---- text pages ----
void load_article(ReaderState& s, uint16_t n);
void count_pages(ReaderState& s);
void find_page_start(ReaderState& s);
void render_page(ReaderState& s);
void clear_raster(ReaderState& s);
void draw_glyph(ReaderState& s, uint8_t code);
void show_raster(ReaderState& s);
void overlay_frame(ReaderState& s);
void draw_page_counter(ReaderState& s);
// The size of text n from `size_table` (0 for an index past the table).
uint16_t text_size(const ReaderState& s, uint32_t n);

}  // namespace zembrot::reader
