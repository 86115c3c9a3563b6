// SPDX-License-Identifier: MIT
// A grey-scale PNG written straight through libpng, as a paint program might save one: the
// picture that the palette reader must refuse. For tests that link libpng.
#pragma once

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zembrot::test_support {

// `width` x `height` pixels of 8-bit grey, each row a ramp from black; false when the file
// cannot be opened.
inline bool write_grey_png(const std::string& path, int width, int height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x)
    row[static_cast<size_t>(x)] = static_cast<png_byte>(x * 256 / width);
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace zembrot::test_support
