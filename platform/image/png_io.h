// PNG files for the magazine's pictures: writing a picture with a VGA palette (components
// 0..63) and reading a palette PNG back as indices plus its 8-bit palette; truecolour pictures
// with alpha, for the desktop icons; and any PNG read as RGB, to be fitted to a palette.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zembrot::png {

// Writes an 8-bit indexed PNG of width x height pixels with a full 256-entry palette given as
// VGA DAC components 0..63 (red, green, blue per entry), scaled as the display shows them
// (Vga::rgba_colours in platform/devices/vga/vga.h).
bool write_indexed_vga(const std::string& path, const uint8_t* pixels, int width, int height,
                       const uint8_t palette_vga[768], std::string* error);

// Writes a truecolour PNG with alpha: four bytes (red, green, blue, alpha) per pixel.
bool write_rgba(const std::string& path, const uint8_t* rgba, int width, int height,
                std::string* error);

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;          // one palette index per pixel, rows top to bottom
  std::array<uint8_t, 768> palette8{};  // 8-bit red, green, blue per entry; unused entries 0
  int palette_size = 0;                 // number of entries in the file's palette
};

// Reads a palette PNG (bit depth 1, 2, 4 or 8) into one index per pixel. Any other colour type
// is refused with a message naming the file and what it holds.
bool read_indexed(const std::string& path, Image* out, std::string* error);

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // red, green, blue per pixel, rows top to bottom
};

// Reads any PNG (grey, RGB or palette, with or without alpha, any bit depth, interlaced or
// not) as 8-bit RGB, what is transparent laid on black.
bool read_rgb(const std::string& path, RgbImage* out, std::string* error);

}  // namespace zembrot::png
