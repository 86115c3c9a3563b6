// The reader's built-in data, compiled into the program as one blob: the main palette, the
// pressed-buttons picture, the font atlas, the cursor image, the button table and the closing
// banner. The blob starts with a magic so the issue tool can find and rewrite it in a built
// program file, which is how an issue of one's own gets its own palette, font and banner.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zembrot::assets {

struct ButtonEntry {
  uint16_t offset, width, height;
};

struct ReaderAssets {
  char magic[16];                  // "ZMAG-READER-BLOB", found once in the program file
  uint8_t main_palette[768];       // VGA components 0..63
  uint8_t pressed_picture[64000];  // 320 x 200, the main screen with all six buttons pressed
  uint8_t font_atlas[11200];       // 320 x 35, 256 cells of 6 x 7
  uint8_t cursor_image[72];        // 8 x 9, 0 transparent
  ButtonEntry button_table[6];     // exit, next, prev, next page, prev page, contents
  uint16_t closing_banner_length;  // bytes including the final '$'
  char closing_banner[1024];
};

// The blob is copied to and from files byte for byte: no padding, little-endian fields.
static_assert(sizeof(ButtonEntry) == 6);
static_assert(offsetof(ReaderAssets, button_table) == 76056);
static_assert(offsetof(ReaderAssets, closing_banner_length) == 76092);
static_assert(sizeof(ReaderAssets) == 77118);

extern const ReaderAssets reader_assets;

}  // namespace zembrot::assets
