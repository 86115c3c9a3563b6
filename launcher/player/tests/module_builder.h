// Builds MOD files in memory for the player's tests, benchmarks and fuzz seeds: a header with
// sample fields, signature, song length, restart and order list, patterns set cell by cell, and
// sample data that is either given or a recognisable ramp.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace zembrot::testing {

struct SampleSpec {
  uint16_t length_words = 0;
  uint8_t finetune = 0;
  uint8_t volume = 64;
  uint16_t loop_start = 0;    // as stored in the file (words, or bytes in the 15-sample layout)
  uint16_t loop_length = 0;   // as stored in the file
  std::vector<uint8_t> data;  // empty: bytes n + 1 (mod 256) for the sample's n-th byte
};

class ModuleBuilder {
 public:
  // signature "M.K.", "FLT4", "6CHN", "8CHN", "OCTA"; "" gives the 15-sample layout.
  explicit ModuleBuilder(std::string signature = "M.K.", int channels = 4)
      : signature_(std::move(signature)), channels_(channels) {}

  ModuleBuilder& song(uint8_t length, uint8_t restart, std::vector<uint8_t> orders) {
    length_ = length;
    restart_ = restart;
    orders_ = std::move(orders);
    return *this;
  }
  ModuleBuilder& sample(int number, SampleSpec spec) {
    samples_[number] = std::move(spec);
    return *this;
  }
  // A cell as the file holds it: sample 0..255, period 0..4095, effect 0..15, parameter.
  ModuleBuilder& cell(int pattern, int row, int channel, int sample, int period, int effect = 0,
                      int parameter = 0) {
    cells_[{pattern, row, channel}] = {
        static_cast<uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F)),
        static_cast<uint8_t>(period & 0xFF),
        static_cast<uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F)),
        static_cast<uint8_t>(parameter)};
    return *this;
  }
  // Raw bytes appended after the sample data (a file longer than the module says).
  ModuleBuilder& trailer(std::vector<uint8_t> bytes) {
    trailer_ = std::move(bytes);
    return *this;
  }

  int sample_slots() const { return signature_.empty() ? 15 : 31; }
  int pattern_count() const {
    int highest = 0;
    for (size_t i = 0; i < 128; ++i) highest = std::max<int>(highest, order(i));
    return highest + 1;
  }
  uint8_t order(size_t i) const { return i < orders_.size() ? orders_[i] : 0; }

  std::vector<uint8_t> bytes() const {
    const bool long_layout = !signature_.empty();
    const size_t header = long_layout ? 1084 : 600;
    std::vector<uint8_t> out(header, 0);
    for (int n = 1; n <= sample_slots(); ++n) {
      auto it = samples_.find(n);
      if (it == samples_.end()) continue;
      const SampleSpec& s = it->second;
      size_t f = 42 + 30 * static_cast<size_t>(n - 1);
      out[f] = static_cast<uint8_t>(s.length_words >> 8);
      out[f + 1] = static_cast<uint8_t>(s.length_words);
      out[f + 2] = s.finetune;
      out[f + 3] = s.volume;
      out[f + 4] = static_cast<uint8_t>(s.loop_start >> 8);
      out[f + 5] = static_cast<uint8_t>(s.loop_start);
      out[f + 6] = static_cast<uint8_t>(s.loop_length >> 8);
      out[f + 7] = static_cast<uint8_t>(s.loop_length);
    }
    size_t song = long_layout ? 950 : 470;
    out[song] = length_;
    out[song + 1] = restart_;
    for (size_t i = 0; i < 128; ++i) out[song + 2 + i] = order(i);
    if (long_layout) {
      for (size_t i = 0; i < 4; ++i) out[1080 + i] = static_cast<uint8_t>(signature_[i]);
    }
    const size_t pattern_bytes = static_cast<size_t>(channels_) * 256;
    const size_t patterns_at = out.size();
    out.resize(patterns_at + pattern_bytes * static_cast<size_t>(pattern_count()), 0);
    for (const auto& [key, cell] : cells_) {
      auto [pattern, row, channel] = key;
      size_t at = patterns_at + pattern_bytes * static_cast<size_t>(pattern) +
                  static_cast<size_t>(row * channels_ + channel) * 4;
      for (size_t b = 0; b < 4; ++b) out[at + b] = cell[b];
    }
    for (int n = 1; n <= sample_slots(); ++n) {
      auto it = samples_.find(n);
      if (it == samples_.end()) continue;
      const SampleSpec& s = it->second;
      size_t bytes = size_t{s.length_words} * 2;
      for (size_t b = 0; b < bytes; ++b) {
        out.push_back(b < s.data.size() ? s.data[b] : static_cast<uint8_t>(b + 1));
      }
    }
    out.insert(out.end(), trailer_.begin(), trailer_.end());
    return out;
  }

 private:
  std::string signature_;
  int channels_;
  uint8_t length_ = 1;
  uint8_t restart_ = 127;
  std::vector<uint8_t> orders_{0};
  std::map<int, SampleSpec> samples_;
  std::map<std::array<int, 3>, std::array<uint8_t, 4>> cells_;
  std::vector<uint8_t> trailer_;
};

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zembrot::testing
