// A small 4-channel "M.K." module written from code, for the launcher's tests: one sample, a
// chosen highest order entry (which sets the pattern count) and an optional sync command
// (effect 7) on the first row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zembrot::launcher::testing {

struct TinyModule {
  uint8_t highest_pattern = 0;  // order entry 1 names it, so the pattern count is this + 1
  uint16_t sample_words = 64;   // sample 1's length in words
  bool sync_on_first_row = false;
};

inline std::vector<uint8_t> build_tiny_module(const TinyModule& spec) {
  constexpr size_t kHeader = 1084;
  constexpr size_t kPatternBytes = 4 * 256;
  size_t patterns = size_t{spec.highest_pattern} + 1;
  std::vector<uint8_t> mod(kHeader + patterns * kPatternBytes + size_t{spec.sample_words} * 2);
  auto put16 = [&](size_t at, uint16_t v) {  // big-endian, as the file keeps its words
    mod[at] = static_cast<uint8_t>(v >> 8);
    mod[at + 1] = static_cast<uint8_t>(v);
  };
  put16(42, spec.sample_words);
  mod[45] = 64;  // volume
  put16(48, 1);  // loop length 1 word: plays once
  mod[950] = 2;  // song length
  mod[952] = 0;
  mod[953] = spec.highest_pattern;
  mod[1080] = 'M';
  mod[1081] = '.';
  mod[1082] = 'K';
  mod[1083] = '.';
  // Row 0, channel 0 of pattern 0: sample 1 at period 428 (C-2).
  uint8_t* cell = &mod[kHeader];
  cell[0] = 0x01;
  cell[1] = 0xAC;
  cell[2] = static_cast<uint8_t>(0x10 | (spec.sync_on_first_row ? 0x07 : 0x00));
  cell[3] = 0x00;
  size_t sample = kHeader + patterns * kPatternBytes;
  for (size_t i = 0; i < size_t{spec.sample_words} * 2; ++i) {
    mod[sample + i] = static_cast<uint8_t>(i * 7);
  }
  return mod;
}

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zembrot::launcher::testing
