// The desktop icon on a title of known colours: its own size copies the square, a smaller one
// averages whole blocks, any size is opaque and square, and the SVG paints every pixel once in
// its colour.
#include "icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/devices/vga/vga.h"
#include "platform/image/png_io.h"

namespace zembrot::art {
namespace {

// Seven colours in a pattern that changes from pixel to pixel, so that any misplaced source
// pixel shows.
Screen patterned_title() {
  Screen s;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      s.pixels[static_cast<size_t>(y) * kScreenWidth + x] = static_cast<uint8_t>((x + 3 * y) % 7);
  for (int i = 0; i < 7; ++i) {
    s.palette[i * 3u] = static_cast<uint8_t>(9 * i);
    s.palette[i * 3u + 1] = static_cast<uint8_t>(63 - 9 * i);
    s.palette[i * 3u + 2] = static_cast<uint8_t>((20 * i) % 64);
  }
  return s;
}

std::array<int, 3> colour_at(const Screen& s, int x, int y) {
  const uint8_t index = s.pixels[static_cast<size_t>(kIconTop + y) * kScreenWidth + kIconLeft + x];
  return {dac_to_8bit(s.palette[index * 3u]), dac_to_8bit(s.palette[index * 3u + 1]),
          dac_to_8bit(s.palette[index * 3u + 2])};
}

TEST(ArtIcon, AtItsOwnSizeTheSquareIsCopied) {
  const Screen title = patterned_title();
  const std::vector<uint8_t> icon = draw_icon(title, kIconSide);
  for (int y = 0; y < kIconSide; ++y)
    for (int x = 0; x < kIconSide; ++x) {
      const uint8_t* px = &icon[(static_cast<size_t>(y) * kIconSide + x) * 4];
      const auto want = colour_at(title, x, y);
      ASSERT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), want) << x << "," << y;
      ASSERT_EQ(px[3], 255);
    }
}

TEST(ArtIcon, AtHalfSizeEachPixelIsTheRoundedMeanOfItsBlock) {
  const Screen title = patterned_title();
  const int half = kIconSide / 2;
  const std::vector<uint8_t> icon = draw_icon(title, half);
  for (int y = 0; y < half; ++y)
    for (int x = 0; x < half; ++x)
      for (int c = 0; c < 3; ++c) {
        const int sum = colour_at(title, 2 * x, 2 * y)[c] + colour_at(title, 2 * x + 1, 2 * y)[c] +
                        colour_at(title, 2 * x, 2 * y + 1)[c] +
                        colour_at(title, 2 * x + 1, 2 * y + 1)[c];
        ASSERT_EQ(icon[(static_cast<size_t>(y) * half + x) * 4 + c], (sum + 2) / 4)
            << x << "," << y << " component " << c;
      }
}

TEST(ArtIcon, EverySizeIsSquareOpaqueAndKeepsAUniformColour) {
  Screen flat;
  flat.palette[3] = 63;
  flat.palette[4] = 32;
  flat.palette[5] = 1;
  std::fill(flat.pixels.begin(), flat.pixels.end(), 1);
  for (int size : {16, 48, 100, 128, 256, 1024}) {
    const std::vector<uint8_t> icon = draw_icon(flat, size);
    ASSERT_EQ(icon.size(), static_cast<size_t>(size) * size * 4) << size;
    for (size_t i = 0; i < icon.size(); i += 4) {
      ASSERT_EQ(icon[i], 255) << size;
      ASSERT_EQ(icon[i + 1], dac_to_8bit(32)) << size;
      ASSERT_EQ(icon[i + 2], dac_to_8bit(1)) << size;
      ASSERT_EQ(icon[i + 3], 255) << size;
    }
  }
}

TEST(ArtIcon, TheSvgPaintsEveryPixelOnceInItsColour) {
  const Screen title = patterned_title();
  const std::string svg = draw_icon_svg(title);
  std::vector<int> painted(kIconSide * kIconSide, 0);
  std::vector<std::string> colour(kIconSide * kIconSide);
  for (size_t at = 0; (at = svg.find("<path fill=\"", at)) != std::string::npos;) {
    const std::string fill = svg.substr(at + 12, 7);
    const size_t d = svg.find("d=\"", at) + 3;
    const size_t end = svg.find('"', d);
    const std::string runs = svg.substr(d, end - d);
    int x = 0, y = 0, w = 0, back = 0;
    for (size_t p = 0; p < runs.size();) {
      int used = 0;
      ASSERT_EQ(std::sscanf(runs.c_str() + p, "M%d %dh%dv1h-%dz%n", &x, &y, &w, &back, &used), 4)
          << runs.substr(p, 30);
      ASSERT_EQ(w, back);
      for (int i = x; i < x + w; ++i) {
        ASSERT_TRUE(i >= 0 && i < kIconSide && y >= 0 && y < kIconSide) << i << "," << y;
        ++painted[static_cast<size_t>(y) * kIconSide + i];
        colour[static_cast<size_t>(y) * kIconSide + i] = fill;
      }
      p += static_cast<size_t>(used);
    }
    at = end;
  }
  for (int y = 0; y < kIconSide; ++y)
    for (int x = 0; x < kIconSide; ++x) {
      const size_t i = static_cast<size_t>(y) * kIconSide + x;
      ASSERT_EQ(painted[i], 1) << x << "," << y;
      const auto want = colour_at(title, x, y);
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02x%02x%02x", want[0], want[1], want[2]);
      ASSERT_EQ(colour[i], hex) << x << "," << y;
    }
}

}  // namespace
}  // namespace zembrot::art
