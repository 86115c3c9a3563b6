// Indexed PNG reading and writing on top of libpng, with errors reported as text, never by
// longjmp escaping into the caller.
#include "platform/image/png_io.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "platform/devices/vga/vga.h"
#include "platform/machine/host_files.h"
#include "platform/machine/printable.h"

namespace zembrot::png {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors through this callback; the message is kept for the caller and
// control returns to the setjmp point of the running call.
void on_png_error(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text != nullptr) *text = message;
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

// `text` names the file as messages show a path: control bytes escaped, cut when very long.
void set_error(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

constexpr int kPaletteEntries = 256;
constexpr int kMaxSide = 16384;  // refuses absurd sizes before allocating for them

}  // namespace

namespace {

// One writer for both kinds: `bytes_per_pixel` 1 with a palette, or 4 for RGBA.
bool write_png(const std::string& path, const uint8_t* pixels, int width, int height,
               int bytes_per_pixel, const uint8_t* palette_vga, std::string* error) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    set_error(error, printable_path(path) + ": cannot write a picture of " + std::to_string(width) +
                         " x " + std::to_string(height) + " pixels");
    return false;
  }
  File file(host::open_stream(path, "wb"));
  if (!file) {
    set_error(error, printable_path(path) + ": cannot open for writing");
    return false;
  }
  std::string message;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, on_png_error, on_png_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    set_error(error, printable_path(path) + ": out of memory");
    return false;
  }
  std::array<png_color, kPaletteEntries> colours{};
  if (palette_vga != nullptr) {
    const auto rgba = Vga::rgba_colours(palette_vga);
    for (int i = 0; i < kPaletteEntries; ++i)
      colours[i] = {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
  }
  const size_t stride = static_cast<size_t>(width) * bytes_per_pixel;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * stride);
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    set_error(error, printable_path(path) + ": " + message);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               palette_vga != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette_vga != nullptr) png_set_PLTE(png, info, colours.data(), kPaletteEntries);
  // No time stamp or other varying chunk: the same picture always gives the same file.
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file.get()) != 0) {
    set_error(error, printable_path(path) + ": write failed");
    return false;
  }
  return true;
}

}  // namespace

bool write_indexed_vga(const std::string& path, const uint8_t* pixels, int width, int height,
                       const uint8_t palette_vga[768], std::string* error) {
  return write_png(path, pixels, width, height, 1, palette_vga, error);
}

bool write_rgba(const std::string& path, const uint8_t* rgba, int width, int height,
                std::string* error) {
  return write_png(path, rgba, width, height, 4, nullptr, error);
}

namespace {

// A PNG file opened for reading, its signature checked and libpng's structures made; both go
// away with the object. Each reader sets its own setjmp point before it calls into libpng.
struct PngReader {
  File file;
  std::string message;  // libpng's error, for the caller's setjmp branch
  png_structp png = nullptr;
  png_infop info = nullptr;

  ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }

  bool open(const std::string& path, std::string* error) {
    file.reset(host::open_stream(path, "rb"));
    if (!file) {
      set_error(error, printable_path(path) + ": cannot open");
      return false;
    }
    png_byte signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
      set_error(error, printable_path(path) + ": not a PNG file");
      return false;
    }
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, on_png_error, on_png_warning);
    info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
      set_error(error, printable_path(path) + ": out of memory");
      return false;
    }
    return true;
  }

  // After setjmp: the file's size, checked against what any reader takes.
  bool start(const std::string& path, png_uint_32* width, png_uint_32* height, std::string* error) {
    png_init_io(png, file.get());
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (*width == 0 || *height == 0 || *width > kMaxSide || *height > kMaxSide) {
      set_error(error, printable_path(path) + ": unsupported size " + std::to_string(*width) +
                           " x " + std::to_string(*height));
      return false;
    }
    return true;
  }
};

}  // namespace

bool read_indexed(const std::string& path, Image* out, std::string* error) {
  PngReader reader;
  if (!reader.open(path, error)) return false;
  png_structp png = reader.png;
  png_infop info = reader.info;
  Image image;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    set_error(error, printable_path(path) + ": damaged PNG: " + reader.message);
    return false;
  }
  png_uint_32 width = 0, height = 0;
  if (!reader.start(path, &width, &height, error)) return false;
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    set_error(error, printable_path(path) +
                         ": not an indexed (palette) PNG; save it with a palette of at most 256 "
                         "colours, one index per pixel");
    return false;
  }
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);  // one byte per index
  png_read_update_info(png, info);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.assign(static_cast<size_t>(width) * height, 0);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.pixels.data() + y * width;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count) != 0 && colours != nullptr) {
    image.palette_size = count;
    for (int i = 0; i < count && i < kPaletteEntries; ++i) {
      image.palette8[3 * i] = colours[i].red;
      image.palette8[3 * i + 1] = colours[i].green;
      image.palette8[3 * i + 2] = colours[i].blue;
    }
  }
  *out = std::move(image);
  return true;
}

bool read_rgb(const std::string& path, RgbImage* out, std::string* error) {
  PngReader reader;
  if (!reader.open(path, error)) return false;
  png_structp png = reader.png;
  png_infop info = reader.info;
  RgbImage image;
  std::vector<uint8_t> rgba;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    set_error(error, printable_path(path) + ": damaged PNG: " + reader.message);
    return false;
  }
  png_uint_32 width = 0, height = 0;
  if (!reader.start(path, &width, &height, error)) return false;
  // Whatever the file holds becomes four bytes a pixel: red, green, blue, alpha.
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // opaque, where the file has no alpha
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
    set_error(error, printable_path(path) + ": a PNG of a kind that cannot be read as RGB");
    return false;
  }
  rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = rgba.data() + static_cast<size_t>(y) * width * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    const unsigned alpha = rgba[4 * i + 3];
    for (int c = 0; c < 3; ++c)
      image.rgb[3 * i + c] = static_cast<uint8_t>((rgba[4 * i + c] * alpha + 127) / 255);
  }
  *out = std::move(image);
  return true;
}

}  // namespace zembrot::png
