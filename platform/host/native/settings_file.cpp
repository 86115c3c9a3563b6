// Reading and writing the kept host settings.
#include "platform/host/native/settings_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/machine/host_files.h"
#include "platform/machine/printable.h"

namespace zembrot {
namespace {

// Reads and rewrites a small text file of "key = value" lines. Reading and updating both start
// from settings_text(), which gives an empty text for a missing file and nothing for one to be
// left alone. Reading then goes through parse_settings(), which stops at the first bad line, while
// updating goes through updated_settings(), which carries unknown lines over. A file with a bad
// line can therefore still be updated. A new key needs a branch in the parser, one in
// changed_value() and a row in kDescribed.
constexpr size_t kMaxFileBytes = 64 * 1024;  // a settings file is a few lines

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// At most three digits are taken, so `n` stays below 1000 and cannot overflow. A sign, a space or
// a letter refuses the value, and `*out` is then left alone.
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
    // Gives nullopt so that a caller can write the message and leave in one statement. `error` is
    // written without a null check, so it must point to a string.
    auto fail = [&](const std::string& what) {
      *error = printable_path(name) + " line " + std::to_string(number) + ": " + what;
      return std::nullopt;
    };
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("not a 'key = value' line");
    // The first '=' splits the line, so "volume = 5 = 6" has the value "5 = 6", which whole()
    // refuses. When a key comes twice, the later line wins.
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

namespace {

// The whole file when it is a settings file; nothing (and `error`) when it is there but is none.
// A missing file is an empty text.
std::optional<std::string> settings_text(const std::string& path, std::string* error) {
  std::error_code ec;
  const std::filesystem::path file = host::to_path(path);
  if (!std::filesystem::exists(file, ec)) return std::string();
  // When the size cannot be read, file_size() gives the largest possible number, so that case is
  // refused here too.
  if (!std::filesystem::is_regular_file(file, ec) ||
      std::filesystem::file_size(file, ec) > kMaxFileBytes) {
    *error = printable_path(path) + ": not a settings file (a small text file)";
    return std::nullopt;
  }
  // Binary mode keeps each "\r\n" as it stands, which updated_settings() relies on to give a line
  // its own ending back.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = printable_path(path) + ": cannot read: " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    *error = printable_path(path) + ": cannot read";
    return std::nullopt;
  }
  return text.str();
}

struct Described {
  const char* key;
  const char* comment;
};
// Missing keys are appended to the file in the order of this table.
constexpr Described kDescribed[] = {
    {"scale", "# The window's first size, 320 x 240 times this (1 to 16)."},
    {"fullscreen", "# 1: start in full screen."},
    {"volume", "# The music's volume on the sound device, 0 to 100."},
};

// Nothing means "leave this line alone", both for a key that is unknown and for a setting that was
// not changed.
std::optional<std::string> changed_value(const SavedSettings& s, const std::string& key) {
  if (key == "scale" && s.scale) return std::to_string(*s.scale);
  if (key == "fullscreen" && s.fullscreen) return *s.fullscreen ? "1" : "0";
  if (key == "volume" && s.volume) return std::to_string(*s.volume);
  return std::nullopt;
}

}  // namespace

std::optional<SavedSettings> read_settings_file(const std::string& path, std::string* error) {
  if (path.empty()) return SavedSettings{};
  auto text = settings_text(path, error);
  if (!text) return std::nullopt;
  return parse_settings(*text, path, error);
}

std::string updated_settings(const std::string& text, const SavedSettings& changed) {
  std::string out;
  bool written[std::size(kDescribed)] = {};
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, next - at);
    at = next;
    // "\r\n" is tested first because such a line also ends with "\n". A last line without a line
    // break gets an empty ending and stays without one.
    std::string ending = line.ends_with("\r\n") ? "\r\n" : line.ends_with("\n") ? "\n" : "";
    // A line of a changed key, as parse_settings() reads it: what stands before '#' and '='.
    std::string body = line.substr(0, line.size() - ending.size());
    std::string comment;
    if (size_t hash = body.find('#'); hash != std::string::npos) {
      comment = trim(body.substr(hash));
      body.resize(hash);
    }
    size_t eq = body.find('=');
    std::string key = eq == std::string::npos ? "" : trim(body.substr(0, eq));
    auto value = changed_value(changed, key);
    if (!value) {
      out += line;
      continue;
    }
    // Marks the key as present, so that the loop at the end does not append it a second time.
    for (size_t i = 0; i < std::size(kDescribed); ++i) written[i] |= key == kDescribed[i].key;
    // With volume 80, "volume=7 # quiet" becomes "volume = 80  # quiet".
    out += key + " = " + *value + (comment.empty() ? "" : "  " + comment) + ending;
  }
  if (text.empty()) {
    out =
        "# zembrot's host settings, kept when the window closes after one of them changed.\n"
        "# The ZEMBROT_* environment variables override this file.\n";
  }
  for (size_t i = 0; i < std::size(kDescribed); ++i) {
    auto value = changed_value(changed, kDescribed[i].key);
    if (!value || written[i]) continue;
    // Closes an unfinished last line first; the "\n" added next then makes a blank line instead of
    // ending that one.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += std::string("\n") + kDescribed[i].comment + "\n" + kDescribed[i].key + " = " + *value +
           "\n";
  }
  return out;
}

bool update_settings_file(const std::string& path, const SavedSettings& changed,
                          std::string* error) {
  namespace fs = std::filesystem;
  auto text = settings_text(path, error);
  if (!text) {
    *error += "; left as it is";
    return false;
  }
  std::error_code ec;
  const fs::path file = host::to_path(path);
  fs::create_directories(file.parent_path(), ec);
  // The same folder keeps the rename within one file system, and the process id keeps two running
  // programs off each other's temporary file.
  const fs::path temporary = host::to_path(path + ".new-" + std::to_string(getpid()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << updated_settings(*text, changed);
    // Pushes the buffered text out now, so that a full disk shows in the stream's state before the
    // old file is replaced.
    out.flush();
    if (!out) {
      *error = printable_path(path) + ": cannot write the settings";
      fs::remove(temporary, ec);
      return false;
    }
  }
  // The stream was closed at the end of the block above. Until this rename succeeds the old file
  // keeps its contents.
  fs::rename(temporary, file, ec);
  if (ec) {
    *error = printable_path(path) + ": cannot write the settings: " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace zembrot
