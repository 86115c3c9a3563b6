// Scan codes and characters of the PC's keyboard (US layout), in one table by PcKey that the
// names and the codes both come from.
#include "platform/host/input/pc_keys.h"

#include <array>

#include "platform/bios/keyboard_buffer.h"

namespace zembrot {
namespace {

// A scan code of 0 or an empty name marks an entry that was never filled in, which the check after
// the table looks for.
struct KeyEntry {
  std::string_view name;
  uint8_t scan = 0;
  uint8_t character = 0;  // unshifted; 0 for keys that give none
};

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
// The digit's value is the index: 2 gives '@', and 0 gives the ')' at the front.
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";  // in the order of kDigits
constexpr std::string_view kFunctionNames[] = {"f1", "f2", "f3", "f4", "f5",
                                               "f6", "f7", "f8", "f9", "f10"};

// The three letter rows and the digit row, each key's scan code one above its left neighbour.
struct Row {
  std::string_view keys;
  uint8_t first_scan;
};
// The digit row starts at 1 and ends with 0, unlike `kDigits`, so 1 has scan code 0x02 and 0 has
// 0x0B.
constexpr Row kRows[] = {
    {"1234567890", 0x02}, {"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
// The function keys run on from here without a gap, up to 0x44 for F10.
constexpr uint8_t kF1Scan = 0x3B;

struct Named {
  PcKey key;
  KeyEntry entry;
};
constexpr Named kNamedKeys[] = {
    {PcKey::kSpace, {"space", 0x39, ' '}},    {PcKey::kEnter, {"enter", 0x1C, '\r'}},
    {PcKey::kEscape, {"escape", 0x01, 0x1B}}, {PcKey::kBackspace, {"backspace", 0x0E, 0x08}},
    {PcKey::kTab, {"tab", 0x0F, '\t'}},       {PcKey::kUp, {"up", 0x48, 0}},
    {PcKey::kDown, {"down", 0x50, 0}},        {PcKey::kLeft, {"left", 0x4B, 0}},
    {PcKey::kRight, {"right", 0x4D, 0}},      {PcKey::kPgUp, {"pgup", 0x49, 0}},
    {PcKey::kPgDn, {"pgdn", 0x51, 0}},        {PcKey::kHome, {"home", 0x47, 0}},
    {PcKey::kEnd, {"end", 0x4F, 0}},          {PcKey::kInsert, {"insert", 0x52, 0}},
    {PcKey::kDelete, {"delete", 0x53, 0}},
};

// The letter e is at index 2 of the row that starts at 0x10, which gives 0x12. A character on no
// row gives 0, which then fails the check of the table.
constexpr uint8_t row_scan(char c) {
  for (const Row& row : kRows)
    if (size_t i = row.keys.find(c); i != std::string_view::npos)
      return static_cast<uint8_t>(row.first_scan + i);
  return 0;
}

// Letters, digits and function keys are placed by counting from the first of their run, so the
// order of the enumerators must match that of the strings. The names are views of constants that
// last as long as the program.
constexpr std::array<KeyEntry, kPcKeyCount> make_keys() {
  std::array<KeyEntry, kPcKeyCount> keys{};
  auto at = [&keys](PcKey first, size_t n) -> KeyEntry& {
    return keys[static_cast<size_t>(pc_key_after(first, static_cast<int>(n)))];
  };
  for (size_t i = 0; i < kLetters.size(); ++i)
    at(PcKey::kA, i) = {kLetters.substr(i, 1), row_scan(kLetters[i]),
                        static_cast<uint8_t>(kLetters[i])};
  for (size_t i = 0; i < kDigits.size(); ++i)
    at(PcKey::k0, i) = {kDigits.substr(i, 1), row_scan(kDigits[i]),
                        static_cast<uint8_t>(kDigits[i])};
  for (size_t i = 0; i < std::size(kFunctionNames); ++i)
    at(PcKey::kF1, i) = {kFunctionNames[i], static_cast<uint8_t>(kF1Scan + i), 0};
  // Each of these entries carries its key, so their order in `kNamedKeys` does not matter.
  for (const Named& n : kNamedKeys) keys[static_cast<size_t>(n.key)] = n.entry;
  return keys;
}
constexpr std::array<KeyEntry, kPcKeyCount> kKeys = make_keys();

// This turns a key left out of the tables above into a build error. It sees only `kPcKeyCount`
// entries, so `kDelete` must stay the last enumerator or the count must change with it.
constexpr bool every_key_has_a_name_and_a_scan_code() {
  for (const KeyEntry& k : kKeys)
    if (k.name.empty() || k.scan == 0) return false;
  return true;
}
static_assert(every_key_has_a_name_and_a_scan_code(), "a PcKey without its row in the table");

constexpr bool is_letter(PcKey key) {
  return key >= PcKey::kA && key <= PcKey::kZ;
}
constexpr bool is_digit(PcKey key) {
  return key >= PcKey::k0 && key <= PcKey::k9;
}

}  // namespace

uint16_t pc_key_code(PcKey key, KeyModifiers mods) {
  const KeyEntry& k = kKeys[static_cast<size_t>(key)];
  if (is_letter(key)) {
    // The order of the tests decides between modifiers held together: Alt wins over Ctrl, and Ctrl
    // over Shift.
    if (mods.alt) return pc_key(k.scan, 0);
    // Ctrl and c give 3, as 'c' is two after 'a'.
    if (mods.ctrl) return pc_key(k.scan, static_cast<uint8_t>(k.character - 'a' + 1));
    return pc_key(k.scan, static_cast<uint8_t>(mods.shift ? k.character - 'a' + 'A' : k.character));
  }
  if (is_digit(key)) {
    if (mods.alt || mods.ctrl) return pc_key(k.scan, 0);
    // Shift and 2 keep the scan code 0x03 but give '@', found at index '2' - '0'.
    if (mods.shift)
      return pc_key(k.scan,
                    static_cast<uint8_t>(kShiftedDigits[static_cast<size_t>(k.character - '0')]));
  }
  // Digits without modifiers end up here with all the keys that are neither letter nor digit; for
  // the arrows the character is 0, and only the scan code tells them apart.
  return pc_key(k.scan, k.character);
}

std::string_view pc_key_name(PcKey key) {
  return kKeys[static_cast<size_t>(key)].name;
}

// The match is exact and minds the case, so a capital letter finds nothing here; `pc_key_named`
// lowers it first. An empty name finds nothing either, since no entry has one.
std::optional<PcKey> pc_key_by_name(std::string_view name) {
  for (size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i].name == name) return static_cast<PcKey>(i);
  return std::nullopt;
}

std::optional<uint16_t> pc_key_named(std::string_view name, KeyModifiers mods) {
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
    const char lower[1] = {static_cast<char>(name[0] - 'A' + 'a')};
    mods.shift = !mods.shift;
    // Each letter from a to z has an entry, so the lookup always finds a key and can be
    // dereferenced without a test.
    return pc_key_code(*pc_key_by_name(std::string_view(lower, 1)), mods);
  }
  if (std::optional<PcKey> key = pc_key_by_name(name)) return pc_key_code(*key, mods);
  return std::nullopt;
}

}  // namespace zembrot
