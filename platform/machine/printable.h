// Host values shown in a message: bytes that are not printable ASCII appear as \xNN and a long
// value is cut, so that a bad setting or script line can neither garble the terminal nor flood
// it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zembrot {

constexpr size_t kMaxShownValue = 60;
constexpr size_t kMaxShownPath = 240;  // a path is shown longer: its end names the file

inline std::string printable(std::string_view value, size_t max_shown = kMaxShownValue) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (i == max_shown) {
      out += "... (" + std::to_string(value.size()) + " bytes)";
      break;
    }
    auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

inline std::string printable_path(std::string_view path) {
  return printable(path, kMaxShownPath);
}

}  // namespace zembrot
