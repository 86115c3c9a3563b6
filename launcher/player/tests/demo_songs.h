// Two demonstration songs built in code for the benchmarks, the peer comparison and the fuzz
// seeds: notes on every channel with slides, volume changes, speed and breaks, samples that
// loop and samples that play once.
#pragma once

#include <cmath>

#include "launcher/player/tables.h"
#include "launcher/player/tests/module_builder.h"

namespace zembrot::testing {

// `peer_safe`: only effects on which ProTracker-style players agree with this player (no
// arpeggio or vibrato, whose modulated period the trace does not show, no sync, no note cut or
// delay, volumes kept below 64).
inline ModuleBuilder demo_song(int channels, bool peer_safe = false) {
  ModuleBuilder b(channels == 8 ? "8CHN" : channels == 6 ? "6CHN" : "M.K.", channels);
  b.song(4, 0, {0, 1, 2, 3});
  // A looping tone (one cycle of a sine repeated), a decaying noise burst, a square wave.
  std::vector<uint8_t> tone(4000), noise(6000), square(512);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<uint8_t>(
        static_cast<int8_t>(100 * std::sin(6.2831853 * static_cast<double>(i) / 64.0)));
  }
  uint32_t seed = 1;
  for (size_t i = 0; i < noise.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    int amplitude = 120 - static_cast<int>(i * 120 / noise.size());
    noise[i] = static_cast<uint8_t>(
        static_cast<int8_t>(static_cast<int>((seed >> 16) % (2 * amplitude + 1)) - amplitude));
  }
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 16) % 2 ? 0x50 : 0xB0;
  b.sample(
      1, {.length_words = 2000, .volume = 48, .loop_start = 0, .loop_length = 2000, .data = tone});
  b.sample(2, {.length_words = 3000, .volume = 60, .data = noise});
  b.sample(
      3, {.length_words = 256, .volume = 40, .loop_start = 0, .loop_length = 256, .data = square});
  for (int pattern = 0; pattern < 4; ++pattern) {
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < channels; ++ch) {
        int note = (row * 5 + ch * 7 + pattern * 3) % 30;
        int period = kPeriodTable[0][static_cast<size_t>(note)];
        if ((row + ch) % 4 == 0) {
          b.cell(pattern, row, ch, 1 + (ch + row / 4) % 3, period);
        } else if ((row + ch) % 4 == 2) {
          int kind = (row / 2 + ch + pattern) % 8;
          switch (kind) {
            case 0:
              b.cell(pattern, row, ch, 0, 0, 0xA, 0x02);
              break;
            case 1:
              b.cell(pattern, row, ch, 0, 0, 0x1, 0x03);
              break;
            case 2:
              b.cell(pattern, row, ch, 0, 0, 0x2, 0x02);
              break;
            case 3:
              b.cell(pattern, row, ch, 0, period, 0x3, 0x08);
              break;
            case 4:
              b.cell(pattern, row, ch, 0, 0, 0xC, 0x20 + ch);
              break;
            case 5:
              if (peer_safe) {
                b.cell(pattern, row, ch, 0, 0, 0xE, 0xA2);
              } else {
                b.cell(pattern, row, ch, 0, 0, 0x4, 0x46);
              }
              break;
            case 6:
              if (peer_safe) {
                b.cell(pattern, row, ch, 0, 0, 0xE, 0x12);
              } else {
                b.cell(pattern, row, ch, 0, 0, 0x0, 0x37);
              }
              break;
            default:
              b.cell(pattern, row, ch, 0, 0, 0xA, 0x10);
              break;
          }
        }
      }
    }
  }
  b.cell(0, 0, 0, 1, 428, 0xF, 0x05);
  b.cell(1, 0, 1, 0, 0, 0xF, 0x96);
  b.cell(2, 48, 1, 0, 0, 0xD, 0x08);
  b.cell(3, 0, 1, 0, 0, 0xF, 0x7D);
  return b;
}

}  // namespace zembrot::testing
