// Scan codes and characters of the PC's keyboard (US layout).
#include "platform/host/input/pc_keys.h"

#include <cstring>

#include "platform/bios/keyboard_buffer.h"

namespace zembrot {
namespace {

struct Row {
  const char* keys;
  uint8_t first_scan;
};
// The three letter rows and the digit row, each key's scan code one above its left neighbour.
constexpr Row kLetterRows[] = {{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
constexpr const char* kDigitRow = "1234567890";
constexpr uint8_t kDigitFirstScan = 0x02;
constexpr const char* kShiftedDigits = "!@#$%^&*()";
constexpr uint8_t kF1Scan = 0x3B;

struct Named {
  std::string_view name;
  uint8_t scan, character;
};
constexpr Named kNamedKeys[] = {
    {"space", 0x39, ' '}, {"enter", 0x1C, '\r'}, {"escape", 0x01, 0x1B}, {"backspace", 0x0E, 0x08},
    {"tab", 0x0F, '\t'},  {"up", 0x48, 0},       {"down", 0x50, 0},      {"left", 0x4B, 0},
    {"right", 0x4D, 0},   {"pgup", 0x49, 0},     {"pgdn", 0x51, 0},      {"home", 0x47, 0},
    {"end", 0x4F, 0},     {"insert", 0x52, 0},   {"delete", 0x53, 0},
};

}  // namespace

std::optional<uint16_t> pc_key_named(std::string_view name, KeyModifiers mods) {
  if (name.size() == 1) {
    char c = name[0];
    bool capital = c >= 'A' && c <= 'Z';
    char lower = capital ? static_cast<char>(c - 'A' + 'a') : c;
    for (const Row& row : kLetterRows) {
      if (const char* p = std::strchr(row.keys, lower); p && lower != '\0') {
        auto scan = static_cast<uint8_t>(row.first_scan + (p - row.keys));
        if (mods.alt) return pc_key(scan, 0);
        if (mods.ctrl) return pc_key(scan, static_cast<uint8_t>(lower - 'a' + 1));
        bool upper = capital != mods.shift;
        return pc_key(scan, static_cast<uint8_t>(upper ? lower - 'a' + 'A' : lower));
      }
    }
    if (const char* p = std::strchr(kDigitRow, c); p && c != '\0') {
      auto i = p - kDigitRow;
      auto scan = static_cast<uint8_t>(kDigitFirstScan + i);
      if (mods.alt || mods.ctrl) return pc_key(scan, 0);
      return pc_key(scan, static_cast<uint8_t>(mods.shift ? kShiftedDigits[i] : c));
    }
  }
  for (const Named& k : kNamedKeys)
    if (k.name == name) return pc_key(k.scan, k.character);
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 10 && !(name.size() == 3 && name[1] == '0'))
      return pc_key(static_cast<uint8_t>(kF1Scan + n - 1), 0);
  }
  return std::nullopt;
}

}  // namespace zembrot
