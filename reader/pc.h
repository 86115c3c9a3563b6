// The reader's calls into the PC: video BIOS, keyboard BIOS, mouse driver and player service
// interrupts, and the VGA ports it writes directly, each under a named constant.
#pragma once

#include <cstdint>

#include "launcher/marker.h"  // the player service: its vector and function codes
#include "platform/machine/machine.h"

namespace zembrot::reader::pc {

// Interrupt vectors.
inline constexpr uint8_t kVideoBios = 0x10;
inline constexpr uint8_t kKeyboardBios = 0x16;
inline constexpr uint8_t kMouseDriver = 0x33;

// Video BIOS functions (AX).
inline constexpr uint16_t kSetTextMode = 0x0003;
inline constexpr uint16_t kSetMode13h = 0x0013;
inline constexpr uint16_t kSetColourBlock = 0x1012;

// Keyboard BIOS functions (AH).
inline constexpr uint8_t kReadKey = 0x00;
inline constexpr uint8_t kKeyStatus = 0x01;

// Mouse driver functions (AX).
inline constexpr uint16_t kMouseGetState = 3;
inline constexpr uint16_t kMouseSetPosition = 4;
inline constexpr uint16_t kMouseSetXRange = 7;
inline constexpr uint16_t kMouseSetYRange = 8;
inline constexpr uint16_t kMouseLeft = 1 << 0, kMouseRight = 1 << 1, kMouseMiddle = 1 << 2;

// VGA ports.
inline constexpr uint16_t kDacWriteIndex = 0x3C8;
inline constexpr uint16_t kDacData = 0x3C9;
inline constexpr uint16_t kCrtcIndex = 0x3D4;
inline constexpr uint8_t kCrtcStartHigh = 0x0C;
inline constexpr uint8_t kCrtcStartLow = 0x0D;
inline constexpr uint16_t kInputStatus = 0x3DA;
inline constexpr uint8_t kInputStatusRetrace = 1 << 3;

inline constexpr uint16_t kVideoSegment = 0xA000;

void set_video_mode(Machine& m, uint16_t mode);
// INT 10h AX = 1012h: `count` colours from `first`, the table at segment:offset.
void set_colour_block(Machine& m, uint16_t first, uint16_t count, uint16_t segment,
                      uint16_t offset);
// INT 16h function 01h: true when a key is waiting (zero flag clear).
bool key_available(Machine& m);
// INT 16h function 00h.
uint16_t read_key(Machine& m);

struct MouseState {
  uint16_t buttons, x, y;
};
MouseState mouse_state(Machine& m);
void mouse_set_position(Machine& m, uint16_t x, uint16_t y);
void mouse_set_x_range(Machine& m, uint16_t low, uint16_t high);
void mouse_set_y_range(Machine& m, uint16_t low, uint16_t high);

void start_playback(Machine& m);

}  // namespace zembrot::reader::pc
