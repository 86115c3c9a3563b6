// The BIOS keyboard buffer in the BIOS data area.
#include "platform/bios/keyboard_buffer.h"

namespace zembrot {
namespace {

bool pointer_ok(uint16_t p) {
  return p >= kKeyboardBufferStart && p < kKeyboardBufferEnd && (p - kKeyboardBufferStart) % 2 == 0;
}

uint16_t advance(uint16_t p) {
  p = static_cast<uint16_t>(p + 2);
  return p == kKeyboardBufferEnd ? kKeyboardBufferStart : p;
}

// Head and tail as they stand; pointers that a program has overwritten with something outside
// the buffer empty it, so that no key is ever written outside those 32 bytes.
bool pointers(Machine& m, uint16_t* head, uint16_t* tail) {
  *head = m.read16(kKeyboardHead);
  *tail = m.read16(kKeyboardTail);
  if (pointer_ok(*head) && pointer_ok(*tail)) return true;
  keyboard_reset(m);
  *head = *tail = kKeyboardBufferStart;
  return false;
}

}  // namespace

void keyboard_reset(Machine& m) {
  m.write16(kKeyboardHead, kKeyboardBufferStart);
  m.write16(kKeyboardTail, kKeyboardBufferStart);
  m.write16(kKeyboardBufferStartPtr, kKeyboardBufferStart);
  m.write16(kKeyboardBufferEndPtr, kKeyboardBufferEnd);
}

bool keyboard_push(Machine& m, uint16_t key) {
  uint16_t head, tail;
  pointers(m, &head, &tail);
  uint16_t next = advance(tail);
  if (next == head) return false;  // full: the PC beeps and forgets the key
  m.write16(kBiosDataArea + tail, key);
  m.write16(kKeyboardTail, next);
  return true;
}

std::optional<uint16_t> keyboard_peek(Machine& m) {
  uint16_t head, tail;
  pointers(m, &head, &tail);
  if (head == tail) return std::nullopt;
  return m.read16(kBiosDataArea + head);
}

std::optional<uint16_t> keyboard_pop(Machine& m) {
  uint16_t head, tail;
  pointers(m, &head, &tail);
  if (head == tail) return std::nullopt;
  uint16_t key = m.read16(kBiosDataArea + head);
  m.write16(kKeyboardHead, advance(head));
  return key;
}

}  // namespace zembrot
