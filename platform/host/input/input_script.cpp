// Reading and playing input scripts.
#include "platform/host/input/input_script.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/bios/keyboard_buffer.h"
#include "platform/devices/vga/vga.h"
#include "platform/host/input/pc_keys.h"
#include "platform/machine/host_files.h"
#include "platform/machine/printable.h"

namespace zembrot {
namespace {

// Splits on runs of spaces and tabs. The words are views into the caller's text, so they are good
// only while that text lives; a blank line gives an empty vector, which the parser takes as a line
// to skip.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks bring the scan to the end with nothing after them; the test keeps that from
    // becoming an empty word and upsetting the parser's word counts.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A whole decimal number within low..high.
bool number(std::string_view w, long low, long high, long* out) {
  // The length is checked before the value, so an eleven-character word is refused even when it is
  // mostly leading zeros.
  if (w.empty() || w.size() > 10) return false;
  long v = 0;
  for (char c : w) {
    // A sign is no digit, so "-1" and "+5" fail here rather than at the range check.
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // `out` is written only on success; a refused word leaves the caller's variable unset.
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

std::optional<uint16_t> button_named(std::string_view w) {
  if (w == "left") return kMouseLeft;
  if (w == "right") return kMouseRight;
  if (w == "middle") return kMouseMiddle;
  return std::nullopt;
}

}  // namespace

// Stops at the first bad line and gives up the commands gathered so far, so a script is taken
// whole or not at all. An empty text is a valid script with no commands.
std::optional<InputScript> parse_input_script(std::string_view text, const std::string& name,
                                              std::string* error) {
  InputScript script;
  script.name = name;
  int line_number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Steps over the newline. A last line without one puts `pos` past the end of the text, which
    // ends the loop.
    pos = end + 1;
    // Counted before blank and comment lines are skipped, so messages give the line an editor
    // shows.
    ++line_number;
    // words() does not split at a carriage return, so in a file with CRLF line ends "down left"
    // would otherwise end in the unknown word "left\r".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The cut comes before any command is looked at, so a '#' ends a shot path too: "shot a#b.png"
    // names the file "a".
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> w = words(line);
    if (w.empty()) continue;
    auto fail = [&](const std::string& what) {
      *error = printable_path(name) + " line " + std::to_string(line_number) + ": " + what;
      return std::nullopt;
    };
    ScriptCommand c;
    c.line = line_number;
    std::string_view verb = w[0];
    if (verb == "move") {
      long x, y;
      if (w.size() != 3 || !number(w[1], 0, kScreenWidth - 1, &x) ||
          !number(w[2], 0, kScreenHeight - 1, &y))
        return fail("'move X Y' wants a screen pixel, X 0..319 and Y 0..199");
      c.kind = ScriptCommand::Kind::kMove;
      c.x = static_cast<int>(x);
      c.y = static_cast<int>(y);
    } else if (verb == "down" || verb == "up") {
      // A wrong number of words is turned into "no button", so one message serves both mistakes.
      std::optional<uint16_t> b = w.size() == 2 ? button_named(w[1]) : std::nullopt;
      if (!b) return fail("'" + std::string(verb) + "' wants one of left, right, middle");
      c.kind = verb == "down" ? ScriptCommand::Kind::kDown : ScriptCommand::Kind::kUp;
      c.button = *b;
    } else if (verb == "key") {
      std::optional<uint16_t> k = w.size() == 2 ? pc_key_named(w[1]) : std::nullopt;
      if (!k)
        return fail(
            "'key' wants one key: a letter, a digit, space, enter, escape, f1..f10, backspace, "
            "tab, up, down, left, right, pgup, pgdn, home, end, insert or delete");
      c.kind = ScriptCommand::Kind::kKey;
      c.key = *k;
    } else if (verb == "wait") {
      long n;
      if (w.size() != 2 || !number(w[1], 0, kMaxScriptWait, &n))
        return fail("'wait N' wants a count of input queries, 0.." +
                    std::to_string(kMaxScriptWait));
      c.kind = ScriptCommand::Kind::kWait;
      c.count = static_cast<uint32_t>(n);
    } else if (verb == "shot") {
      // The path is the rest of the line, so it may hold spaces.
      size_t at = line.find("shot") + 4;
      // The verb is the line's first word, with only blanks before it, so the search above finds
      // the verb and not a "shot" inside the path. In "  shot my pic.png " the rest begins at
      // index 6 and is trimmed to "my pic.png".
      std::string_view rest = line.substr(at);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
      if (rest.empty()) return fail("'shot' wants the path of the PNG to write");
      c.kind = ScriptCommand::Kind::kShot;
      c.path = std::string(rest);
    } else {
      return fail("unknown command '" + printable(verb) + "' (move, down, up, key, wait, shot)");
    }
    script.commands.push_back(std::move(c));
  }
  return script;
}

std::optional<InputScript> load_input_script(const std::string& path, std::string* error) {
  auto refuse = [&](const std::string& why) {
    *error = printable_path(path) + ": " + why;
    return std::nullopt;
  };
  int fd = host::open_file(path, O_RDONLY, true);
  if (fd < 0) return refuse(std::string("cannot read the input script: ") + std::strerror(errno));
  if (host::kind_of(fd) != host::FileKind::kRegular) {
    host::close_file(fd);
    return refuse("is not a regular file; an input script is a text file");
  }
  // Refuses an oversized file before anything is allocated or read; the read below checks the
  // limit again by what really arrived.
  if (host::size_of(fd) > static_cast<long long>(kMaxScriptBytes)) {
    host::close_file(fd);
    return refuse("is larger than " + std::to_string(kMaxScriptBytes / 1024) +
                  " KiB, the most an input script may hold");
  }
  // Read no more than the limit even if the file grows meanwhile.
  std::string text(kMaxScriptBytes + 1, '\0');
  size_t got = 0;
  // A read may return less than was asked for, so it is repeated until the end of the file or
  // until the buffer is full.
  while (got < text.size()) {
    long long n = host::read_file(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      // Saved first, because closing the file may change errno before the message is made.
      int e = errno;
      host::close_file(fd);
      return refuse(std::string("cannot read the input script: ") + std::strerror(e));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  host::close_file(fd);
  // The buffer has room for one byte more than the limit: filling it proves the file too large,
  // while a file of exactly the limit passes.
  if (got > kMaxScriptBytes)
    return refuse("is larger than " + std::to_string(kMaxScriptBytes / 1024) +
                  " KiB, the most an input script may hold");
  // Drops the zero bytes the buffer was filled with, which the parser would otherwise read as part
  // of the last line.
  text.resize(got);
  return parse_input_script(text, path, error);
}

bool ScriptPlayer::step(Machine& m, const ShotFn& shot, const KeyFn& key) {
  for (;;) {
    // With "wait 3" the query that reads the command leaves 2 and the next two leave 1 and 0; the
    // fourth query runs the following command.
    if (waiting_ > 0) {
      --waiting_;
      return false;
    }
    if (next_ >= script_.commands.size()) return false;
    // The index moves on before the command runs, so each command takes effect once. The reference
    // stays good because playing does not alter the command list.
    const ScriptCommand& c = script_.commands[next_++];
    InputState& input = input_state(m);
    switch (c.kind) {
      case ScriptCommand::Kind::kWait:
        waiting_ = c.count;
        continue;  // this query is the first one of the wait (none for "wait 0")
      case ScriptCommand::Kind::kMove:
        mouse_move_to(input, c.x, c.y);
        return true;
      case ScriptCommand::Kind::kDown:
        // Only this button's bit is set, so buttons already held stay down; the release below
        // clears one bit in the same way.
        input.mouse_buttons = static_cast<uint16_t>(input.mouse_buttons | c.button);
        return true;
      case ScriptCommand::Kind::kUp:
        input.mouse_buttons = static_cast<uint16_t>(input.mouse_buttons & ~c.button);
        return true;
      case ScriptCommand::Kind::kKey:
        if (key)
          key(c.key);
        else
          keyboard_push(m, c.key);  // a full buffer drops it, as on the PC
        return true;
      case ScriptCommand::Kind::kShot:
        // A shot uses up its query but leaves the mouse and keyboard alone, so it reports no
        // change.
        if (shot) shot(c);
        return false;
    }
  }
}

}  // namespace zembrot
