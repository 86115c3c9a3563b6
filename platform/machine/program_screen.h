// SPDX-License-Identifier: MIT
// What a program tells the host about its screen, as data: where the picture buttons of its
// main screen are and which colours of their labels take a click, where the lines of its text
// window lie, and how to tell its list from its other pages. A host that gives the user other
// hands than a mouse (keys that click the buttons, taps, a keyboard way through the list) reads
// them here rather than knowing any program's screen itself. A program's entry carries its
// description (platform/runner/program.h) and the machine keeps the running program's.
#pragma once

#include <array>
#include <cstdint>

namespace zembrot {

// The picture buttons a host may press for the user.
enum class PageButton : uint8_t { kPrevPage, kNextPage, kPrevArticle, kNextArticle, kIndex, kExit };
inline constexpr int kPageButtonCount = 6;

struct ScreenRect {
  int16_t x = 0, y = 0, width = 0, height = 0;
  constexpr bool empty() const { return width <= 0 || height <= 0; }
  constexpr bool contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

struct ProgramScreen {
  // The faces of the main screen's picture buttons, by PageButton (empty: the program has no
  // such button). A click presses one only on a pixel of its label, which the displayed picture
  // draws in the colours label_first..label_last.
  std::array<ScreenRect, kPageButtonCount> buttons{};
  uint8_t label_first = 0, label_last = 0;
  // The text window: its lines are rows of row_height pixels from its top, and a click on a
  // line of the list it opens with (the contents) opens that line's entry.
  ScreenRect text_window{};
  int16_t row_height = 0;
  // The program's own pointer, drawn with its top-left corner at the mouse driver's position.
  int16_t pointer_width = 0, pointer_height = 0;
  // Where the program keeps the text its text window shows, in bytes from its program segment
  // prefix (0: not said). Its main screen opens on its list, so a host tells the list from the
  // other texts by the first bytes kept there.
  uint32_t shown_text_offset = 0;
};

}  // namespace zembrot
