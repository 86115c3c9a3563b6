// Finding an issue's text sources in its folder by their two-digit index prefix.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

#include "zembrot_text.h"

namespace zembrot::text {

bool list_text_sources(const std::string& folder, std::vector<std::string>* paths,
                       std::string* error) {
  namespace fs = std::filesystem;
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(folder + ": cannot read the folder: " + ec.message());
  std::map<int, std::string> by_index;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    const bool indexed = name.size() > 7 && std::isdigit(static_cast<unsigned char>(name[0])) &&
                         std::isdigit(static_cast<unsigned char>(name[1])) && name[2] == '-' &&
                         name.ends_with(".txt");
    if (!indexed) continue;
    const int index = (name[0] - '0') * 10 + (name[1] - '0');
    const auto [place, fresh] = by_index.emplace(index, entry.path().string());
    if (!fresh) {
      return fail(folder + ": two texts with index " + name.substr(0, 2) + ": " +
                  fs::path(place->second).filename().string() + " and " + name);
    }
  }
  if (by_index.empty()) return fail(folder + ": no NN-*.txt texts (00-contents.txt first)");
  std::vector<std::string> result;
  int expected = 0;
  for (const auto& [index, path] : by_index) {
    if (index != expected) {
      char wanted[3] = {static_cast<char>('0' + expected / 10),
                        static_cast<char>('0' + expected % 10), 0};
      return fail(folder + ": text " + wanted + "-*.txt is missing (texts run 00, 01, ... " +
                  "without gaps)");
    }
    result.push_back(path);
    ++expected;
  }
  if (paths) *paths = std::move(result);
  return true;
}

}  // namespace zembrot::text
