// The reader's frame: binding its image in machine memory, the residency marker check, the
// startup up to the main loop, the title picture with its fades, and the exit sequence that
// scrolls and dims the screen away before the closing banner.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/dos/dos_calls.h"
#include "reader/pc.h"
#include "reader/reader.h"

namespace zembrot::reader {
namespace {

constexpr uint16_t kGraphicsFirstRead = 0xFD00;  // title palette and title picture
constexpr uint16_t kMainPictureRead = 0xFA00;
constexpr uint32_t kTitleColourBytes = 300;  // colours 0 .. 99
constexpr int kFadeSteps = 64;
constexpr int kExitSteps = 50;
constexpr uint32_t kExitRowsBytes = 4 * kScreenWidth;
constexpr uint16_t kDisplayStartStep = 0x140;  // 4 rows in the CRT's units of 4 bytes
constexpr uint32_t kVideoWindowBytes = 0x10000;

void put_text(uint8_t* data, uint16_t offset, const char* text) {
  std::memcpy(data + offset, text, std::strlen(text) + 1);
}

void write_title_colours(ReaderState& s, uint8_t (*level)(uint8_t component, uint8_t fade)) {
  Machine& m = *s.machine;
  m.out8(pc::kDacWriteIndex, 0);
  for (uint32_t i = 0; i < kTitleColourBytes; ++i) {
    m.out8(pc::kDacData, level(s.main_picture[i], s.fade_level));
  }
}

}  // namespace

bool bind_image(ReaderState& s, Machine& machine, uint16_t psp,
                const assets::ReaderAssets& assets) {
  uint32_t image_start = uint32_t{psp} + image::kPspParagraphs;
  if (image_start + image::kImageParagraphs > 0xFFFF) return false;
  auto segment = [&](uint16_t paragraphs) {
    return static_cast<uint16_t>(image_start + paragraphs);
  };
  s.machine = &machine;
  s.assets = &assets;
  s.main_picture_segment = segment(image::kMainPicture);
  s.text_buffer_segment = segment(image::kTextBuffer);
  s.data_segment = segment(image::kData);
  s.main_picture = machine.span(s.main_picture_segment, 0, kMainPictureBytes);
  s.text_buffer = machine.span(s.text_buffer_segment, 0, kTextBufferBytes);
  s.data = machine.span(s.data_segment, 0, image::kDataBytes);
  s.screen = machine.span(pc::kVideoSegment, 0, kVideoWindowBytes);
  if (!s.main_picture || !s.text_buffer || !s.data || !s.screen) return false;
  s.size_table = s.data + image::kSizeTable;
  s.main_palette = s.data + image::kMainPalette;
  s.current_entry = s.data + image::kCurrentEntry;

  put_text(s.data, image::kLibraryName, "zembrot7.dat");
  put_text(s.data, image::kGraphicsName, "graphics.z07");
  put_text(s.data, image::kDatasName, "datas.z07");
  put_text(s.data, image::kArticlesName, "articles.z07");
  put_text(s.data, image::kTextLibraryNotFound, "library file not found.\a\r\n$");
  put_text(s.data, image::kTextFileNotFound, "file not found in library.\a\r\n$");
  put_text(s.data, image::kTextReadError, "error while reading library file.\a\r\n$");
  std::memcpy(s.main_palette, assets.main_palette, kPaletteBytes);
  // The banner is printed up to its '$'; one that lacks it (or claims more room than it has)
  // still stops at the end of its slot.
  uint32_t banner = std::min<uint32_t>(assets.closing_banner_length, kBannerBytes);
  uint8_t* slot = s.data + image::kClosingBanner;
  std::memset(slot, '$', kBannerBytes);
  std::memcpy(slot, assets.closing_banner, banner);
  slot[kBannerBytes - 1] = '$';
  return true;
}

int reader_main(Machine& machine, uint16_t psp, const assets::ReaderAssets& assets) {
  // Started without the launcher: no marker, so leave at once, silently, with nothing touched.
  if (machine.read16(kMarkerAddress) != kResidencyMarkerLow) {
    dos::exit(machine, 255);
  }
  // The one allocation of the run, before anything is shown.
  auto state = std::make_unique<ReaderState>();
  if (!bind_image(*state, machine, psp, assets)) dos::exit(machine, 255);
  startup(*state);
}

void startup(ReaderState& s) {
  Machine& m = *s.machine;
  pc::set_video_mode(m, pc::kSetTextMode);
  pc::set_video_mode(m, pc::kSetMode13h);
  open_library(s, image::kLibraryName);
  read_entry(s, image::kGraphicsName, s.main_picture_segment, 0, kGraphicsFirstRead);
  pc::start_playback(m);
  title_sequence(s);

  // The main picture follows the title in the same entry; this read is taken as it comes.
  dos::read(m, s.library_handle, s.main_picture_segment, 0, kMainPictureRead);
  std::memset(s.screen, 0, kVideoWindowBytes);

  read_article_tables(s);
  load_article(s, 0);

  m.out8(pc::kDacWriteIndex, 0);
  wait_for_retrace(s);
  for (uint32_t i = 0; i < kPaletteBytes; ++i) m.out8(pc::kDacData, s.main_palette[i]);
  std::memcpy(s.screen, s.main_picture, kPictureBytes);

  init_mouse(s);
  save_cursor_background(s, 0, 0);
  render_page(s);
  main_loop(s);
}

void read_article_tables(ReaderState& s) {
  Machine& m = *s.machine;
  // A size table that claims more texts than it has room for is read
  // only as far as the room goes, and the texts past it do not exist.
  find_entry(s, image::kDatasName);
  uint8_t* word = s.data + image::kWordBuffer;
  word[0] = word[1] = 0;
  dos::read(m, s.library_handle, s.data_segment, image::kWordBuffer, 2);
  s.article_count =
      std::min<uint16_t>(static_cast<uint16_t>(word[0] | word[1] << 8), kSizeTableEntries);
  dos::read(m, s.library_handle, s.data_segment, image::kSizeTable,
            static_cast<uint16_t>(2 * s.article_count));
  find_entry(s, image::kArticlesName);
  s.articles_base = current_entry_offset(s);
}

void title_sequence(ReaderState& s) {
  Machine& m = *s.machine;
  wait_for_retrace(s);
  m.out8(pc::kDacWriteIndex, 0);
  for (uint32_t i = 0; i < kTitleColourBytes; ++i) m.out8(pc::kDacData, 0);
  wait_for_retrace(s);
  std::memcpy(s.screen, s.main_picture + kPaletteBytes, kPictureBytes);

  for (int level = 1; level <= kFadeSteps; ++level) {
    s.fade_level = static_cast<uint8_t>(level);
    write_title_colours(s, [](uint8_t c, uint8_t fade) { return std::min(c, fade); });
    wait_for_retrace(s);
    wait_for_retrace(s);
  }

  // Keys typed during the fade-in end the wait at once and are all thrown away.
  while (!pc::key_available(m)) {
  }
  do {
    pc::read_key(m);
  } while (pc::key_available(m));

  for (int level = 0; level < kFadeSteps; ++level) {
    s.fade_level = static_cast<uint8_t>(level);
    write_title_colours(s, [](uint8_t c, uint8_t fade) {
      return c > fade ? static_cast<uint8_t>(c - fade) : uint8_t{0};
    });
    wait_for_retrace(s);
    wait_for_retrace(s);
  }
}

void exit_sequence(ReaderState& s) {
  Machine& m = *s.machine;
  for (int k = 0; k < kExitSteps; ++k) {
    std::memset(s.screen + k * kExitRowsBytes, 0, kExitRowsBytes);
    m.out16(pc::kCrtcIndex, static_cast<uint16_t>((s.display_start & 0xFF00) | pc::kCrtcStartHigh));
    m.out16(pc::kCrtcIndex, static_cast<uint16_t>((s.display_start << 8) | pc::kCrtcStartLow));
    s.display_start = static_cast<uint16_t>(s.display_start + kDisplayStartStep);
    dim_palette(s);
    wait_for_retrace(s);
  }
  pc::set_video_mode(m, pc::kSetTextMode);
  dos::print_string(m, s.data_segment, image::kClosingBanner);
  close_library(s);
  dos::exit(m, 0);
}

void wait_for_retrace(ReaderState& s) {
  Machine& m = *s.machine;
  while (m.in8(pc::kInputStatus) & pc::kInputStatusRetrace) {
  }
  while (!(m.in8(pc::kInputStatus) & pc::kInputStatusRetrace)) {
  }
}

void dim_palette(ReaderState& s) {
  for (uint32_t i = 0; i < kPaletteBytes; ++i) {
    if (s.main_palette[i] != 0) --s.main_palette[i];
  }
  pc::set_colour_block(*s.machine, 0, 256, s.data_segment, image::kMainPalette);
}

}  // namespace zembrot::reader
