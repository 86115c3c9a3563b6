// A problem found in an issue's source file: which file, where in it (a line or a pixel) and
// the rule it breaks, printed as "file:where: rule" like a compiler message.
#pragma once

#include <string>
#include <vector>

#include "platform/machine/printable.h"

namespace zembrot::art {

struct Problem {
  std::string file;
  std::string where;  // "line 12", "pixel (40, 171)", or empty for the whole file
  std::string rule;
};

// The file is shown escaped and cut, as every tool's message shows a path.
inline std::string to_text(const Problem& p) {
  const std::string file = printable_path(p.file);
  return p.where.empty() ? file + ": " + p.rule : file + ":" + p.where + ": " + p.rule;
}

using Problems = std::vector<Problem>;

}  // namespace zembrot::art
