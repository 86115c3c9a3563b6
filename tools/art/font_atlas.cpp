// Font source parsing, atlas shading and the atlas rule checks.
#include "font_atlas.h"

#include <charconv>
#include <vector>

#include "tools/text/zembrot_text.h"

namespace zembrot::art {
namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads a decimal code 0..255 at the start of s; advances s past it.
bool read_code(std::string_view* s, int* code) {
  const char* begin = s->data();
  const char* end = begin + s->size();
  auto [ptr, ec] = std::from_chars(begin, end, *code);
  if (ec != std::errc() || *code < 0 || *code >= kGlyphCount) return false;
  s->remove_prefix(static_cast<size_t>(ptr - begin));
  return true;
}

std::string line_at(size_t index) {
  return "line " + std::to_string(index + 1);
}

}  // namespace

bool is_blank_code(int n) {
  // The cells the font leaves empty are the ones the text converter refuses, plus the space.
  return n == 32 || (n >= 0 && n <= 255 && text::drawn_blank(static_cast<uint8_t>(n)));
}

bool parse_font(std::string_view text, const std::string& file, Shapes* shapes,
                Problems* problems) {
  const size_t before = problems->size();
  *shapes = Shapes{};
  std::array<bool, kGlyphCount> defined{};
  std::array<int, kGlyphCount> alias_of;
  alias_of.fill(-1);
  std::array<size_t, kGlyphCount> alias_line{};
  const std::vector<std::string_view> lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i]);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() != '@') {
      problems->push_back({file, line_at(i), "expected a block header '@CODE name'"});
      continue;
    }
    std::string_view rest = line.substr(1);
    int code = 0;
    if (!read_code(&rest, &code)) {
      problems->push_back({file, line_at(i), "the code after '@' must be a number 0..255"});
      continue;
    }
    if (defined[code] || alias_of[code] >= 0) {
      problems->push_back({file, line_at(i), "code " + std::to_string(code) + " is defined twice"});
      continue;
    }
    rest = trim(rest);
    // "@CODE = OTHER" copies a shape; any other text after the code is the glyph's name (so
    // the equals sign itself can be named "=").
    if (!rest.empty() && rest.front() == '=') {
      std::string_view target = trim(rest.substr(1));
      int other = 0;
      if (!target.empty() && target.front() >= '0' && target.front() <= '9') {
        if (!read_code(&target, &other) || !trim(target).empty()) {
          problems->push_back({file, line_at(i), "'@CODE = OTHER' needs a code 0..255 after '='"});
          continue;
        }
        alias_of[code] = other;
        alias_line[code] = i;
        continue;
      }
    }
    Shape shape{};
    bool good = true;
    for (int row = 0; row < kCellHeight && good; ++row) {
      const size_t at = i + 1 + static_cast<size_t>(row);
      if (at >= lines.size()) {
        problems->push_back(
            {file, line_at(i),
             "glyph " + std::to_string(code) + " needs 7 pixel rows, the file ends first"});
        good = false;
        break;
      }
      const std::string_view pixels = trim(lines[at]);
      if (pixels.size() != kCellWidth) {
        problems->push_back({file, line_at(at),
                             "a pixel row has 6 characters ('#' or '.'), this one has " +
                                 std::to_string(pixels.size())});
        good = false;
        break;
      }
      for (int x = 0; x < kCellWidth; ++x) {
        if (pixels[x] == '#') {
          shape[row][x] = true;
        } else if (pixels[x] != '.') {
          problems->push_back(
              {file, line_at(at), std::string("pixel '") + pixels[x] + "' is neither '#' nor '.'"});
          good = false;
          break;
        }
      }
    }
    i += kCellHeight;
    if (good) {
      (*shapes)[code] = shape;
      defined[code] = true;
    }
  }
  for (int code = 0; code < kGlyphCount; ++code) {
    if (alias_of[code] < 0) continue;
    const int other = alias_of[code];
    if (!defined[other]) {
      problems->push_back({file, line_at(alias_line[code]),
                           "code " + std::to_string(other) + " has no shape of its own to copy"});
      continue;
    }
    (*shapes)[code] = (*shapes)[other];
  }
  return problems->size() == before;
}

std::array<uint8_t, kAtlasSize> build_atlas(const Shapes& shapes) {
  // Brightness by pixel row: light at the top of a face, deeper towards the baseline. The last
  // entry serves only the joining characters, which reach the seventh row.
  constexpr std::array<int, kCellHeight> kRowLevel = {11, 10, 9, 8, 6, 5, 4};
  constexpr int kEdgeLift = 1;    // a stroke's top-left rim catches the light
  constexpr int kTextureDip = 1;  // every other pixel of the lower rows is one step darker
  constexpr int kTextureFirstRow = 3;
  constexpr int kTopLevel = kGlyphColourLast - kGlyphColourFirst;
  std::array<uint8_t, kAtlasSize> atlas{};
  for (int code = 0; code < kGlyphCount; ++code) {
    const Shape& shape = shapes[code];
    const int origin = cell_offset(code);
    for (int y = 0; y < kCellHeight; ++y) {
      for (int x = 0; x < kCellWidth; ++x) {
        if (!shape[y][x]) continue;
        int level = kRowLevel[y];
        const bool open_above = y == 0 || !shape[y - 1][x];
        const bool open_left = x == 0 || !shape[y][x - 1];
        if (open_above || open_left) level += kEdgeLift;
        if (y >= kTextureFirstRow && ((x + y) & 1) != 0) level -= kTextureDip;
        if (level < 0) level = 0;
        if (level > kTopLevel) level = kTopLevel;
        atlas[origin + y * kAtlasWidth + x] = static_cast<uint8_t>(kGlyphColourFirst + level);
      }
    }
  }
  return atlas;
}

bool check_atlas(const uint8_t* atlas, const std::string& file, Problems* problems) {
  const size_t before = problems->size();
  auto pixel_name = [](int x, int y) {
    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  };
  // Colours, and nothing outside the 256 cells (the two right columns, the fifth row's tail).
  std::array<bool, kAtlasSize> in_cell{};
  for (int code = 0; code < kGlyphCount; ++code) {
    for (int y = 0; y < kCellHeight; ++y)
      for (int x = 0; x < kCellWidth; ++x) in_cell[cell_offset(code) + y * kAtlasWidth + x] = true;
  }
  for (int i = 0; i < kAtlasSize; ++i) {
    const uint8_t c = atlas[i];
    if (c == 0) continue;
    const int x = i % kAtlasWidth, y = i / kAtlasWidth;
    if (c < kGlyphColourFirst || c > kGlyphColourLast) {
      problems->push_back({file, pixel_name(x, y),
                           "colour " + std::to_string(c) + " is not a glyph shade (32..44) or 0"});
    } else if (!in_cell[i]) {
      problems->push_back({file, pixel_name(x, y), "pixel outside the 256 glyph cells"});
    }
  }
  for (int code = 0; code < kGlyphCount; ++code) {
    const int origin = cell_offset(code);
    const int cx = origin % kAtlasWidth, cy = origin / kAtlasWidth;
    int drawn = 0;
    int first_edge_x = -1, first_edge_y = -1;
    for (int y = 0; y < kCellHeight; ++y) {
      for (int x = 0; x < kCellWidth; ++x) {
        if (atlas[origin + y * kAtlasWidth + x] == 0) continue;
        ++drawn;
        if ((x == kCellWidth - 1 || y == kCellHeight - 1) && first_edge_x < 0) {
          first_edge_x = cx + x;
          first_edge_y = cy + y;
        }
      }
    }
    const std::string name = "glyph " + std::to_string(code);
    if (is_blank_code(code)) {
      if (drawn != 0) problems->push_back({file, pixel_name(cx, cy), name + " must be blank"});
      continue;
    }
    if (drawn == 0) {
      problems->push_back({file, pixel_name(cx, cy), name + " has no pixels"});
      continue;
    }
    const bool joins = code >= kJoiningFirst && code <= kJoiningLast;
    if (!joins && first_edge_x >= 0) {
      problems->push_back({file, pixel_name(first_edge_x, first_edge_y),
                           name + " reaches its cell's right column or bottom row; only 176..223 "
                                  "may, letters keep to the left 5 columns and top 6 rows"});
    }
  }
  return problems->size() == before;
}

}  // namespace zembrot::art
