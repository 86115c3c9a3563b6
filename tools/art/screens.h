// The issue's three screens (title with its own palette, main picture, main picture with the
// buttons pressed) and the main palette, drawn by code from the font shapes; and the colour
// rules every title and main picture must keep, whoever drew them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "font_atlas.h"
#include "problem.h"
#include "reader_layout.h"

namespace zembrot::art {

struct Screen {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kScreenSize, 0);
  std::array<uint8_t, kPaletteSize> palette{};  // VGA components 0..63
};

struct IssueScreens {
  Screen title;    // own palette, colours 0..99 only
  Screen main;     // palette = the reader's main palette
  Screen pressed;  // same palette; the six buttons drawn pressed
};

// Draws the screens; shapes supply the lettering of the logo, the frame and the buttons.
IssueScreens draw_issue_screens(const Shapes& shapes);

// The rules. Each returns false and adds problems naming the file and the first pixel found
// per rule (with the count of pixels that break it).
bool check_title(const uint8_t* pixels, const std::string& file, Problems* problems);
bool check_main(const uint8_t* pixels, const std::string& file, Problems* problems);
// The pressed picture carries labels in the button rectangles only, like the main picture.
bool check_pressed(const uint8_t* pixels, const std::string& file, Problems* problems);

}  // namespace zembrot::art
