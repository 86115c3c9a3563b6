// SPDX-License-Identifier: MIT
// Fitting an RGB picture to a palette: the nearest allowed entry for each colour (looked up once
// per colour), and the median cut that gives a title a palette of its own.
#include "fit.h"

#include <algorithm>
#include <unordered_map>

#include "platform/devices/vga/vga.h"

namespace zembrot::art {
namespace {

// A colour as the VGA holds it: three components 0..63 in 18 bits.
uint32_t vga_key(const uint8_t* rgb) {
  return (uint32_t{dac_from_8bit(rgb[0])} << 12) | (uint32_t{dac_from_8bit(rgb[1])} << 6) |
         dac_from_8bit(rgb[2]);
}
uint8_t component(uint32_t key, int c) {
  return static_cast<uint8_t>((key >> (12 - 6 * c)) & 63);
}

struct Share {
  uint32_t key;
  uint32_t pixels;
};

// One box of the median cut: a run of shares, and the axis along which it spreads most.
struct Box {
  std::vector<Share> shares;
  uint64_t pixels = 0;
  int axis = 0, range = 0;

  void measure() {
    pixels = 0;
    range = -1;
    for (const Share& s : shares) pixels += s.pixels;
    for (int c = 0; c < 3; ++c) {
      int low = 63, high = 0;
      for (const Share& s : shares) {
        low = std::min<int>(low, component(s.key, c));
        high = std::max<int>(high, component(s.key, c));
      }
      if (high - low > range) {
        range = high - low;
        axis = c;
      }
    }
  }
};

bool inside_a_button(int x, int y) {
  for (const ButtonRect& r : kButtons)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

}  // namespace

std::array<uint8_t, kPaletteSize> palette_of(const std::vector<uint8_t>& rgb, int count) {
  std::unordered_map<uint32_t, size_t> seen;  // key -> place in shares
  std::vector<Share> shares;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const uint32_t key = vga_key(&rgb[i]);
    const auto [at, fresh] = seen.try_emplace(key, shares.size());
    if (fresh) shares.push_back({key, 0});
    ++shares[at->second].pixels;
  }
  std::array<uint8_t, kPaletteSize> palette{};
  auto put = [&palette](size_t entry, uint32_t key) {
    for (int c = 0; c < 3; ++c) palette[entry * 3 + c] = component(key, c);
  };
  if (shares.size() <= static_cast<size_t>(count)) {
    for (size_t i = 0; i < shares.size(); ++i) put(i, shares[i].key);
    return palette;
  }
  std::sort(shares.begin(), shares.end(),
            [](const Share& a, const Share& b) { return a.key < b.key; });
  std::vector<Box> boxes(1);
  boxes[0].shares = std::move(shares);
  boxes[0].measure();
  while (boxes.size() < static_cast<size_t>(count)) {
    // The box that spreads most, weighed by the pixels it holds; the first one on a tie.
    size_t pick = boxes.size();
    uint64_t best = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      const uint64_t score = static_cast<uint64_t>(boxes[b].range) * boxes[b].pixels;
      if (boxes[b].shares.size() > 1 && (pick == boxes.size() || score > best)) {
        pick = b;
        best = score;
      }
    }
    if (pick == boxes.size()) break;
    Box& box = boxes[pick];
    const int axis = box.axis;
    std::sort(box.shares.begin(), box.shares.end(), [axis](const Share& a, const Share& b) {
      const uint8_t ca = component(a.key, axis), cb = component(b.key, axis);
      return ca != cb ? ca < cb : a.key < b.key;
    });
    // Split where half of the pixels lie on each side, keeping a colour on either.
    uint64_t below = 0;
    size_t cut = 1;
    for (; cut < box.shares.size() - 1; ++cut) {
      below += box.shares[cut - 1].pixels;
      if (2 * below >= box.pixels) break;
    }
    Box upper;
    upper.shares.assign(box.shares.begin() + static_cast<ptrdiff_t>(cut), box.shares.end());
    box.shares.resize(cut);
    box.measure();
    upper.measure();
    boxes.push_back(std::move(upper));
  }
  for (size_t b = 0; b < boxes.size(); ++b) {
    uint64_t sum[3] = {0, 0, 0};
    for (const Share& s : boxes[b].shares)
      for (int c = 0; c < 3; ++c) sum[c] += uint64_t{component(s.key, c)} * s.pixels;
    const uint64_t n = boxes[b].pixels;
    for (int c = 0; c < 3; ++c) palette[b * 3 + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
  }
  return palette;
}

FitResult fit_picture(const std::vector<uint8_t>& rgb,
                      const std::array<uint8_t, kPaletteSize>& palette, PictureKind kind,
                      const Screen* like) {
  FitResult result;
  result.screen.palette = palette;
  // The entries as the screen shows them, in 8-bit components.
  std::array<int, kPaletteSize> shown{};
  for (int i = 0; i < kPaletteSize; ++i) shown[i] = dac_to_8bit(palette[i]);
  const int last = kind == PictureKind::kTitle ? kTitleColourLast : 255;
  auto is_label = [](int entry) { return entry >= kLabelColourFirst && entry <= kLabelColourLast; };
  // Where a label colour may stand: anywhere on a title, else outside the button strip's rows
  // or inside a button.
  auto labels_allowed = [kind](int x, int y) {
    return kind == PictureKind::kTitle || y < kStripFirstRow || y > kStripLastRow ||
           inside_a_button(x, y);
  };
  // (colour << 1 | labels allowed) -> the entry and whether the VGA shows the colour with it.
  std::unordered_map<uint32_t, std::pair<uint8_t, bool>> chosen;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const size_t at = static_cast<size_t>(y) * kScreenWidth + x;
      const uint8_t* px = &rgb[at * 3];
      const bool labels = labels_allowed(x, y);
      // The VGA's own colour of the pixel: what "the same colour" means here.
      const uint8_t vga[3] = {dac_from_8bit(px[0]), dac_from_8bit(px[1]), dac_from_8bit(px[2])};
      auto same = [&](int entry) {
        return palette[entry * 3] == vga[0] && palette[entry * 3 + 1] == vga[1] &&
               palette[entry * 3 + 2] == vga[2];
      };
      if (like != nullptr) {
        const int entry = like->pixels[at];
        if (entry <= last && (labels || !is_label(entry)) && same(entry)) {
          result.screen.pixels[at] = static_cast<uint8_t>(entry);
          ++result.kept;
          continue;
        }
      }
      const uint32_t key = (uint32_t{px[0]} << 17) | (uint32_t{px[1]} << 9) |
                           (uint32_t{px[2]} << 1) | (labels ? 1u : 0u);
      auto found = chosen.find(key);
      if (found == chosen.end()) {
        int best = -1;
        long best_distance = 0;
        for (int entry = 0; entry <= last; ++entry) {
          if (!labels && is_label(entry)) continue;
          long distance = 0;
          for (int c = 0; c < 3; ++c) {
            const long d = shown[entry * 3 + c] - px[c];
            distance += d * d;
          }
          if (best < 0 || distance < best_distance) {
            best = entry;
            best_distance = distance;
          }
        }
        found = chosen.emplace(key, std::pair{static_cast<uint8_t>(best), same(best)}).first;
      }
      result.screen.pixels[at] = found->second.first;
      ++(found->second.second ? result.exact : result.approximated);
    }
  }
  return result;
}

}  // namespace zembrot::art
