// The keyboard BIOS's type-ahead buffer, kept where a PC keeps it: in the BIOS data area at
// 0x41A..0x43D (head and tail pointers, then 16 words), so it holds 15 keys; a key that comes
// when it is full is dropped.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine/machine.h"

namespace zembrot {

// BIOS data area, segment 0x40.
constexpr uint32_t kBiosDataArea = 0x400;
constexpr uint32_t kKeyboardHead = kBiosDataArea + 0x1A;            // offset of the oldest key
constexpr uint32_t kKeyboardTail = kBiosDataArea + 0x1C;            // offset where the next goes
constexpr uint32_t kKeyboardBufferStartPtr = kBiosDataArea + 0x80;  // 0x1E, for programs that ask
constexpr uint32_t kKeyboardBufferEndPtr = kBiosDataArea + 0x82;    // 0x3E
constexpr uint16_t kKeyboardBufferStart = 0x1E;                     // offsets within segment 0x40
constexpr uint16_t kKeyboardBufferEnd = 0x3E;
constexpr int kKeyboardBufferKeys = 15;  // one word always stays free to tell full from empty

// A key as the BIOS delivers it: scan code in the high byte, character in the low byte.
constexpr uint16_t pc_key(uint8_t scan, uint8_t character) {
  return static_cast<uint16_t>(scan << 8 | character);
}
constexpr uint16_t kKeyEscape = pc_key(0x01, 0x1B);

// An empty buffer at its usual place.
void keyboard_reset(Machine& m);
// Adds a key at the tail; false (and the key dropped) when 15 are waiting.
bool keyboard_push(Machine& m, uint16_t key);
// The oldest key, left in the buffer.
std::optional<uint16_t> keyboard_peek(Machine& m);
// The oldest key, taken out.
std::optional<uint16_t> keyboard_pop(Machine& m);

}  // namespace zembrot
