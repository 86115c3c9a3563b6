// SPDX-License-Identifier: MIT
// The module played once through the player and the GF1 stand-in in emulated time, as
// the magazine will play it, to count the samples that meet the 16-bit rails.
#pragma once

#include <cstdint>
#include <string>

namespace zembrot::zmag {

struct ModuleRender {
  double seconds = 0;    // of music played: up to where the song first goes back, or the cap
  bool looped = false;   // false: the cap ended the render before the song went back
  uint64_t clipped = 0;  // samples held at the rails in the chip's mix and the line output
};

// The most of a song that is played to look for clipping.
inline constexpr double kMaxRenderSeconds = 15 * 60;

bool render_module_once(const std::string& path, ModuleRender* out, std::string* error);

// The warning for a render that clipped; empty when nothing did.
std::string clipping_warning(const std::string& path, const ModuleRender& render);

}  // namespace zembrot::zmag
