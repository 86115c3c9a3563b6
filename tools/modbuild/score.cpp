// The score reader: settings, includes, sample blocks, patterns of tracker cells and the order
// list, checked against what this player can play; then the checks that need the whole song.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "instrument.h"
#include "modbuild.h"
#include "platform/machine/printable.h"
#include "tools/cli/files.h"

namespace zembrot::modbuild {

std::string to_string(const Diagnostic& d) {
  std::string s = printable_path(d.file);
  if (d.line > 0) s += ":" + std::to_string(d.line);
  s += d.warning ? ": warning: " : ": error: ";
  s += d.message + " [" + d.rule + "]";
  return s;
}

void Diagnostics::error(std::string file, int line, std::string rule, std::string message) {
  list.push_back({std::move(file), line, false, std::move(rule), std::move(message)});
}
void Diagnostics::warn(std::string file, int line, std::string rule, std::string message) {
  list.push_back({std::move(file), line, true, std::move(rule), std::move(message)});
}
bool Diagnostics::has_errors() const {
  return std::any_of(list.begin(), list.end(), [](const Diagnostic& d) { return !d.warning; });
}
const Diagnostic* Diagnostics::find(std::string_view rule) const {
  for (const auto& d : list) {
    if (!d.warning && d.rule == rule) return &d;
  }
  return nullptr;
}

namespace {

constexpr int kMaxIncludeDepth = 16;
constexpr uint8_t kEffectArpeggio = 0x0;
constexpr uint8_t kEffectUnused8 = 0x8;
constexpr uint8_t kEffectJump = 0xB;
constexpr uint8_t kEffectVolume = 0xC;
constexpr uint8_t kEffectBreak = 0xD;
constexpr uint8_t kEffectExtended = 0xE;
constexpr uint8_t kEffectSpeed = 0xF;
constexpr int kMaxVolume = 64;
constexpr int kLastRow = kRowsPerPattern - 1;
constexpr int kMaxSpeed = 31;

std::string strip_comment(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ';' && !quoted) return line.substr(0, i);
  }
  return line;
}

// Whitespace-separated words; "quoted text" is one word without its quotes.
bool split_words(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
    } else if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string::npos) return false;
      words.push_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      size_t j = i;
      while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
      words.push_back(line.substr(i, j - i));
      i = j;
    }
  }
  return true;
}

bool parse_number(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 10);
  return *end == '\0';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Note names as the player's tables count them: C-1 is period 856, B-3 period 113.
const char* const kNoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                    "F#", "G-", "G#", "A-", "A#", "B-"};

struct BuildState;

struct Reader {
  Song& song;
  Diagnostics& diags;
  // Where each jump command stands, for the check against the finished order list.
  struct JumpRef {
    std::string file;
    int line;
    int target;
  };
  std::vector<JumpRef> jumps;
  struct SampleRef {
    std::string file;
    int line;
    int sample;
  };
  std::vector<SampleRef> sample_refs;
  struct OrderRef {
    std::string name;
    std::string file;
    int line;
  };
  std::vector<OrderRef> order_names;
  std::map<std::string, size_t> pattern_index;
  struct SettingLine {
    std::string file;
    int line = 0;
  };
  SettingLine restart_at, speed_at, tempo_at;
  bool channels_locked = false;  // the channel count cannot change once a pattern is read

  bool read_file(const std::string& path, int depth, const std::string& from_file, int from_line);
  bool read_text(std::string_view text, const std::string& file, const std::string& dir, int depth);
  bool parse_cell(const std::string& text, const std::string& file, int line, Cell& cell);
  void check_effect(const Cell& cell, const std::string& file, int line);
  void finish_sample(int number, const std::string& name, int volume, int finetune,
                     const std::string& kind, const std::string& wav, Params& params,
                     const std::string& file, int line, int maker_line);
  void finish_song();
};

bool Reader::read_file(const std::string& path, int depth, const std::string& from_file,
                       int from_line) {
  if (depth > kMaxIncludeDepth) {
    diags.error(from_file, from_line, "include-depth",
                "includes nest more than 16 deep (does a file include itself?)");
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!cli::read_input(path, cli::kScoreFile, &bytes, &why)) {
    diags.error(from_file.empty() ? path : from_file, from_line, "file", why);
    return false;
  }
  std::string text(bytes.begin(), bytes.end());
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return read_text(text, path, dir, depth);
}

bool Reader::parse_cell(const std::string& text, const std::string& file, int line, Cell& cell) {
  cell = Cell{};
  std::vector<std::string> w;
  split_words(text, w);
  if (w.empty()) return true;  // a blank cell is an empty cell
  if (w.size() != 3) {
    diags.error(
        file, line, "syntax",
        "a cell is 'NOTE SAMPLE EFFECT', such as 'C-2 01 A04' or '--- .. ...', not '" + text + "'");
    return false;
  }
  const std::string& n = w[0];
  if (n != "---" && n != "...") {
    int semitone = -1;
    if (n.size() == 3) {
      for (int i = 0; i < 12; ++i) {
        if (std::toupper(static_cast<unsigned char>(n[0])) == kNoteNames[i][0] &&
            n[1] == kNoteNames[i][1]) {
          semitone = i;
        }
      }
    }
    if (semitone < 0 || !std::isdigit(static_cast<unsigned char>(n[2]))) {
      diags.error(file, line, "syntax", "'" + n + "' is not a note (write C-2, F#1, --- ...)");
      return false;
    }
    const int octave = n[2] - '0';
    if (octave < 1 || octave > 3) {
      diags.error(file, line, "note-range",
                  "note " + n +
                      " has no period the player can play: notes run from C-1 "
                      "(period 856) to B-3 (period 113)");
      return false;
    }
    cell.period = kPeriods[static_cast<size_t>((octave - 1) * 12 + semitone)];
  }
  const std::string& s = w[1];
  if (s != ".." && s != "--") {
    long v = 0;
    if (s.size() != 2 || !parse_number(s, v)) {
      diags.error(file, line, "syntax", "'" + s + "' is not a sample number (01..31 or ..)");
      return false;
    }
    if (v < 1 || v > kSampleSlots) {
      diags.error(file, line, "sample-range", "sample " + s + " is outside 01..31");
      return false;
    }
    cell.sample = static_cast<uint8_t>(v);
    sample_refs.push_back({file, line, static_cast<int>(v)});
  }
  const std::string& e = w[2];
  if (e != "..." && e != "---") {
    const int d0 = e.size() == 3 ? hex_digit(e[0]) : -1;
    const int d1 = e.size() == 3 ? hex_digit(e[1]) : -1;
    const int d2 = e.size() == 3 ? hex_digit(e[2]) : -1;
    if (d0 < 0 || d1 < 0 || d2 < 0) {
      diags.error(file, line, "syntax", "'" + e + "' is not an effect (three hex digits or ...)");
      return false;
    }
    cell.effect = static_cast<uint8_t>(d0);
    cell.param = static_cast<uint8_t>(d1 * 16 + d2);
  }
  check_effect(cell, file, line);
  return true;
}

void Reader::check_effect(const Cell& cell, const std::string& file, int line) {
  char text[8];
  std::snprintf(text, sizeof text, "%X%02X", cell.effect, cell.param);
  const int x = cell.param >> 4, y = cell.param & 0x0F;
  switch (cell.effect) {
    case kEffectUnused8:
      diags.error(file, line, "no-effect", std::string(text) + ": the player has no effect 8");
      break;
    case kEffectExtended:
      if (x == 0x0 || (x >= 0x3 && x <= 0x8) || x == 0xE || x == 0xF) {
        diags.error(file, line, "no-effect",
                    std::string(text) + ": the player has no E" + "0123456789ABCDEF"[x] +
                        "y (its E commands are E1, E2, E9, EA, EB, EC, ED)");
      }
      break;
    case kEffectVolume:
      if (cell.param > kMaxVolume) {
        diags.error(
            file, line, "volume-range",
            std::string(text) + ": volume " + std::to_string(cell.param) + " is above 64 (C40)");
      }
      break;
    case kEffectBreak:
      if (x > 9 || y > 9 || 10 * x + y > kLastRow) {
        diags.error(file, line, "break-row",
                    std::string(text) +
                        ": the break row is two decimal digits from D00 to D63 (a pattern has "
                        "rows 0..63)");
      }
      break;
    case kEffectJump:
      jumps.push_back({file, line, cell.param});
      break;
    case kEffectSpeed:
      if (cell.param == 0) {
        diags.warn(file, line, "speed-zero", "F00 does nothing");
      }
      break;
    default:
      break;
  }
  (void)kEffectArpeggio;
}

void Reader::finish_sample(int number, const std::string& name, int volume, int finetune,
                           const std::string& kind, const std::string& wav, Params& params,
                           const std::string& file, int line, int maker_line) {
  if (number < 1) return;  // the block's number was already reported
  Rendered r;
  bool ok = false;
  if (!kind.empty()) {
    ok = synthesise(kind, params, maker_line, r);
  } else if (!wav.empty()) {
    ok = convert_wav(wav, params, maker_line, r);
  } else {
    diags.error(file, line, "sample-source",
                "sample " + std::to_string(number) + " has neither 'synth' nor 'wav'");
  }
  if (!ok) return;
  if (r.data.size() > kMaxSampleBytes) {
    diags.error(file, line, "sample-length",
                "sample " + std::to_string(number) + " is " + std::to_string(r.data.size()) +
                    " bytes; a sample holds at most 65,534");
    return;
  }
  Sample& s = song.samples[static_cast<size_t>(number - 1)];
  s.name = name;
  s.data = std::move(r.data);
  s.volume = volume;
  s.finetune = finetune & 0x0F;
  s.loop_start = r.loop_start;
  s.loop_length = r.loop_length;
  s.defined = true;
}

bool Reader::read_text(std::string_view text, const std::string& file, const std::string& dir,
                       int depth) {
  enum class Block { kNone, kSample, kPattern } block = Block::kNone;
  int block_line = 0;
  // The sample block being read.
  int s_number = 0, s_volume = 64, s_finetune = 0, s_maker_line = 0;
  std::string s_name, s_kind, s_wav;
  std::optional<Params> params;
  Pattern* pat = nullptr;

  std::istringstream in{std::string(text)};
  std::string raw;
  int line = 0;
  std::vector<std::string> w;
  auto resolve = [&](const std::string& p) {
    std::filesystem::path fp(p);
    return fp.is_absolute() || dir.empty() ? p : (std::filesystem::path(dir) / fp).string();
  };
  while (std::getline(in, raw)) {
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string body = strip_comment(raw);
    if (!split_words(body, w)) {
      diags.error(file, line, "syntax", "a quotation mark is not closed");
      continue;
    }
    if (w.empty()) continue;
    const std::string& key = w[0];

    if (block == Block::kPattern) {
      if (key == "end" && w.size() == 1) {
        // A pattern break (Dxx) or a position jump (Bxx) ends the pattern where it stands.
        const bool ends_itself =
            std::any_of(pat->rows.begin(), pat->rows.end(), [](const auto& row) {
              return std::any_of(row.begin(), row.end(),
                                 [](const Cell& c) { return c.effect == 0xB || c.effect == 0xD; });
            });
        if (pat->rows.size() < static_cast<size_t>(kRowsPerPattern) && !ends_itself) {
          diags.warn(file, block_line, "pattern-rows",
                     "pattern '" + pat->name + "' has " + std::to_string(pat->rows.size()) +
                         " rows; the rest of its 64 are empty (end it early with D00)");
        }
        pat->rows.resize(kRowsPerPattern);
        pat->row_lines.resize(kRowsPerPattern);
        block = Block::kNone;
        continue;
      }
      std::string cells = body;
      // An optional row label "NN:" in front, checked against the row's place.
      size_t colon = cells.find(':');
      if (colon != std::string::npos && colon < 4) {
        long label = 0;
        std::string lt = cells.substr(0, colon);
        lt.erase(0, lt.find_first_not_of(" \t"));
        if (!parse_number(lt, label)) {
          diags.error(file, line, "syntax", "'" + lt + ":' is not a row label");
          continue;
        }
        if (label != static_cast<long>(pat->rows.size())) {
          diags.error(file, line, "row-label",
                      "row labelled " + lt + " is row " + std::to_string(pat->rows.size()) +
                          " of pattern '" + pat->name + "'");
        }
        cells = cells.substr(colon + 1);
      }
      if (pat->rows.size() >= static_cast<size_t>(kRowsPerPattern)) {
        diags.error(file, line, "pattern-rows",
                    "pattern '" + pat->name + "' has more than 64 rows");
        continue;
      }
      std::vector<std::string> parts;
      size_t start = 0;
      while (true) {
        const size_t bar = cells.find('|', start);
        parts.push_back(cells.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      std::array<Cell, kMaxChannels> row{};
      if (static_cast<int>(parts.size()) != song.channels) {
        diags.error(file, line, "channel-count",
                    "a row has " + std::to_string(parts.size()) + " cells; the song has " +
                        std::to_string(song.channels) + " channels");
      } else {
        for (size_t c = 0; c < parts.size(); ++c) parse_cell(parts[c], file, line, row[c]);
      }
      pat->rows.push_back(row);
      pat->row_lines.push_back(line);
      continue;
    }

    if (block == Block::kSample) {
      if (key == "end" && w.size() == 1) {
        finish_sample(s_number, s_name, s_volume, s_finetune, s_kind, s_wav, *params, file,
                      block_line, s_maker_line);
        params.reset();
        block = Block::kNone;
        continue;
      }
      std::vector<std::string> values(w.begin() + 1, w.end());
      long v = 0;
      if (key == "name") {
        s_name = values.empty() ? "" : values[0];
      } else if (key == "volume") {
        if (values.size() != 1 || !parse_number(values[0], v) || v < 0 || v > kMaxVolume) {
          diags.error(file, line, "volume-range", "a sample's volume is 0..64");
        } else {
          s_volume = static_cast<int>(v);
        }
      } else if (key == "finetune") {
        if (values.size() != 1 || !parse_number(values[0], v) || v < -8 || v > 7) {
          diags.error(file, line, "value-range", "finetune is -8..7");
        } else {
          s_finetune = static_cast<int>(v);
        }
      } else if (key == "synth") {
        if (values.size() != 1 || !is_synth_kind(values[0])) {
          diags.error(file, line, "synth-kind",
                      "'synth' takes one of: kick, snare, hat, bass, pad, lead, pluck");
        } else if (!s_wav.empty() || !s_kind.empty()) {
          diags.error(file, line, "sample-source", "a sample has one 'synth' or one 'wav'");
        } else {
          s_kind = values[0];
          s_maker_line = line;
        }
      } else if (key == "wav") {
        if (values.size() != 1) {
          diags.error(file, line, "syntax", "'wav' takes one file name");
        } else if (!s_wav.empty() || !s_kind.empty()) {
          diags.error(file, line, "sample-source", "a sample has one 'synth' or one 'wav'");
        } else {
          s_wav = resolve(values[0]);
          s_maker_line = line;
        }
      } else {
        params->set(key, values, line);
      }
      continue;
    }

    // Top level.
    long v = 0;
    if (key == "include") {
      if (w.size() != 2) {
        diags.error(file, line, "syntax", "'include' takes one file name");
      } else {
        read_file(resolve(w[1]), depth + 1, file, line);
      }
    } else if (key == "title") {
      std::string t;
      for (size_t i = 1; i < w.size(); ++i) t += (i > 1 ? " " : "") + w[i];
      if (t.size() > static_cast<size_t>(kTitleBytes)) {
        diags.error(file, line, "title-length", "the title holds at most 20 characters");
      }
      song.title = t;
    } else if (key == "channels") {
      if (w.size() != 2 || !parse_number(w[1], v) || (v != 4 && v != 6 && v != 8)) {
        diags.error(file, line, "channels", "'channels' is 4, 6 or 8");
      } else if (channels_locked && v != song.channels) {
        diags.error(file, line, "channels", "'channels' must come before the first pattern");
      } else {
        song.channels = static_cast<int>(v);
      }
    } else if (key == "restart") {
      if (w.size() != 2 || !parse_number(w[1], v) || v < 0 || v > 255) {
        diags.error(file, line, "syntax", "'restart' takes an order position 0..255");
      } else {
        song.restart = static_cast<int>(v);
        restart_at = {file, line};
      }
    } else if (key == "speed") {
      if (w.size() != 2 || !parse_number(w[1], v) || v < 1 || v > kMaxSpeed) {
        diags.error(file, line, "value-range", "'speed' is 1..31 ticks per row");
      } else {
        song.speed = static_cast<int>(v);
        speed_at = {file, line};
      }
    } else if (key == "tempo") {
      if (w.size() != 2 || !parse_number(w[1], v) || v < 32 || v > 255) {
        diags.error(file, line, "value-range",
                    "'tempo' is 32..255 (ticks per second = 2 x tempo / 5)");
      } else {
        song.tempo = static_cast<int>(v);
        tempo_at = {file, line};
      }
    } else if (key == "order") {
      for (size_t i = 1; i < w.size(); ++i) order_names.push_back({w[i], file, line});
    } else if (key == "sample") {
      if (w.size() < 2 || w.size() > 3 || !parse_number(w[1], v) || v < 1 || v > kSampleSlots) {
        diags.error(file, line, "sample-range", "'sample' takes a number 1..31 and a name");
        v = 0;
      } else if (song.samples[static_cast<size_t>(v - 1)].defined) {
        diags.error(file, line, "sample-duplicate", "sample " + w[1] + " is already defined");
        v = 0;  // read the block, keep the first definition
      }
      block = Block::kSample;
      block_line = line;
      s_number = static_cast<int>(v);
      s_name = w.size() == 3 ? w[2] : "";
      s_volume = 64;
      s_finetune = 0;
      s_kind.clear();
      s_wav.clear();
      s_maker_line = line;
      params.emplace(file, diags);
    } else if (key == "pattern") {
      if (w.size() != 2) {
        diags.error(file, line, "syntax", "'pattern' takes one name");
        continue;
      }
      if (pattern_index.count(w[1])) {
        diags.error(file, line, "pattern-duplicate", "pattern '" + w[1] + "' is already defined");
      }
      channels_locked = true;
      pattern_index[w[1]] = song.patterns.size();
      song.patterns.push_back(Pattern{w[1], file, line, {}, {}, false});
      pat = &song.patterns.back();
      block = Block::kPattern;
      block_line = line;
    } else {
      diags.error(file, line, "syntax", "unknown directive '" + key + "'");
    }
  }
  if (block != Block::kNone) {
    diags.error(file, block_line, "syntax", "this block has no 'end'");
    if (block == Block::kPattern) {
      pat->rows.resize(kRowsPerPattern);
      pat->row_lines.resize(kRowsPerPattern);
    }
  }
  return !diags.has_errors();
}

void Reader::finish_song() {
  const std::string top = order_names.empty() ? "" : order_names.front().file;
  if (order_names.empty()) {
    diags.error(top, 0, "order-empty", "the song has no 'order' list");
    return;
  }
  if (order_names.size() > static_cast<size_t>(kMaxOrders)) {
    diags.error(order_names[kMaxOrders].file, order_names[kMaxOrders].line, "order-length",
                "the order list holds at most 128 entries");
  }
  // Patterns are numbered by their first place in the order list; unused ones are left out.
  std::vector<size_t> number(song.patterns.size(), SIZE_MAX);
  std::vector<size_t> kept;
  for (const auto& o : order_names) {
    auto it = pattern_index.find(o.name);
    if (it == pattern_index.end()) {
      diags.error(o.file, o.line, "order-unknown",
                  "the order list names no pattern '" + o.name + "'");
      continue;
    }
    if (number[it->second] == SIZE_MAX) {
      number[it->second] = kept.size();
      kept.push_back(it->second);
    }
    song.order.push_back(static_cast<int>(number[it->second]));
  }
  for (size_t i = 0; i < song.patterns.size(); ++i) {
    if (number[i] == SIZE_MAX) {
      diags.warn(
          song.patterns[i].file, song.patterns[i].line, "pattern-unused",
          "pattern '" + song.patterns[i].name + "' is not in the order list and is left out");
    }
  }
  if (kept.size() > static_cast<size_t>(kMaxPatterns)) {
    diags.error(top, 0, "pattern-count", "the song uses more than 64 patterns");
  }
  std::vector<Pattern> used;
  for (size_t i : kept) {
    used.push_back(std::move(song.patterns[i]));
    used.back().used = true;
  }
  song.patterns = std::move(used);

  const int length = static_cast<int>(song.order.size());
  if (song.restart >= kRestartIgnoredFrom) {
    diags.warn(restart_at.file, restart_at.line, "restart",
               "restart " + std::to_string(song.restart) +
                   " is 120 or more: the player ignores it and goes back to entry 0");
  } else if (song.restart >= length && length > 0) {
    diags.warn(restart_at.file, restart_at.line, "restart",
               "restart " + std::to_string(song.restart) +
                   " lies past the order list: the player repeats that entry forever");
  }
  for (const auto& j : jumps) {
    if (j.target >= length) {
      diags.warn(j.file, j.line, "jump-target",
                 "B" + std::to_string(j.target) + " jumps past the order list (" +
                     std::to_string(length) + " entries): the player goes to the restart position");
    }
  }
  for (const auto& r : sample_refs) {
    if (!song.samples[static_cast<size_t>(r.sample - 1)].defined) {
      diags.error(r.file, r.line, "sample-undefined",
                  "sample " + std::to_string(r.sample) + " is used but not defined");
    }
  }

  // The song's speed and tempo settings become Fxx cells on the first row played, in the
  // rightmost channels whose effect columns are free.
  if ((song.speed || song.tempo) && !song.order.empty() && !song.patterns.empty()) {
    auto& row = song.patterns[static_cast<size_t>(song.order[0])].rows[0];
    for (const auto& [value, at] :
         {std::pair{song.speed, speed_at}, std::pair{song.tempo, tempo_at}}) {
      if (!value) continue;
      int c = song.channels - 1;
      while (c >= 0 &&
             (row[static_cast<size_t>(c)].effect != 0 || row[static_cast<size_t>(c)].param != 0)) {
        --c;
      }
      if (c < 0) {
        diags.error(at.file, at.line, "settings-slot",
                    "the first row played has no free effect column for this setting");
        break;
      }
      row[static_cast<size_t>(c)].effect = kEffectSpeed;
      row[static_cast<size_t>(c)].param = static_cast<uint8_t>(*value);
    }
  }

  if (card_bytes(song) > kCardMemoryBytes) {
    diags.error(top, 0, "card-memory",
                "the samples need " + std::to_string(card_bytes(song)) +
                    " bytes of card memory; the card has 1,048,576");
  }
}

}  // namespace

size_t card_bytes(const Song& song) {
  size_t total = 0;
  for (const auto& s : song.samples) {
    if (s.data.size() > 4) total += s.data.size() + 1;  // the loader adds a copy of the last byte
  }
  return total;
}

bool load_score_text(std::string_view text, const std::string& file_name,
                     const std::string& base_dir, Song& song, Diagnostics& diags) {
  Reader r{song, diags, {}, {}, {}, {}, {}, {}, {}, false};
  r.read_text(text, file_name, base_dir, 0);
  r.finish_song();
  return !diags.has_errors();
}

bool load_score(const std::string& path, Song& song, Diagnostics& diags) {
  Reader r{song, diags, {}, {}, {}, {}, {}, {}, {}, false};
  if (!r.read_file(path, 0, "", 0) && diags.find("file")) return false;
  r.finish_song();
  return !diags.has_errors();
}

}  // namespace zembrot::modbuild
