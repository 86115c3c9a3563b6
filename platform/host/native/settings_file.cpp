// Reading and writing the kept host settings.
#include "platform/host/native/settings_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine/host_files.h"
#include "platform/machine/printable.h"

namespace zembrot {
namespace {

constexpr size_t kMaxFileBytes = 64 * 1024;  // a settings file is a few lines

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool whole(const std::string& v, int low, int high, int* out) {
  if (v.empty() || v.size() > 3) return false;
  int n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  *out = n;
  return true;
}

}  // namespace

std::string settings_file_path() {
  const std::string folder = host::settings_folder();
  if (folder.empty()) return "";
  return host::to_utf8(host::to_path(folder) / "zembrot" / "zembrot.conf");
}

std::optional<SavedSettings> parse_settings(const std::string& text, const std::string& name,
                                            std::string* error) {
  SavedSettings s;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    line = trim(line);
    if (line.empty()) continue;
    auto fail = [&](const std::string& what) {
      *error = printable_path(name) + " line " + std::to_string(number) + ": " + what;
      return std::nullopt;
    };
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("not a 'key = value' line");
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    int n = 0;
    if (key == "scale") {
      if (!whole(value, 1, 16, &n)) return fail("scale takes a whole number from 1 to 16");
      s.scale = n;
    } else if (key == "fullscreen") {
      if (!whole(value, 0, 1, &n)) return fail("fullscreen takes 0 or 1");
      s.fullscreen = n == 1;
    } else if (key == "volume") {
      if (!whole(value, 0, 100, &n)) return fail("volume takes a whole number from 0 to 100");
      s.volume = n;
    } else {
      return fail("unknown key '" + printable(key) + "' (scale, fullscreen, volume)");
    }
  }
  return s;
}

std::optional<SavedSettings> read_settings_file(const std::string& path, std::string* error) {
  if (path.empty()) return SavedSettings{};
  std::error_code ec;
  const std::filesystem::path file = host::to_path(path);
  if (!std::filesystem::exists(file, ec)) return SavedSettings{};
  if (!std::filesystem::is_regular_file(file, ec) ||
      std::filesystem::file_size(file, ec) > kMaxFileBytes) {
    *error = printable_path(path) + ": not a settings file (a small text file)";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = printable_path(path) + ": cannot read: " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parse_settings(text.str(), path, error);
}

bool write_settings_file(const std::string& path, const SavedSettings& s, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file = host::to_path(path);
  fs::create_directories(file.parent_path(), ec);
  const fs::path temporary = host::to_path(path + ".new-" + std::to_string(getpid()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "# zembrot's host settings, kept when the window closes after one of them changed.\n"
           "# The ZEMBROT_* environment variables override this file.\n";
    if (s.scale)
      out << "\n# The window's first size, 320 x 240 times this (1 to 16).\nscale = " << *s.scale
          << "\n";
    if (s.fullscreen)
      out << "\n# 1: start in full screen.\nfullscreen = " << (*s.fullscreen ? 1 : 0) << "\n";
    if (s.volume)
      out << "\n# The music's volume on the sound device, 0 to 100.\nvolume = " << *s.volume
          << "\n";
    out.flush();
    if (!out) {
      *error = printable_path(path) + ": cannot write the settings";
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    *error = printable_path(path) + ": cannot write the settings: " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace zembrot
