// The Mazovia code page as the reader's font draws it, and the UTF-8 conversions both ways.
#include <array>
#include <cstdio>
#include <string>

#include "platform/machine/printable.h"
#include "zembrot_text.h"

namespace zembrot::text {
namespace {

// Code page 437, one Unicode character per byte; the Polish letters of Mazovia replace their
// code page 437 neighbours at 134, 141, 143..146, 149, 152, 156, 158 and 160..167.
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0..31: NUL, then the control-code symbols the font draws for bytes 1..31.
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 32..127: ASCII, with the house sign at 127.
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E,
    0x2302,
    // 128..143: C cedilla, u e a a umlauts, a grave, a-ogonek, c cedilla, e circumflex, e umlaut,
    // e grave, i umlaut, i circumflex, c-acute, A umlaut, A-ogonek.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x0105, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x0107, 0x00C4, 0x0104,
    // 144..159: E-ogonek, e-ogonek, l-stroke, o circumflex, o umlaut, C-acute, u circumflex,
    // u grave, S-acute, O umlaut, U umlaut, cent, L-stroke, yen, s-acute, f hook.
    0x0118, 0x0119, 0x0142, 0x00F4, 0x00F6, 0x0106, 0x00FB, 0x00F9, 0x015A, 0x00D6, 0x00DC, 0x00A2,
    0x0141, 0x00A5, 0x015B, 0x0192,
    // 160..175: Z-acute, Z-dot, o-acute, O-acute, n-acute, N-acute, z-acute, z-dot, then code
    // page 437's inverted question mark, reversed not, not, one half, one quarter, inverted
    // exclamation mark and the two guillemets.
    0x0179, 0x017B, 0x00F3, 0x00D3, 0x0144, 0x0143, 0x017A, 0x017C, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 176..223: shading, line drawing and blocks.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 224..255: Greek and mathematical signs; the font leaves them blank.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr char32_t kByteOrderMark = 0xFEFF;

void append_utf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at pos; returns its length, or 0 for a malformed sequence
// (overlong forms, surrogates and values above U+10FFFF included).
size_t decode_utf8(std::string_view s, size_t pos, char32_t* c) {
  const auto b0 = static_cast<uint8_t>(s[pos]);
  if (b0 < 0x80) {
    *c = b0;
    return 1;
  }
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1Fu, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0Fu, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<uint8_t>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *c = value;
  return length;
}

std::string describe(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  std::string text = buffer;
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
    text += " '";
    append_utf8(c, &text);
    text += "'";
  }
  return text;
}

}  // namespace

std::string to_string(const TextError& error) {
  // The file as the user named it, escaped and cut as every tool's message shows a path.
  return printable_path(error.file) + ":" + std::to_string(error.line) + ":" +
         std::to_string(error.column) + ": " + (error.warning ? "warning: " : "") + error.rule;
}

std::ostream& operator<<(std::ostream& out, const TextError& error) {
  return out << to_string(error);
}

char32_t mazovia_code_point(uint8_t code) {
  return kGlyphs[code];
}

bool drawn_blank(uint8_t code) {
  switch (code) {
    case 0:
    case 20:
    case 21:
    case 133:
    case 135:
    case 136:
    case 137:
    case 138:
    case 139:
    case 140:
    case 142:
    case 147:
    case 148:
    case 150:
    case 151:
    case 153:
    case 154:
    case 155:
    case 157:
    case 159:
      return true;
    default:
      return code >= 224;
  }
}

int mazovia_code(char32_t character) {
  if (character >= 0x20 && character < 0x7F) return static_cast<int>(character);
  if (character < 0x80) return -1;  // other ASCII controls are not text
  for (int code = 1; code < 256; ++code) {
    const auto byte = static_cast<uint8_t>(code);
    if (kGlyphs[byte] != character) continue;
    // The symbols of CR and LF would turn into line breaks; blank cells would show nothing.
    if (byte == kCr || byte == kLf || drawn_blank(byte)) return -1;
    return code;
  }
  return -1;
}

bool utf8_to_mazovia(std::string_view utf8, const std::string& file, std::string* out,
                     std::vector<TextError>* errors) {
  std::string result;
  result.reserve(utf8.size() + utf8.size() / 32);
  bool ok = true;
  int line = 1;
  int column = 1;
  bool line_open = false;  // characters written since the last line end
  auto fail = [&](std::string rule) {
    ok = false;
    if (errors) errors->push_back({file, line, column, std::move(rule)});
  };
  size_t pos = 0;
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < utf8.size()) {
    char32_t c = 0;
    const size_t length = decode_utf8(utf8, pos, &c);
    if (length == 0) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "invalid UTF-8 byte 0x%02X",
                    static_cast<unsigned>(static_cast<uint8_t>(utf8[pos])));
      fail(buffer);
      // One report for the whole broken sequence: skip the continuation bytes after it.
      ++pos;
      while (pos < utf8.size() && (static_cast<uint8_t>(utf8[pos]) & 0xC0) == 0x80) ++pos;
      ++column;
      line_open = true;
      continue;
    }
    if (c == '\r' && pos + 1 < utf8.size() && utf8[pos + 1] == '\n') {
      ++pos;  // CR LF: the LF below ends the line
      continue;
    }
    pos += length;
    if (c == '\n') {
      result += "\r\n";
      ++line;
      column = 1;
      line_open = false;
      continue;
    }
    if (c == '\r') {
      fail("CR without LF: a line ends with LF or CR LF");
    } else if (c == '\t') {
      fail("tab character: the reader has no tab stops, use spaces");
    } else if (c == kByteOrderMark && line == 1 && column == 1) {
      // a second byte order mark right at the start: drop it as well
      continue;
    } else {
      const int code = mazovia_code(c);
      if (code < 0) {
        fail("character " + describe(c) + " has no code in the issue's code page (Mazovia)");
      } else {
        result.push_back(static_cast<char>(code));
      }
    }
    line_open = true;
    ++column;
  }
  if (line_open) result += "\r\n";
  if (ok && out) *out = std::move(result);
  return ok;
}

std::string mazovia_to_utf8(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size() + bytes.size() / 4);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if ((b == kCr || b == kLf) && i + 1 < bytes.size()) {
      const auto next = static_cast<uint8_t>(bytes[i + 1]);
      if (next == (b == kCr ? kLf : kCr)) {
        result.push_back('\n');
        ++i;
        continue;
      }
    }
    append_utf8(kGlyphs[b], &result);
  }
  return result;
}

}  // namespace zembrot::text
