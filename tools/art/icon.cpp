// The desktop icon: a square of the title, resampled by area weights in whole numbers.
#include "icon.h"

#include <cstdio>

#include "platform/devices/vga/vga.h"
#include "platform/image/png_io.h"

namespace zembrot::art {
namespace {

// How much of each source pixel an output pixel covers, along one axis, in units where a
// source pixel is `size` long and an output pixel kIconSide long.
struct Span {
  int first;               // first source pixel
  std::vector<int> parts;  // the overlap with it and the ones after it
};

std::vector<Span> spans(int size) {
  std::vector<Span> out(static_cast<size_t>(size));
  for (int o = 0; o < size; ++o) {
    const int begin = o * kIconSide;
    const int end = begin + kIconSide;
    Span& s = out[static_cast<size_t>(o)];
    s.first = begin / size;
    for (int i = s.first; i * size < end; ++i) {
      const int from = std::max(begin, i * size);
      const int to = std::min(end, (i + 1) * size);
      s.parts.push_back(to - from);
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> draw_icon(const Screen& title, int size) {
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  const std::vector<Span> axis = spans(size);
  const long long whole = static_cast<long long>(kIconSide) * kIconSide;
  for (int oy = 0; oy < size; ++oy) {
    const Span& sy = axis[static_cast<size_t>(oy)];
    for (int ox = 0; ox < size; ++ox) {
      const Span& sx = axis[static_cast<size_t>(ox)];
      long long sum[3] = {0, 0, 0};
      for (size_t j = 0; j < sy.parts.size(); ++j) {
        const int y = kIconTop + sy.first + static_cast<int>(j);
        for (size_t i = 0; i < sx.parts.size(); ++i) {
          const int x = kIconLeft + sx.first + static_cast<int>(i);
          const uint8_t index = title.pixels[static_cast<size_t>(y) * kScreenWidth + x];
          const long long weight = static_cast<long long>(sy.parts[j]) * sx.parts[i];
          for (int c = 0; c < 3; ++c) sum[c] += weight * dac_to_8bit(title.palette[index * 3u + c]);
        }
      }
      uint8_t* px = &rgba[(static_cast<size_t>(oy) * size + ox) * 4];
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>((sum[c] + whole / 2) / whole);
      px[3] = 255;
    }
  }
  return rgba;
}

std::string draw_icon_svg(const Screen& title) {
  // The runs of each palette index, in the order the colours first appear.
  std::vector<std::string> paths(256);
  std::vector<int> order;
  for (int y = 0; y < kIconSide; ++y) {
    const uint8_t* row =
        &title.pixels[static_cast<size_t>(kIconTop + y) * kScreenWidth + kIconLeft];
    for (int x = 0; x < kIconSide;) {
      int end = x + 1;
      while (end < kIconSide && row[end] == row[x]) ++end;
      std::string& d = paths[row[x]];
      if (d.empty()) order.push_back(row[x]);
      char run[48];
      std::snprintf(run, sizeof run, "M%d %dh%dv1h-%dz", x, y, end - x, end - x);
      d += run;
      x = end;
    }
  }
  char head[256];
  std::snprintf(head, sizeof head,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\" shape-rendering=\"crispEdges\">\n",
                kIconSide, kIconSide, kIconSide, kIconSide);
  std::string svg = head;
  for (int index : order) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", dac_to_8bit(title.palette[index * 3u]),
                  dac_to_8bit(title.palette[index * 3u + 1]),
                  dac_to_8bit(title.palette[index * 3u + 2]));
    svg += "<path fill=\"";
    svg += colour;
    svg += "\" d=\"";
    svg += paths[index];
    svg += "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace zembrot::art
