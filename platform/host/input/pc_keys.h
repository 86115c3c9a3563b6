// The PC keyboard as the BIOS reports it: for each key a host can press, the scan code and the
// character that a US keyboard puts into the buffer, and the names the input scripts and the
// page give the keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zembrot {

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The keys, by their places on the keyboard. The letters, the digits and the function keys are
// each in order, so that a host can count from the first of them.
enum class PcKey : uint8_t {
  // clang-format off
  kA, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM,
  kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ,
  k0, k1, k2, k3, k4, k5, k6, k7, k8, k9,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kSpace, kEnter, kEscape, kBackspace, kTab, kUp, kDown, kLeft, kRight,
  kPgUp, kPgDn, kHome, kEnd, kInsert, kDelete,
  // clang-format on
};
constexpr int kPcKeyCount = static_cast<int>(PcKey::kDelete) + 1;

// The nth key of a run that starts at `first` (PcKey::kA, k0 or kF1).
constexpr PcKey pc_key_after(PcKey first, int n) {
  return static_cast<PcKey>(static_cast<int>(first) + n);
}

// What the BIOS delivers for `key`: letters give their capital with shift, Ctrl the control
// character and Alt no character; digits give the shifted sign with shift and no character
// with Ctrl or Alt; every other key ignores the modifiers.
uint16_t pc_key_code(PcKey key, KeyModifiers mods = {});

// A key's name: its lower-case letter or its digit, "f1".."f10", "space", "enter", "escape",
// "backspace", "tab", "up", "down", "left", "right", "pgup", "pgdn", "home", "end", "insert",
// "delete".
std::string_view pc_key_name(PcKey key);
// The key a name stands for; nothing for any other name.
std::optional<PcKey> pc_key_by_name(std::string_view name);

// The code of the key `name` stands for, with a capital letter standing for its letter with
// shift turned (so "A" with shift is "a", as Caps Lock and Shift together give). Other names
// give nothing.
std::optional<uint16_t> pc_key_named(std::string_view name, KeyModifiers mods = {});

}  // namespace zembrot
