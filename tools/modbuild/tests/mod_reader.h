// A small MOD reader for tests, written apart from the builder so that it checks the file the
// way a player sees it: header, sample records, order list, pattern cells and sample data; and
// a walk over the order list that adds up the time until the song comes back to a place it
// has already played (speed, tempo, break and jump as this player applies them).
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace zembrot::modtest {

struct ModCell {
  int sample = 0, period = 0, effect = 0, param = 0;
};

struct ModSample {
  std::string name;
  size_t length = 0;  // bytes
  int finetune = 0, volume = 0;
  size_t loop_start = 0, loop_length = 0;  // bytes
  std::vector<int8_t> data;
};

struct Mod {
  std::string title, signature;
  int channels = 0;
  int song_length = 0, restart = 0;
  std::array<int, 128> order{};
  int pattern_count = 0;
  std::vector<std::vector<ModCell>> patterns;  // [pattern][row * channels + channel]
  std::array<ModSample, 31> samples;
  size_t trailing = 0;  // bytes after the last sample (should be none)

  const ModCell& cell(int pattern, int row, int channel) const {
    return patterns[static_cast<size_t>(pattern)][static_cast<size_t>(row * channels + channel)];
  }
};

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Parses a 31-sample module; nullopt when the bytes are too short or the signature unknown.
inline std::optional<Mod> parse_mod(const std::vector<uint8_t>& b) {
  if (b.size() < 1084) return std::nullopt;
  auto word = [&](size_t at) { return static_cast<size_t>(b[at] << 8 | b[at + 1]); };
  auto text = [&](size_t at, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && b[at + i] != 0; ++i) s += static_cast<char>(b[at + i]);
    return s;
  };
  Mod m;
  m.title = text(0, 20);
  m.signature = std::string(b.begin() + 1080, b.begin() + 1084);
  if (m.signature == "M.K." || m.signature == "FLT4")
    m.channels = 4;
  else if (m.signature == "6CHN")
    m.channels = 6;
  else if (m.signature == "8CHN" || m.signature == "OCTA")
    m.channels = 8;
  else
    return std::nullopt;
  for (size_t n = 0; n < 31; ++n) {
    const size_t at = 20 + 30 * n;
    ModSample& s = m.samples[n];
    s.name = text(at, 22);
    s.length = word(at + 22) * 2;
    s.finetune = b[at + 24];
    s.volume = b[at + 25];
    s.loop_start = word(at + 26) * 2;
    s.loop_length = word(at + 28) * 2;
  }
  m.song_length = b[950];
  m.restart = b[951];
  int highest = 0;
  for (size_t i = 0; i < 128; ++i) {
    m.order[i] = b[952 + i];
    highest = std::max(highest, m.order[i]);
  }
  m.pattern_count = highest + 1;
  size_t at = 1084;
  const size_t cells = static_cast<size_t>(64 * m.channels);
  for (int p = 0; p < m.pattern_count; ++p) {
    if (at + cells * 4 > b.size()) return std::nullopt;
    std::vector<ModCell> pat(cells);
    for (auto& c : pat) {
      c.sample = (b[at] & 0xF0) | (b[at + 2] >> 4);
      c.period = (b[at] & 0x0F) << 8 | b[at + 1];
      c.effect = b[at + 2] & 0x0F;
      c.param = b[at + 3];
      at += 4;
    }
    m.patterns.push_back(std::move(pat));
  }
  for (auto& s : m.samples) {
    if (at + s.length > b.size()) return std::nullopt;
    for (size_t i = 0; i < s.length; ++i) s.data.push_back(static_cast<int8_t>(b[at + i]));
    at += s.length;
  }
  m.trailing = b.size() - at;
  return m;
}

// Seconds from the start until the song reaches an order position it has played before in the
// same state (entry row, speed, tick rate): its length to the loop. loop_position receives the
// order position the song goes back to. Tick rate R = floor(2 x tempo / 5) ticks per second.
inline double seconds_to_loop(const Mod& m, int* loop_position = nullptr) {
  int speed = 6, rate = 50, pos = 0, brk = 0;
  double t = 0;
  std::set<std::tuple<int, int, int, int>> seen;
  for (int guard = 0; guard < 100000; ++guard) {
    if (pos >= m.song_length) pos = m.restart < 120 ? m.restart : 0;
    if (!seen.insert({pos, brk, speed, rate}).second) {
      if (loop_position) *loop_position = pos;
      return t;
    }
    const int pattern = m.order[static_cast<size_t>(pos)];
    int row = brk;
    brk = 0;
    ++pos;
    for (; row < 64; ++row) {
      std::optional<int> jump, brk_row;
      for (int c = 0; c < m.channels; ++c) {
        const ModCell& cell = m.cell(pattern, row, c);
        if (cell.effect == 0xF && cell.param != 0) {
          if (cell.param < 32)
            speed = cell.param;
          else
            rate = 2 * cell.param / 5;
        } else if (cell.effect == 0xB) {
          jump = cell.param;
        } else if (cell.effect == 0xD) {
          brk_row = cell.param >= 0x64 ? 63 : (cell.param >> 4) * 10 + (cell.param & 15);
        }
      }
      t += static_cast<double>(speed) / rate;
      if (jump || brk_row) {
        if (jump) pos = *jump;
        brk = brk_row.value_or(0);
        break;
      }
    }
  }
  return -1;
}

}  // namespace zembrot::modtest
