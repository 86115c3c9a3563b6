// For the art tests: the issue's own font source, parsed; any problem in it fails the test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "font_atlas.h"

namespace zembrot::art {

inline Shapes load_issue_font() {
  std::ifstream in(ZEMBROT_FONT_TXT);
  std::stringstream text;
  text << in.rdbuf();
  Shapes shapes;
  Problems problems;
  EXPECT_TRUE(parse_font(text.str(), "font.txt", &shapes, &problems));
  for (const Problem& p : problems) ADD_FAILURE() << to_text(p);
  return shapes;
}

}  // namespace zembrot::art
