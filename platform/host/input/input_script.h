// Input scripts: a text file of commands, one a line, '#' for comments, that stand in for the
// user's mouse and keyboard. Each command takes effect at one of the program's input queries (a
// mouse poll or a keyboard check), so a run gives the same screens however loaded the host is.
//   move X Y                  pointer to screen pixel (X, Y), 0..319 x 0..199
//   down left|right|middle    a mouse button goes down
//   up left|right|middle      ...and up
//   key NAME                  a key pressed and released (a letter, a digit, space, enter,
//                             escape, f1..f10; also backspace, tab, the arrows, pgup, pgdn,
//                             home, end, insert, delete)
//   wait N                    N input queries pass unchanged
//   shot PATH                 the picture on the display, as a 320 x 200 PNG
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"

namespace zembrot {

struct ScriptCommand {
  enum class Kind { kMove, kDown, kUp, kKey, kWait, kShot };
  Kind kind = Kind::kWait;
  int line = 0;
  int x = 0, y = 0;     // kMove
  uint16_t button = 0;  // kDown, kUp: the driver's button bit
  uint16_t key = 0;     // kKey: scan code and character
  uint32_t count = 0;   // kWait
  std::string path;     // kShot
};

struct InputScript {
  std::string name;  // the file, for messages
  std::vector<ScriptCommand> commands;
};

constexpr uint32_t kMaxScriptWait = 100'000'000;
// An input script is a regular file of at most this many bytes (1 MiB: tens of thousands of
// lines); anything else is refused before the program starts.
constexpr size_t kMaxScriptBytes = 1024 * 1024;

// On error: nothing, and `error` names the file, the line and what is wrong with it.
std::optional<InputScript> parse_input_script(std::string_view text, const std::string& name,
                                              std::string* error);
std::optional<InputScript> load_input_script(const std::string& path, std::string* error);

// Plays a script one input query at a time.
class ScriptPlayer {
 public:
  using ShotFn = std::function<void(const ScriptCommand&)>;
  // Where a `key` goes; without one, into the keyboard buffer.
  using KeyFn = std::function<void(uint16_t)>;
  explicit ScriptPlayer(InputScript script) : script_(std::move(script)) {}

  // One input query: one query of a wait passes, or the next command takes effect on the
  // machine's mouse driver and keyboard buffer (a shot goes to `shot`). Returns whether
  // anything changed for the program.
  bool step(Machine& m, const ShotFn& shot, const KeyFn& key = nullptr);
  // Every command has taken effect and no wait is running.
  bool ended() const { return next_ >= script_.commands.size() && waiting_ == 0; }
  const InputScript& script() const { return script_; }

 private:
  InputScript script_;
  size_t next_ = 0;
  uint32_t waiting_ = 0;
};

}  // namespace zembrot
