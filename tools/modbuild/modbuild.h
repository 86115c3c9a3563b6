// The module builder: a text score (settings, instrument recipes, patterns, order list) is read
// into a Song, its instruments are synthesised or converted from WAV files, and the Song is
// written as a 31-sample MOD file that this player's loader and sequencer accept.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrot::modbuild {

// One finding, at a place in a source file. line counts from 1; 0 means the whole file.
// rule is a short stable name (for instance "note-range"), so tests and users can match it.
struct Diagnostic {
  std::string file;
  int line = 0;
  bool warning = false;
  std::string rule;
  std::string message;
};

// "file:line: error: message [rule]", the form compilers use, so editors can jump to it.
std::string to_string(const Diagnostic& d);

struct Diagnostics {
  std::vector<Diagnostic> list;
  void error(std::string file, int line, std::string rule, std::string message);
  void warn(std::string file, int line, std::string rule, std::string message);
  bool has_errors() const;
  // The first error with this rule, or nullptr.
  const Diagnostic* find(std::string_view rule) const;
};

// The module file's fixed shape.
inline constexpr int kRowsPerPattern = 64;
inline constexpr int kMaxChannels = 8;
inline constexpr int kSampleSlots = 31;
inline constexpr int kMaxOrders = 128;
inline constexpr int kMaxPatterns = 64;  // the M.K. layout's limit
inline constexpr int kTitleBytes = 20;
inline constexpr int kSampleNameBytes = 22;
inline constexpr size_t kMaxSampleBytes = 65534;  // 32,767 words
inline constexpr size_t kCardMemoryBytes = 1u << 20;
// Restart positions from here on are ignored by the player, which goes back to entry 0.
inline constexpr int kRestartIgnoredFrom = 120;

// The notes this player can look up: C-1 (period 856) to B-3 (period 113), finetune 0.
inline constexpr std::array<uint16_t, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
// The card plays period p at about this many bytes per second divided by p.
inline constexpr double kPeriodClock = 3579364.0;

struct Cell {
  uint16_t period = 0;  // 0 = no note
  uint8_t sample = 0;   // 0 = no sample number
  uint8_t effect = 0;   // 0..15
  uint8_t param = 0;
  bool operator==(const Cell&) const = default;
};

struct Pattern {
  std::string name;
  std::string file;
  int line = 0;
  std::vector<std::array<Cell, kMaxChannels>> rows;  // always kRowsPerPattern rows once read
  std::vector<int> row_lines;                        // source line of each row, 0 if padded
  bool used = false;
};

struct Sample {
  std::string name;
  std::vector<int8_t> data;  // even length, at most kMaxSampleBytes
  int volume = 64;           // 0..64
  int finetune = 0;          // stored nibble 0..15
  size_t loop_start = 0;     // bytes, even
  size_t loop_length = 0;    // bytes, even; 0 = no loop
  bool defined = false;
};

struct Song {
  std::string title;
  int channels = 4;
  int restart = 0;
  std::optional<int> speed;  // written as Fxx on the first row that is played
  std::optional<int> tempo;
  std::vector<int> order;  // indices into patterns
  std::vector<Pattern> patterns;
  std::array<Sample, kSampleSlots> samples;
};

// Reads a score file (and the files it includes), synthesising or converting its instruments.
// Returns false when any error was found; every finding is in diags.
bool load_score(const std::string& path, Song& song, Diagnostics& diags);
// The same from text in memory; relative include and wav paths are taken from base_dir.
bool load_score_text(std::string_view text, const std::string& file_name,
                     const std::string& base_dir, Song& song, Diagnostics& diags);

// The module file's bytes. The song must have loaded without errors.
std::vector<uint8_t> write_module(const Song& song);

// Card memory the song's samples take: each loaded sample plus the loader's copy of its last byte.
size_t card_bytes(const Song& song);

}  // namespace zembrot::modbuild
