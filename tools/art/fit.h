// SPDX-License-Identifier: MIT
// An ordinary picture (RGB, as any paint program saves it) made into one of the issue's
// palette pictures: every pixel becomes the nearest colour, as the VGA shows it, among the
// entries the picture may use at its place, and a pixel that still has the colour of a
// reference picture at the same place keeps that picture's index. A title may also get a
// palette of its own, from the picture's colours.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "reader_layout.h"
#include "screens.h"

namespace zembrot::art {

enum class PictureKind { kTitle, kMain, kPressed };

// A palette of at most `count` entries (0..count-1; the rest black) for an RGB picture of
// `pixels` pixels, in VGA components: the picture's own colours as the VGA shows them, in
// the order they first appear, when it has no more than `count`; else that many colours
// found by cutting the picture's colours at their medians, each the mean of its share.
std::array<uint8_t, kPaletteSize> palette_of(const std::vector<uint8_t>& rgb, int count);

struct FitResult {
  Screen screen;         // the picture's indices and the palette it uses
  int kept = 0;          // pixels that kept the reference picture's index
  int exact = 0;         // other pixels whose colour, as the VGA shows it, the palette has
  int approximated = 0;  // pixels whose colour it lacks: the nearest one stands in
};

// The 320 x 200 RGB picture `rgb` in `palette` (VGA components). Where the kind's rules
// forbid an entry, it is not chosen: a title uses 0..99 only; on a main or pressed picture
// the label colours 7..20 stay inside the six button rectangles in rows 170..192. `like`, when
// given, is a picture in the same palette: where `rgb` shows its colour (the same 6-bit
// components on the VGA), its index stays.
FitResult fit_picture(const std::vector<uint8_t>& rgb,
                      const std::array<uint8_t, kPaletteSize>& palette, PictureKind kind,
                      const Screen* like = nullptr);

}  // namespace zembrot::art
