// The MOD file writer: the 31-sample header with big-endian word fields, the order list, the
// signature for the channel count, the pattern cells and the signed 8-bit sample data.
#include <algorithm>

#include "modbuild.h"

namespace zembrot::modbuild {

namespace {

constexpr size_t kHeaderBytes = 1084;
constexpr size_t kSampleRecordAt = 20;
constexpr size_t kSampleRecordBytes = 30;
constexpr size_t kSongLengthAt = 950;
constexpr size_t kRestartAt = 951;
constexpr size_t kOrderAt = 952;
constexpr size_t kSignatureAt = 1080;
constexpr size_t kCellBytes = 4;

void put_word(std::vector<uint8_t>& out, size_t at, size_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

void put_text(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t size) {
  for (size_t i = 0; i < size && i < text.size(); ++i) out[at + i] = static_cast<uint8_t>(text[i]);
}

const char* signature(int channels) {
  switch (channels) {
    case 6:
      return "6CHN";
    case 8:
      return "8CHN";
    default:
      return "M.K.";
  }
}

}  // namespace

std::vector<uint8_t> write_module(const Song& song) {
  std::vector<uint8_t> out(kHeaderBytes, 0);
  put_text(out, 0, song.title, kTitleBytes);
  for (size_t n = 0; n < song.samples.size(); ++n) {
    const Sample& s = song.samples[n];
    const size_t at = kSampleRecordAt + kSampleRecordBytes * n;
    put_text(out, at, s.name, kSampleNameBytes);
    put_word(out, at + 22, s.data.size() / 2);
    out[at + 24] = static_cast<uint8_t>(s.finetune & 0x0F);
    out[at + 25] = static_cast<uint8_t>(s.volume);
    if (s.loop_length > 2) {
      put_word(out, at + 26, s.loop_start / 2);
      put_word(out, at + 28, s.loop_length / 2);
    } else {
      put_word(out, at + 28, 1);  // the customary "no loop": one word
    }
  }
  out[kSongLengthAt] = static_cast<uint8_t>(song.order.size());
  out[kRestartAt] = static_cast<uint8_t>(song.restart);
  for (size_t i = 0; i < song.order.size() && i < static_cast<size_t>(kMaxOrders); ++i) {
    out[kOrderAt + i] = static_cast<uint8_t>(song.order[i]);
  }
  put_text(out, kSignatureAt, signature(song.channels), 4);

  for (const Pattern& p : song.patterns) {
    for (int r = 0; r < kRowsPerPattern; ++r) {
      for (int c = 0; c < song.channels; ++c) {
        const Cell& cell = p.rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
        out.push_back(static_cast<uint8_t>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F)));
        out.push_back(static_cast<uint8_t>(cell.period & 0xFF));
        out.push_back(static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F)));
        out.push_back(cell.param);
      }
    }
  }
  (void)kCellBytes;
  for (const Sample& s : song.samples) {
    for (int8_t b : s.data) out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

}  // namespace zembrot::modbuild
