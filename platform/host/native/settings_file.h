// The host settings a user changes in the window (its scale, full screen, the volume), kept in
// $XDG_CONFIG_HOME/zembrot/zembrot.conf (~/.config/zembrot/zembrot.conf without it; on Windows
// %APPDATA%\zembrot\zembrot.conf): a
// commented file of "key = value" lines, read at start beneath the ZEMBROT_* variables, which
// override it, and written when the window closes after the user changed one of them.
#pragma once

#include <optional>
#include <string>

namespace zembrot {

struct SavedSettings {
  std::optional<int> scale;        // 1..16
  std::optional<bool> fullscreen;  // 0 or 1
  std::optional<int> volume;       // 0..100
};

// The file's path; empty when the environment names no settings folder (host::settings_folder).
std::string settings_file_path();

// A missing file gives no settings and no error. A file that cannot be read or has a line that
// is not understood gives nothing and a one-line message naming the file and the line.
std::optional<SavedSettings> read_settings_file(const std::string& path, std::string* error);
std::optional<SavedSettings> parse_settings(const std::string& text, const std::string& name,
                                            std::string* error);

// Writes every setting that is set, replacing the file as a whole (a new file renamed over the
// old one), creating its folder when needed.
bool write_settings_file(const std::string& path, const SavedSettings& settings,
                         std::string* error);

}  // namespace zembrot
