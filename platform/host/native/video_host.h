// The screen, keyboard and mouse of the host: the installer that places the VGA and the video
// BIOS, keyboard BIOS and mouse driver on the machine, with a window (SDL2) or headless, and
// an input script when ZEMBROT_INPUT names one. Host settings:
//   ZEMBROT_VIDEO=window|headless   (window)
//   ZEMBROT_INPUT=PATH              an input script (see input_script.h)
//   ZEMBROT_SCALE=N                 the window's first size, 320N x 240N (1..16)
//   ZEMBROT_FULLSCREEN=1            start in full screen (0 or 1)
//   ZEMBROT_KEYS=pages|original     page keys and the wheel click the reader's buttons, and
//                                   -, + and M set the volume (pages), or every key but the
//                                   window's own goes to the program (original)
//   ZEMBROT_VOLUME=0..100           the music's volume on the sound device (100)
// Scale, full screen and volume also come from the settings file (settings_file.h), beneath
// the environment.
// The window opens when a program sets mode 13h and closes when it sets mode 3 or exits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/machine/machine.h"

namespace zembrot {

struct VideoSettings {
  bool headless = false;
  std::string input_path;  // empty: no script
  int scale = 0;           // 0: fit the desktop
  bool fullscreen = false;
  bool page_keys = true;  // see page_keys.h
  int volume = 100;       // the host's volume, 0..100
};

using EnvLookup = std::function<const char*(const char*)>;
// On a bad value: nothing, and `error` names the variable and what it takes.
// `base`: the values kept in the settings file, which the environment overrides.
std::optional<VideoSettings> parse_video_settings(const EnvLookup& env, std::string* error,
                                                  VideoSettings base = {});

// Once an input script has ended, or from the start in a headless run without one, the program
// has this many further input queries to finish; then it is stopped with exit code 3.
constexpr uint64_t kQueriesAfterScriptEnd = 200'000;
constexpr int kStoppedRunExitCode = 3;

// The host installer of both programs (HostInstaller of platform/runner/program.h).
bool install_video_input(Machine& machine, std::string* error);

// The picture the display shows (mode 13h: 320 x 200 from the start address, through the colour
// table; text mode: black) as an indexed PNG.
bool write_screen_png(Machine& machine, const std::string& path, std::string* error);

}  // namespace zembrot
