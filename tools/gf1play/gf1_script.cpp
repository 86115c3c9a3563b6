// Parsing and playing GF1 register scripts.
#include "tools/gf1play/gf1_script.h"

#include <cctype>
#include <charconv>

#include "platform/devices/gf1/gf1.h"
#include "platform/devices/gf1/gf1_card.h"
#include "platform/host/audio/wav_sink.h"
#include "platform/machine/clock.h"

namespace zembrot {

namespace {

constexpr uint64_t kPicosPerMicro = 1'000'000;
constexpr int kMicroFractionDigits = 6;  // picoseconds are the clock's unit

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// Microseconds as a decimal number with up to six digits after the point, in picoseconds.
bool parse_time(std::string_view s, uint64_t* ps) {
  const size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  uint64_t us = 0;
  if (whole.empty()) return false;
  auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), us);
  if (ec != std::errc() || end != whole.data() + whole.size()) return false;
  if (us > UINT64_MAX / kPicosPerMicro / 2) return false;
  uint64_t fraction_ps = 0;
  if (dot != std::string_view::npos) {
    const std::string_view fraction = s.substr(dot + 1);
    if (fraction.empty() || fraction.size() > kMicroFractionDigits) return false;
    uint64_t scale = kPicosPerMicro;
    for (char c : fraction) {
      if (c < '0' || c > '9') return false;
      scale /= 10;
      fraction_ps += static_cast<uint64_t>(c - '0') * scale;
    }
  }
  *ps = us * kPicosPerMicro + fraction_ps;
  return true;
}

bool parse_hex(std::string_view s, uint32_t max, uint16_t* value) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty()) return false;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return false;
  *value = static_cast<uint16_t>(v);
  return true;
}

bool card_decodes(uint16_t offset) {
  return offset < Gf1Card::kLowSpan ||
         (offset >= Gf1Card::kHighFirst && offset < Gf1Card::kHighFirst + Gf1Card::kHighSpan);
}

}  // namespace

bool parse_gf1_script(std::string_view text, Gf1Script* script, std::string* error) {
  *script = {};
  int line_number = 0;
  bool ended = false;
  uint64_t last_ps = 0;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(line_number) + ": " + what;
    return false;
  };
  while (!text.empty()) {
    ++line_number;
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    const auto words = split_words(line);
    if (words.empty()) continue;
    if (ended) return fail("nothing may follow the end line");
    uint64_t t = 0;
    if (!parse_time(words[0], &t)) {
      return fail("'" + std::string(words[0]) + "' is not a time in microseconds");
    }
    if (t < last_ps) return fail("time goes backwards");
    last_ps = t;
    if (words.size() < 2) return fail("missing operation (out8, out16, in8, in16 or end)");
    const std::string_view op = words[1];
    if (op == "end") {
      if (words.size() != 2) return fail("end takes no operands");
      script->end_ps = t;
      ended = true;
      continue;
    }
    ScriptAccess a{t, ScriptOp::kOut8, 0, 0, line_number};
    bool write = true;
    if (op == "out8") {
      a.op = ScriptOp::kOut8;
    } else if (op == "out16") {
      a.op = ScriptOp::kOut16;
    } else if (op == "in8") {
      a.op = ScriptOp::kIn8;
      write = false;
    } else if (op == "in16") {
      a.op = ScriptOp::kIn16;
      write = false;
    } else {
      return fail("unknown operation '" + std::string(op) + "'");
    }
    const bool wide = a.op == ScriptOp::kOut16 || a.op == ScriptOp::kIn16;
    if (words.size() < 3) return fail("missing port offset");
    if (!parse_hex(words[2], 0xFFFF, &a.offset)) {
      return fail("'" + std::string(words[2]) + "' is not a hexadecimal port offset");
    }
    if (!card_decodes(a.offset) || (wide && !card_decodes(static_cast<uint16_t>(a.offset + 1)))) {
      return fail("port offset " + std::string(words[2]) +
                  " is outside the card (0-f and 100-10f from the base)");
    }
    if (write) {
      if (words.size() < 4) return fail("missing value");
      if (!parse_hex(words[3], wide ? 0xFFFF : 0xFF, &a.value)) {
        return fail("'" + std::string(words[3]) + "' is not a hexadecimal " + (wide ? "16" : "8") +
                    "-bit value");
      }
      if (words.size() > 4) return fail("too many operands");
    } else if (words.size() > 3) {
      return fail("a read takes no value");
    }
    script->accesses.push_back(a);
  }
  if (!ended) {
    ++line_number;
    return fail("the script has no end line ('<time> end')");
  }
  return true;
}

bool play_gf1_script(const Gf1Script& script, const std::string& wav_path, uint32_t memory_bytes,
                     const std::function<void(const ScriptRead&)>& on_read, std::string* error) {
  WavSink wav(wav_path, 0);
  if (!wav.ok()) {
    *error = wav.error();
    return false;
  }
  Gf1 chip(memory_bytes);
  EmuClock clock;
  Gf1Card card(chip, clock, &wav, Gf1Card::kDefaultBase);
  for (const ScriptAccess& a : script.accesses) {
    clock.now_ps = a.time_ps;
    const auto port = static_cast<uint16_t>(Gf1Card::kDefaultBase + a.offset);
    switch (a.op) {
      case ScriptOp::kOut8:
        card.out8(port, static_cast<uint8_t>(a.value));
        break;
      case ScriptOp::kOut16:
        card.out16(port, a.value);
        break;
      case ScriptOp::kIn8:
        if (on_read)
          on_read({&a, card.in8(port)});
        else
          card.in8(port);
        break;
      case ScriptOp::kIn16:
        if (on_read)
          on_read({&a, card.in16(port)});
        else
          card.in16(port);
        break;
    }
  }
  clock.now_ps = script.end_ps;
  card.sync();
  // The file's rate is the chip's at the end of the script, also when no frame followed the
  // last change of the active voice count.
  const int16_t none[2] = {0, 0};
  wav.write(none, 0, chip.frame_rate());
  if (!wav.close()) {
    *error = wav.error();
    return false;
  }
  return true;
}

}  // namespace zembrot
