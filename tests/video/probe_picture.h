// What the video probe draws and loads, shared with the tests that check its screenshots: the
// display window's 64 KiB pattern and its 256 colours (the first 128 loaded through the video
// BIOS, the rest through the colour table ports).
#pragma once

#include <cstdint>

namespace zembrot::video_probe {

constexpr uint8_t kMarkColour = 255;   // a pixel the left button paints
constexpr uint16_t kScrollUnits = 80;  // one screen row of 320 bytes, in 4-byte units
constexpr int kBiosColours = 128;

constexpr uint8_t pattern(uint32_t offset) {
  return static_cast<uint8_t>((offset * 7 + offset / 320 * 3) & 0xFF);
}

// Red, green, blue (0..63) of colour `c`.
constexpr uint8_t component(int c, int which) {
  switch (which) {
    case 0:
      return static_cast<uint8_t>(c & 63);
    case 1:
      return static_cast<uint8_t>((c * 5) & 63);
    default:
      return static_cast<uint8_t>(63 - ((c >> 2) & 63));
  }
}

}  // namespace zembrot::video_probe
