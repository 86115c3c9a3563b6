// The reader's own mouse pointer, painted into display memory with the block under it kept
// aside, the mouse driver set-up, and the six picture buttons drawn pressed and released.
#include "reader/pc.h"
#include "reader/reader.h"

namespace zembrot::reader {
namespace {

constexpr uint16_t kMouseStartX = 1, kMouseStartY = 1;
constexpr uint16_t kCursorMaxX = 312, kCursorMaxY = 192;

// Display offsets are 16-bit, as in the 0xA000 segment: a position outside the driver's ranges
// wraps inside the display window instead of leaving it.
uint16_t screen_offset(uint32_t x, uint32_t y) {
  return static_cast<uint16_t>(y * kScreenWidth + x);
}

void draw_button(ReaderState& s, int k, const uint8_t* source) {
  restore_cursor_background(s);
  if (k >= 0 && k < kButtonCount) {
    const assets::ButtonEntry& b = s.assets->button_table[k];
    for (uint32_t row = 0; row < b.height; ++row) {
      for (uint32_t col = 0; col < b.width; ++col) {
        uint16_t at = static_cast<uint16_t>(b.offset + row * kScreenWidth + col);
        // Both pictures are 64,000 bytes; a rectangle reaching past them copies nothing there.
        if (at < kPictureBytes) s.screen[at] = source[at];
      }
    }
  }
  s.cursor_x = 0;
  s.cursor_y = 0;
  save_cursor_background(s, 0, 0);
}

}  // namespace

void init_mouse(ReaderState& s) {
  Machine& m = *s.machine;
  s.cursor_x = 0;
  s.cursor_y = 0;
  // One pixel away from the stored position, so the first poll puts the cursor on the pointer.
  pc::mouse_set_position(m, kMouseStartX, kMouseStartY);
  pc::mouse_set_x_range(m, 0, kCursorMaxX);
  pc::mouse_set_y_range(m, 0, kCursorMaxY);
}

void save_cursor_background(ReaderState& s, uint16_t x, uint16_t y) {
  for (int j = 0; j < kCursorHeight; ++j) {
    for (int i = 0; i < kCursorWidth; ++i) {
      s.cursor_save[j * kCursorWidth + i] = s.screen[screen_offset(x + i, y + j)];
    }
  }
}

void restore_cursor_background(ReaderState& s) {
  for (int j = 0; j < kCursorHeight; ++j) {
    for (int i = 0; i < kCursorWidth; ++i) {
      s.screen[screen_offset(s.cursor_x + i, s.cursor_y + j)] = s.cursor_save[j * kCursorWidth + i];
    }
  }
}

void draw_cursor(ReaderState& s) {
  for (int j = 0; j < kCursorHeight; ++j) {
    for (int i = 0; i < kCursorWidth; ++i) {
      uint8_t c = s.assets->cursor_image[j * kCursorWidth + i];
      if (c != 0) s.screen[screen_offset(s.cursor_x + i, s.cursor_y + j)] = c;
    }
  }
}

void move_cursor(ReaderState& s, uint16_t x, uint16_t y) {
  restore_cursor_background(s);
  s.cursor_x = x;
  s.cursor_y = y;
  save_cursor_background(s, x, y);
  draw_cursor(s);
}

void show_pressed_button(ReaderState& s, int k) {
  draw_button(s, k, s.assets->pressed_picture);
}

void show_normal_button(ReaderState& s, int k) {
  draw_button(s, k, s.main_picture);
}

void wait_for_release(ReaderState& s) {
  for (;;) {
    pc::MouseState ms = pc::mouse_state(*s.machine);
    if (ms.x != s.cursor_x || ms.y != s.cursor_y) {
      move_cursor(s, ms.x, ms.y);
    } else if (ms.buttons == 0) {
      return;
    }
  }
}

}  // namespace zembrot::reader
