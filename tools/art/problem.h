// A problem found in an issue's source file: which file, where in it (a line or a pixel) and
// the rule it breaks, printed as "file:where: rule" like a compiler message.
#pragma once

#include <string>
#include <vector>

namespace zembrot::art {

struct Problem {
  std::string file;
  std::string where;  // "line 12", "pixel (40, 171)", or empty for the whole file
  std::string rule;
};

inline std::string to_text(const Problem& p) {
  return p.where.empty() ? p.file + ": " + p.rule : p.file + ":" + p.where + ": " + p.rule;
}

using Problems = std::vector<Problem>;

}  // namespace zembrot::art
