// The PC keyboard as the BIOS reports it: for a key named as the input scripts and the window
// name them, the scan code and the character that a US keyboard puts into the buffer.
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

// `name`: a letter or digit (one character), "space", "enter", "escape", "backspace", "tab",
// "f1".."f10", "up", "down", "left", "right", "pgup", "pgdn", "home", "end", "insert",
// "delete". Letters give their capital with shift; Ctrl and
// Alt give the control character and no character. Other names give nothing.
std::optional<uint16_t> pc_key_named(std::string_view name, KeyModifiers mods = {});

}  // namespace zembrot
