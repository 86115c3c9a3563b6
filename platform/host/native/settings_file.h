// The host settings a user changes in the window (its scale, full screen, the volume), kept in
// $XDG_CONFIG_HOME/zembrot/zembrot.conf (~/.config/zembrot/zembrot.conf without it; on Windows
// %APPDATA%\zembrot\zembrot.conf): a
// commented file of "key = value" lines, read at start beneath the ZEMBROT_* variables, which
// override it, and brought up to date when the window closes after the user changed one of them:
// only the changed values are written, and every other line (comments, keys of other versions,
// lines it does not understand) stays as it was.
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

// The file's text with each setting that is set in `changed` written into it: every line of
// that key takes the new value (keeping its comment), a key without a line gets one at the end
// (with a comment of its own), and every other line stays as it was. `text` empty: a new file.
std::string updated_settings(const std::string& text, const SavedSettings& changed);

// Brings the file up to date with `changed` (updated_settings()), through a new file renamed over
// the old one, creating its folder when needed. A file that is there but is no settings file
// (not a small regular file, or unreadable) is left alone: false and a one-line message.
bool update_settings_file(const std::string& path, const SavedSettings& changed,
                          std::string* error);

}  // namespace zembrot
