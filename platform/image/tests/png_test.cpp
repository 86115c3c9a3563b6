// Round trips through the indexed PNG writer and reader, the VGA component scaling, the
// refusal of PNGs that carry no palette, and any PNG read as RGB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/devices/vga/vga.h"
#include "platform/image/png_io.h"
#include "tests/support/grey_png.h"
#include "tests/support/scratch.h"

namespace zembrot::png {
namespace test_support = ::zembrot::test_support;
namespace {

// A file's name in a folder of the test's own.
std::string temp_path(const test_support::ScratchFolder& folder, const std::string& name) {
  return (folder / name).string();
}

TEST(PngScale, VgaComponentsScaleAndComeBackExactly) {
  EXPECT_EQ(dac_to_8bit(0), 0);
  EXPECT_EQ(dac_to_8bit(63), 255);
  EXPECT_EQ(dac_to_8bit(32), 130);  // 32 * 255 / 63 = 129.5 rounds up
  for (int c = 0; c < 64; ++c) EXPECT_EQ(dac_from_8bit(dac_to_8bit(static_cast<uint8_t>(c))), c);
}

TEST(PngIo, PictureAndPaletteRoundTrip) {
  test_support::ScratchFolder scratch("zembrot-png");
  constexpr int kW = 320, kH = 200;
  std::vector<uint8_t> pixels(kW * kH);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>((i * 5) % 64);
  const std::string path = temp_path(scratch, "roundtrip.png");
  std::string error;
  ASSERT_TRUE(write_indexed_vga(path, pixels.data(), kW, kH, palette, &error)) << error;
  Image image;
  ASSERT_TRUE(read_indexed(path, &image, &error)) << error;
  EXPECT_EQ(image.width, kW);
  EXPECT_EQ(image.height, kH);
  EXPECT_EQ(image.palette_size, 256);
  EXPECT_EQ(image.pixels, pixels);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(dac_from_8bit(image.palette8[i]), palette[i]) << i;
}

TEST(PngIo, SamePictureGivesSameBytes) {
  test_support::ScratchFolder scratch("zembrot-png");
  std::vector<uint8_t> pixels(64 * 8, 3);
  uint8_t palette[768] = {};
  const std::string a = temp_path(scratch, "a.png"), b = temp_path(scratch, "b.png");
  ASSERT_TRUE(write_indexed_vga(a, pixels.data(), 64, 8, palette, nullptr));
  ASSERT_TRUE(write_indexed_vga(b, pixels.data(), 64, 8, palette, nullptr));
  auto slurp = [](const std::string& p) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    std::vector<char> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
    std::fclose(f);
    return bytes;
  };
  EXPECT_EQ(slurp(a), slurp(b));
}

TEST(PngIo, RefusesPngWithoutPalette) {
  test_support::ScratchFolder scratch("zembrot-png");
  const std::string path = temp_path(scratch, "grey.png");
  ASSERT_TRUE(test_support::write_grey_png(path, 4, 2));
  Image image;
  std::string error;
  EXPECT_FALSE(read_indexed(path, &image, &error));
  EXPECT_NE(error.find(path), std::string::npos);
  EXPECT_NE(error.find("not an indexed"), std::string::npos);
}

TEST(PngIo, RefusesMissingAndDamagedFiles) {
  test_support::ScratchFolder scratch("zembrot-png");
  Image image;
  std::string error;
  EXPECT_FALSE(read_indexed(temp_path(scratch, "missing.png"), &image, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);

  // A valid file cut short in its image data.
  std::vector<uint8_t> pixels(320 * 200);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 131 >> 3);
  uint8_t palette[768] = {};
  const std::string path = temp_path(scratch, "cut.png");
  ASSERT_TRUE(write_indexed_vga(path, pixels.data(), 320, 200, palette, nullptr));
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  EXPECT_FALSE(read_indexed(path, &image, &error));
  EXPECT_NE(error.find("damaged"), std::string::npos);
  RgbImage rgb;
  EXPECT_FALSE(read_rgb(path, &rgb, &error));
  EXPECT_NE(error.find("damaged"), std::string::npos);
  EXPECT_FALSE(read_rgb(temp_path(scratch, "missing.png"), &rgb, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// Whatever kind of PNG a paint program saves reads as the same RGB: grey, a palette, and
// colour with alpha, which is laid on black.
TEST(PngIo, AnyPngReadsAsRgb) {
  test_support::ScratchFolder scratch("zembrot-png");
  std::string error;
  RgbImage image;
  const std::string grey = temp_path(scratch, "grey.png");
  ASSERT_TRUE(test_support::write_grey_png(grey, 4, 2));
  ASSERT_TRUE(read_rgb(grey, &image, &error)) << error;
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 2);
  const std::vector<uint8_t> ramp = {0, 0, 0, 64, 64, 64, 128, 128, 128, 192, 192, 192};
  EXPECT_EQ(std::vector<uint8_t>(image.rgb.begin(), image.rgb.begin() + 12), ramp);
  EXPECT_EQ(std::vector<uint8_t>(image.rgb.begin() + 12, image.rgb.end()), ramp);

  const uint8_t pixels[3] = {2, 0, 1};
  uint8_t palette[768] = {};
  palette[3] = 63;                       // entry 1 red
  palette[6 + 1] = palette[6 + 2] = 32;  // entry 2 a dark cyan
  const std::string indexed = temp_path(scratch, "indexed.png");
  ASSERT_TRUE(write_indexed_vga(indexed, pixels, 3, 1, palette, &error)) << error;
  ASSERT_TRUE(read_rgb(indexed, &image, &error)) << error;
  EXPECT_EQ(image.rgb, (std::vector<uint8_t>{0, 130, 130, 0, 0, 0, 255, 0, 0}));

  const uint8_t rgba[8] = {200, 100, 50, 128, 10, 20, 30, 255};
  const std::string alpha = temp_path(scratch, "alpha.png");
  ASSERT_TRUE(write_rgba(alpha, rgba, 2, 1, &error)) << error;
  ASSERT_TRUE(read_rgb(alpha, &image, &error)) << error;
  EXPECT_EQ(image.rgb, (std::vector<uint8_t>{100, 50, 25, 10, 20, 30}));
}

}  // namespace
}  // namespace zembrot::png
