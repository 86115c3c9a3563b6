// Fixed facts of the reader's main screen that the pictures must fit: the six button
// rectangles, the button strip and label colours the click test reads, the text window, the
// frame band and the page counter, and the 8 x 9 mouse cursor image.
#pragma once

#include <array>
#include <cstdint>

namespace zembrot::art {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenSize = kScreenWidth * kScreenHeight;
inline constexpr int kPaletteSize = 768;

struct ButtonRect {
  int x, y, width, height;
};

// In the reader's button order: exit, next article, previous article, next page, previous
// page, contents. Each label is drawn inside its rectangle.
inline constexpr std::array<ButtonRect, 6> kButtons = {{
    {274, 170, 35, 18},  // Exit
    {220, 171, 34, 18},  // Next
    {171, 172, 29, 16},  // Prev
    {104, 174, 23, 13},  // arrow pointing right
    {67, 174, 23, 13},   // arrow pointing left
    {12, 170, 34, 18},   // Index
}};
inline constexpr int kButtonExit = 0, kButtonNext = 1, kButtonPrev = 2, kButtonNextPage = 3,
                     kButtonPrevPage = 4, kButtonIndex = 5;

// A click in rows 170..192 is a button press exactly where the main picture has a label
// colour, so these colours may appear in those rows only inside the rectangles above.
inline constexpr uint8_t kLabelColourFirst = 7;
inline constexpr uint8_t kLabelColourLast = 20;
inline constexpr int kStripFirstRow = 170;
inline constexpr int kStripLastRow = 192;

inline constexpr int kTopFrameLastRow = 17;
inline constexpr int kTextFirstRow = 18;
inline constexpr int kTextLastRow = 157;
inline constexpr int kTextWidth = 318;  // 53 columns of 6 pixels
// After every page the main picture's non-zero pixels of these rows are laid over the text.
inline constexpr int kFrameBandFirstRow = 152;
inline constexpr int kFrameBandLastRow = 163;
// The page counter's five opaque glyph cells.
inline constexpr int kCounterX = 274, kCounterY = 6, kCounterWidth = 30, kCounterHeight = 7;

inline constexpr uint8_t kTitleColourLast = 99;  // the title fades touch colours 0..99 only

// The pointer: 0 transparent, 101..105 five greens, lightest at the tip (the hot spot).
inline constexpr int kCursorWidth = 8, kCursorHeight = 9;
inline constexpr std::array<uint8_t, kCursorWidth* kCursorHeight> kCursorImage = {
    101, 0,   0,   0,   0,   0,   0,   0,    //
    102, 102, 0,   0,   0,   0,   0,   0,    //
    102, 103, 102, 0,   0,   0,   0,   0,    //
    103, 103, 103, 103, 0,   0,   0,   0,    //
    103, 104, 103, 103, 103, 0,   0,   0,    //
    103, 104, 104, 103, 103, 103, 0,   0,    //
    104, 105, 104, 104, 104, 104, 104, 0,    //
    105, 0,   105, 105, 105, 105, 104, 105,  //
    0,   0,   0,   0,   105, 0,   105, 0,    //
};
inline constexpr uint8_t kCursorColourFirst = 101, kCursorColourLast = 105;

}  // namespace zembrot::art
