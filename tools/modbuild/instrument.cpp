// The instrument makers: recipe settings, deterministic maths, the drum and tone synthesisers,
// and the WAV converter. All of them end in the same finishing steps (peak level, fades, 8 bits).
#include "instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zembrot::modbuild {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kLn2 = 0.69314718055994530942;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Settings

bool Params::set(const std::string& key, std::vector<std::string> values, int line) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    diags_.error(file_, line, "duplicate-setting",
                 "'" + key + "' is already set on line " + std::to_string(it->second.line));
    return false;
  }
  values_[key] = Entry{std::move(values), line, false};
  return true;
}

int Params::line_of(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? 0 : it->second.line;
}

std::vector<std::string> Params::get_words(const std::string& key) {
  auto it = values_.find(key);
  if (it == values_.end()) return {};
  it->second.used = true;
  return it->second.values;
}

long Params::get_int(const std::string& key, long def, long lo, long hi) {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  it->second.used = true;
  const auto& v = it->second.values;
  char* end = nullptr;
  long n = v.size() == 1 ? std::strtol(v[0].c_str(), &end, 10) : 0;
  if (v.size() != 1 || v[0].empty() || *end != '\0') {
    diags_.error(file_, it->second.line, "syntax", "'" + key + "' takes one whole number");
    return def;
  }
  if (n < lo || n > hi) {
    diags_.error(file_, it->second.line, "value-range",
                 "'" + key + "' must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                     ", not " + v[0]);
    return def;
  }
  return n;
}

std::string Params::get_word(const std::string& key, const std::string& def,
                             const std::vector<std::string>& choices) {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  it->second.used = true;
  const auto& v = it->second.values;
  if (v.size() == 1 && std::find(choices.begin(), choices.end(), v[0]) != choices.end()) {
    return v[0];
  }
  std::string all;
  for (const auto& c : choices) all += (all.empty() ? "" : ", ") + c;
  diags_.error(file_, it->second.line, "value-range", "'" + key + "' takes one of: " + all);
  return def;
}

void Params::report_unused(const std::string& what) {
  for (const auto& [key, entry] : values_) {
    if (!entry.used) {
      diags_.error(file_, entry.line, "unknown-setting",
                   "'" + key + "' is not a setting of " + what);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Deterministic maths: only operations IEEE 754 rounds exactly, so every machine agrees.

double det_sin(double x) {
  double r = x - std::floor(x / kTwoPi + 0.5) * kTwoPi;  // -pi..pi
  if (r > kPi / 2) r = kPi - r;
  if (r < -kPi / 2) r = -kPi - r;
  const double r2 = r * r;
  // Taylor series to the 17th power; the error at pi/2 is below 1e-13.
  double term = r, sum = r;
  for (int n = 3; n <= 17; n += 2) {
    term = -term * r2 / (static_cast<double>(n - 1) * static_cast<double>(n));
    sum += term;
  }
  return sum;
}

double det_exp(double x) {
  if (x < -700) return 0.0;
  const double n = std::floor(x / kLn2 + 0.5);
  const double r = x - n * kLn2;  // |r| <= 0.35
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= 16; ++k) {
    term = term * r / static_cast<double>(k);
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(n));
}

int8_t to_sample_byte(double v) {
  double s = v * 127.0;
  s = s < 0 ? -std::floor(-s + 0.5) : std::floor(s + 0.5);
  return static_cast<int8_t>(std::clamp(s, -128.0, 127.0));
}

namespace {

// A fixed-seed noise source (xorshift32), uniform in -1..1.
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed == 0 ? 0x9E3779B9u : seed) {}
  double next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

// First-order filters with their coefficients from the cutoff.
struct OnePole {
  double a = 0, y = 0, x1 = 0;
  static double rc(double hz) { return 1.0 / (kTwoPi * hz); }
  static OnePole low(double hz, double rate) {
    OnePole f;
    const double dt = 1.0 / rate;
    f.a = dt / (rc(hz) + dt);
    return f;
  }
  static OnePole high(double hz, double rate) {
    OnePole f;
    const double dt = 1.0 / rate;
    f.a = rc(hz) / (rc(hz) + dt);
    return f;
  }
  double lowpass(double x) { return y += a * (x - y); }
  double highpass(double x) {
    y = a * (y + x - x1);
    x1 = x;
    return y;
  }
};

bool errors_since(const Diagnostics& d, size_t before) {
  for (size_t i = before; i < d.list.size(); ++i) {
    if (!d.list[i].warning) return true;
  }
  return false;
}

double smooth_step(double u) {  // 0..1 with zero slope at both ends
  u = std::clamp(u, 0.0, 1.0);
  return u * u * (3.0 - 2.0 * u);
}

// Soft saturation that keeps 0 at 0 and 1 at 1.
double drive(double x, double amount) {
  if (amount <= 0) return x;
  return x * (1.0 + amount) / (1.0 + amount * std::fabs(x));
}

// A one-shot's length in bytes; too long for a sample is its own rule, as for WAV files.
size_t get_length(Params& p, long def) {
  const long n = p.get_int("length", def, 64, 1L << 30);
  if (static_cast<size_t>(n) > kMaxSampleBytes) {
    p.diags().error(
        p.file(), p.line_of("length"), "sample-length",
        "length " + std::to_string(n) + " is longer than a sample holds (65,534 bytes)");
    return static_cast<size_t>(def);
  }
  return static_cast<size_t>(n);
}

size_t ms_to_samples(long ms, double rate) {
  return static_cast<size_t>(static_cast<double>(ms) * rate / 1000.0 + 0.5);
}

// Common finishing: scale to the wanted peak, fade the first and last samples, make 8 bits, and
// make the length even (the file stores words). A one-shot ends on 0: the voice rests on its
// last byte after it ends, so any other value would sit there as an offset.
void finish(std::vector<double>& wave, Params& p, bool one_shot, size_t default_fade_in,
            Rendered& out) {
  const long peak = p.get_int("peak", 110, 1, 127);
  const size_t fade_in =
      static_cast<size_t>(p.get_int("fadein", static_cast<long>(default_fade_in), 0, 10000));
  double max_abs = 0;
  for (double v : wave) max_abs = std::max(max_abs, std::fabs(v));
  const double scale = max_abs > 0 ? static_cast<double>(peak) / 127.0 / max_abs : 0.0;
  for (size_t i = 0; i < wave.size(); ++i) {
    double g = scale;
    if (i < fade_in)
      g *= smooth_step(static_cast<double>(i + 1) / static_cast<double>(fade_in + 1));
    wave[i] *= g;
  }
  // A one-shot fades out at its end; a loop must keep its seam, so it has no fade-out.
  const size_t fade_out =
      one_shot ? std::min(wave.size(), static_cast<size_t>(p.get_int("fadeout", 32, 0, 10000))) : 0;
  for (size_t i = 0; i < fade_out; ++i) {
    wave[wave.size() - 1 - i] *=
        smooth_step(static_cast<double>(i) / static_cast<double>(fade_out));
  }
  out.data.clear();
  out.data.reserve(wave.size() + 1);
  for (double v : wave) out.data.push_back(to_sample_byte(v));
  if (out.data.size() % 2 != 0) out.data.push_back(one_shot ? int8_t{0} : out.data.back());
}

// ---------------------------------------------------------------------------------------------
// Drums

bool make_kick(Params& p, double rate, Rendered& out) {
  const size_t n = get_length(p, 6000);
  const double f0 = static_cast<double>(p.get_int("pitch", 160, 20, 2000));
  const double f1 = static_cast<double>(p.get_int("end", 48, 20, 2000));
  const double sweep = static_cast<double>(p.get_int("sweep", 30, 1, 2000)) / 1000.0;
  const double decay = static_cast<double>(p.get_int("decay", 250, 1, 5000)) / 1000.0;
  const double click = static_cast<double>(p.get_int("click", 20, 0, 100)) / 100.0;
  const double amount = static_cast<double>(p.get_int("drive", 30, 0, 100)) / 10.0;
  Noise noise(static_cast<uint32_t>(p.get_int("seed", 1, 1, 0x7FFFFFFF)));
  OnePole click_lp = OnePole::low(std::min(3000.0, rate * 0.35), rate);
  std::vector<double> w(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f = f1 + (f0 - f1) * det_exp(-t / sweep);
    const double body = det_sin(phase) * det_exp(-t / decay);
    const double tick = click_lp.lowpass(noise.next()) * click * det_exp(-t / 0.004);
    w[i] = drive(body + tick, amount);
    phase += kTwoPi * f / rate;
    if (phase > kTwoPi) phase -= kTwoPi;
  }
  finish(w, p, true, ms_to_samples(1, rate) / 2, out);
  return true;
}

bool make_snare(Params& p, double rate, Rendered& out) {
  const size_t n = get_length(p, 5000);
  const double tone = static_cast<double>(p.get_int("tone", 190, 40, 2000));
  const double tone_decay = static_cast<double>(p.get_int("tonedecay", 60, 1, 2000)) / 1000.0;
  const double noise_decay = static_cast<double>(p.get_int("decay", 140, 1, 5000)) / 1000.0;
  const double mix = static_cast<double>(p.get_int("noise", 70, 0, 100)) / 100.0;
  const double color = static_cast<double>(p.get_int("color", 900, 20, 20000));
  const double bright = static_cast<double>(p.get_int("bright", 6000, 100, 20000));
  const double amount = static_cast<double>(p.get_int("drive", 10, 0, 100)) / 10.0;
  Noise noise(static_cast<uint32_t>(p.get_int("seed", 2, 1, 0x7FFFFFFF)));
  OnePole hp = OnePole::high(color, rate);
  OnePole lp = OnePole::low(std::min(bright, rate * 0.45), rate);
  std::vector<double> w(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f = tone * (1.0 + 0.5 * det_exp(-t / 0.01));
    const double body = det_sin(phase) * det_exp(-t / tone_decay) * (1.0 - mix);
    const double hiss =
        lp.lowpass(hp.highpass(noise.next())) * det_exp(-t / noise_decay) * mix * 2.0;
    w[i] = drive(body + hiss, amount);
    phase += kTwoPi * f / rate;
    if (phase > kTwoPi) phase -= kTwoPi;
  }
  finish(w, p, true, ms_to_samples(1, rate) / 2, out);
  return true;
}

bool make_hat(Params& p, double rate, Rendered& out) {
  const size_t n = get_length(p, 2000);
  const double decay = static_cast<double>(p.get_int("decay", 40, 1, 5000)) / 1000.0;
  const double cutoff = static_cast<double>(p.get_int("cutoff", 6000, 100, 20000));
  const double bright = static_cast<double>(p.get_int("bright", 11000, 100, 20000));
  Noise noise(static_cast<uint32_t>(p.get_int("seed", 3, 1, 0x7FFFFFFF)));
  OnePole hp1 = OnePole::high(cutoff, rate), hp2 = OnePole::high(cutoff, rate);
  // The top is held below the card's output band edge: noise above it would fold back as hiss.
  OnePole lp = OnePole::low(std::min(bright, rate * 0.4), rate);
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    w[i] = lp.lowpass(hp2.highpass(hp1.highpass(noise.next()))) * det_exp(-t / decay);
  }
  finish(w, p, true, 4, out);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Tones: additive synthesis of band-limited harmonics. Every partial completes a whole number of
// cycles inside the loop, so the loop seam is exact; the sample carries on for one word past the
// loop end, so the byte the card blends into after the loop equals the loop-start byte.

struct ToneDefaults {
  const char* wave;
  long cycle, cycles, harmonics, cutoff, cutoff_start, attack, decay, sustain, detune, loop;
};

ToneDefaults tone_defaults(const std::string& kind) {
  if (kind == "bass") return {"saw", 64, 1, 20, 6, 14, 3, 150, 70, 0, 1};
  if (kind == "pad") return {"saw", 64, 128, 14, 5, 5, 300, 400, 100, 1, 1};
  if (kind == "lead") return {"square", 32, 4, 11, 6, 10, 4, 120, 80, 1, 1};
  return {"pulse", 32, 1, 13, 3, 12, 2, 300, 0, 0, 0};  // pluck
}

// Amplitude (and cosine phase) of harmonic k of a wave shape.
void harmonic(const std::string& wave, int k, long pulse, double& amp, double& cos_part) {
  cos_part = 0;
  const double kd = static_cast<double>(k);
  if (wave == "saw") {
    amp = 1.0 / kd;
  } else if (wave == "square") {
    amp = k % 2 == 1 ? 1.0 / kd : 0.0;
  } else if (wave == "triangle") {
    amp = k % 2 == 1 ? ((k / 2) % 2 == 0 ? 1.0 : -1.0) / (kd * kd) : 0.0;
  } else if (wave == "sine") {
    amp = k == 1 ? 1.0 : 0.0;
  } else {  // pulse of the given duty (percent): a cosine series
    amp = det_sin(kPi * kd * static_cast<double>(pulse) / 100.0) / kd;
    cos_part = 1;
  }
}

bool make_tone(const std::string& kind, Params& p, int block_line, Rendered& out) {
  const size_t before = p.diags().list.size();
  const ToneDefaults d = tone_defaults(kind);
  const std::string wave =
      p.get_word("wave", d.wave, {"saw", "square", "triangle", "sine", "pulse"});
  const long cycle = p.get_int("cycle", d.cycle, 4, 4096);
  const long cycles = p.get_int("cycles", d.cycles, 1, 4096);
  const long harmonics = p.get_int("harmonics", d.harmonics, 1, 2048);
  const double cutoff = static_cast<double>(p.get_int("cutoff", d.cutoff, 1, 2048));
  const double cutoff0 = static_cast<double>(p.get_int("cutoffstart", d.cutoff_start, 1, 2048));
  const long pulse = p.get_int("pulse", 30, 1, 99);
  const double rate = static_cast<double>(p.get_int("rate", 8363, 1000, 65535));
  const size_t attack = ms_to_samples(p.get_int("attack", d.attack, 0, 5000), rate);
  const size_t decay = ms_to_samples(p.get_int("decay", d.decay, 1, 20000), rate);
  const double sustain = static_cast<double>(p.get_int("sustain", d.sustain, 0, 100)) / 100.0;
  const long detune = p.get_int("detune", d.detune, 0, 64);
  const double spread = static_cast<double>(p.get_int("spread", 50, 0, 100)) / 100.0;
  const bool looped = p.get_word("loop", d.loop ? "on" : "off", {"on", "off"}) == "on";
  const long sub = p.get_int("sub", 0, 0, 100);  // a sine an octave below, for weight
  if (errors_since(p.diags(), before)) return false;

  if (cycle % 2 != 0) {
    p.diags().error(p.file(), p.line_of("cycle"), "loop",
                    "'cycle' must be even: the file stores loops in words");
    return false;
  }
  // Chord tones (semitones above the root) become whole cycle counts inside the loop.
  std::vector<long> tones = {cycles};
  for (const auto& word : p.get_words("chord")) {
    char* end = nullptr;
    const long semis = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || semis < 0 || semis > 24) {
      p.diags().error(p.file(), p.line_of("chord"), "value-range",
                      "'chord' takes semitones 0..24 above the root");
      return false;
    }
    if (semis == 0) continue;
    tones.push_back(static_cast<long>(std::floor(
        static_cast<double>(cycles) * det_exp(static_cast<double>(semis) / 12.0 * kLn2) + 0.5)));
  }
  long top_cycles = 0;
  for (long t : tones) top_cycles = std::max(top_cycles, t + detune);
  if (2 * harmonics * top_cycles >= cycle * cycles) {
    p.diags().error(
        p.file(), p.has("harmonics") ? p.line_of("harmonics") : block_line, "alias",
        "the highest harmonic must stay below half the cycle (" + std::to_string(cycle / 2) +
            " for a plain tone): higher ones cannot be held by the sample and fold back as hiss");
    return false;
  }
  if (detune > 0 && detune >= cycles) {
    p.diags().error(p.file(), p.line_of("detune"), "value-range",
                    "'detune' must be smaller than 'cycles' (" + std::to_string(cycles) + ")");
    return false;
  }
  const size_t loop_len = static_cast<size_t>(cycle * cycles);
  // The loop begins on a whole cycle after the attack and decay have settled.
  size_t hold = attack + decay;
  hold = (hold + static_cast<size_t>(cycle) - 1) / static_cast<size_t>(cycle) *
         static_cast<size_t>(cycle);
  size_t total;
  if (looped) {
    total = hold + loop_len + 2;
  } else {
    total = get_length(p, 8000);
  }
  if (total > kMaxSampleBytes) {
    p.diags().error(p.file(), block_line, "sample-length",
                    "the instrument needs " + std::to_string(total) +
                        " bytes; a sample holds at most 65,534 (shorten attack, decay or cycles)");
    return false;
  }

  // Oscillators: one at the loop's cycle count, and with detune two more around it.
  struct Osc {
    long cycles;
    double gain;
  };
  std::vector<Osc> osc;
  for (long t : tones) {
    osc.push_back({t, 1.0});
    if (detune > 0) {
      osc.push_back({t + detune, spread});
      osc.push_back({t - detune, spread});
    }
  }
  std::vector<double> amp(static_cast<size_t>(harmonics) + 1), cos_part(amp.size());
  for (long k = 1; k <= harmonics; ++k) {
    harmonic(wave, static_cast<int>(k), pulse, amp[static_cast<size_t>(k)],
             cos_part[static_cast<size_t>(k)]);
  }
  const long long period = static_cast<long long>(loop_len);
  std::vector<double> w(total);
  std::vector<double> lp(amp.size());
  for (size_t i = 0; i < total; ++i) {
    // Envelope: a smooth rise, then a fall to the sustain level that lands exactly at the loop
    // start (looped) or an exponential fall (one-shot).
    double env;
    double u = 1.0;  // how far the tone colour has moved from its start to its end
    if (i < attack) {
      env = smooth_step(static_cast<double>(i + 1) / static_cast<double>(attack + 1));
      u = 0;
    } else if (looped) {
      const double x = std::min(1.0, static_cast<double>(i - attack) /
                                         static_cast<double>(std::max<size_t>(1, hold - attack)));
      env = sustain + (1.0 - sustain) * (1.0 - x) * (1.0 - x);
      u = x;
    } else {
      const double t = static_cast<double>(i - attack);
      env = det_exp(-t / static_cast<double>(decay));
      u = std::min(1.0, t / static_cast<double>(decay));
    }
    const double c = cutoff + (cutoff0 - cutoff) * (1.0 - u) * (1.0 - u);
    for (size_t k = 1; k < amp.size(); ++k) {
      const double r = static_cast<double>(k) / c;
      lp[k] = amp[k] / std::sqrt(1.0 + r * r * r * r);
    }
    double v = 0;
    for (const Osc& o : osc) {
      const double gain = o.gain;
      for (size_t k = 1; k < amp.size(); ++k) {
        if (lp[k] == 0) continue;
        // Exact phase: (k * cycles * i) mod loop length, in whole steps of the loop.
        const long long step =
            (static_cast<long long>(k) * o.cycles * static_cast<long long>(i)) % period;
        const double a = kTwoPi * static_cast<double>(step) / static_cast<double>(period);
        v += gain * lp[k] * (cos_part[k] != 0 ? det_sin(a + kPi / 2) : det_sin(a));
      }
    }
    if (sub > 0) {
      const long long step =
          (static_cast<long long>(cycles) * static_cast<long long>(i)) % (2 * period);
      v += static_cast<double>(sub) / 100.0 *
           det_sin(kTwoPi * static_cast<double>(step) / static_cast<double>(2 * period));
    }
    w[i] = v * env;
  }
  if (sub > 0 && looped && cycles % 2 != 0) {
    p.diags().error(p.file(), p.line_of("sub"), "loop",
                    "'sub' needs an even 'cycles' so the octave below fits the loop");
    return false;
  }
  finish(w, p, !looped, 0, out);
  if (looped) {
    out.loop_start = hold;
    out.loop_length = loop_len;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// WAV files

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

double sinc(double x) {
  return x == 0 ? 1.0 : det_sin(kPi * x) / (kPi * x);
}

// Windowed-sinc resampling, with the cutoff lowered when the rate goes down so nothing folds.
std::vector<double> resample(const std::vector<double>& in, double from, double to) {
  const double ratio = to / from;
  const double cut = std::min(1.0, ratio) * 0.92;
  constexpr int kHalf = 16;
  const size_t out_n = static_cast<size_t>(static_cast<double>(in.size()) * ratio);
  std::vector<double> out(out_n);
  const double reach = kHalf / cut;
  for (size_t j = 0; j < out_n; ++j) {
    const double x = static_cast<double>(j) / ratio;
    const long lo = static_cast<long>(std::floor(x - reach));
    const long hi = static_cast<long>(std::ceil(x + reach));
    double acc = 0;
    for (long i = std::max(0L, lo); i <= hi && i < static_cast<long>(in.size()); ++i) {
      const double d = x - static_cast<double>(i);
      const double win = 0.5 + 0.5 * det_sin(kPi * d / reach + kPi / 2);
      acc += in[static_cast<size_t>(i)] * cut * sinc(cut * d) * win;
    }
    out[j] = acc;
  }
  return out;
}

}  // namespace

bool is_synth_kind(const std::string& kind) {
  for (const char* k : {"kick", "snare", "hat", "bass", "pad", "lead", "pluck"}) {
    if (kind == k) return true;
  }
  return false;
}

bool synthesise(const std::string& kind, Params& p, int block_line, Rendered& out) {
  const size_t before = p.diags().list.size();
  bool ok;
  if (kind == "kick" || kind == "snare" || kind == "hat") {
    const double rate = static_cast<double>(p.get_int("rate", 16726, 1000, 65535));
    if (kind == "kick")
      ok = make_kick(p, rate, out);
    else if (kind == "snare")
      ok = make_snare(p, rate, out);
    else
      ok = make_hat(p, rate, out);
  } else {
    ok = make_tone(kind, p, block_line, out);
  }
  p.report_unused("a '" + kind + "' instrument");
  return ok && !errors_since(p.diags(), before);
}

bool convert_wav(const std::string& path, Params& p, int block_line, Rendered& out) {
  const size_t before = p.diags().list.size();
  const int line = block_line;  // the line of the wav setting
  auto fail = [&](const std::string& why) {
    p.diags().error(p.file(), line, "wav", path + ": " + why);
    return false;
  };
  std::ifstream f(path, std::ios::binary);
  if (!f) return fail("cannot be opened");
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
    return fail("not a RIFF WAVE file");
  }
  uint32_t format = 0, channels = 0, rate = 0, bits = 0;
  size_t data_at = 0, data_len = 0;
  bool have_fmt = false, have_data = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    const size_t len = le(b, at + 4, 4);
    const size_t body = at + 8;
    if (len > b.size() - body) {
      if (id != "data") return fail("chunk '" + id + "' runs past the end of the file");
    }
    if (id == "fmt ") {
      if (len < 16) return fail("fmt chunk too short");
      format = le(b, body, 2);
      channels = le(b, body + 2, 2);
      rate = le(b, body + 4, 4);
      bits = le(b, body + 14, 2);
      // WAVE_FORMAT_EXTENSIBLE carries the real format in its sub-format's first two bytes.
      if (format == 0xFFFE && len >= 26) format = le(b, body + 24, 2);
      have_fmt = true;
    } else if (id == "data") {
      data_at = body;
      data_len = std::min(len, b.size() - body);  // a truncated data chunk keeps what is there
      have_data = true;
      break;
    }
    at = body + len + (len & 1);
  }
  if (!have_fmt) return fail("no fmt chunk");
  if (!have_data) return fail("no data chunk");
  if (format != 1) return fail("only PCM data can be read (format " + std::to_string(format) + ")");
  if (channels != 1 && channels != 2) return fail("only mono or stereo files can be read");
  if (bits != 8 && bits != 16) return fail("only 8- or 16-bit samples can be read");
  if (rate == 0) return fail("sample rate 0");
  const size_t frame = channels * bits / 8;
  const size_t frames = data_len / frame;

  std::vector<double> mono(frames);
  for (size_t i = 0; i < frames; ++i) {
    double sum = 0;
    for (size_t c = 0; c < channels; ++c) {
      const size_t at = data_at + i * frame + c * bits / 8;
      // 8-bit WAV data is unsigned around 128; 16-bit data is signed.
      sum += bits == 8 ? (static_cast<double>(b[at]) - 128.0) / 128.0
                       : static_cast<double>(static_cast<int16_t>(le(b, at, 2))) / 32768.0;
    }
    mono[i] = sum / static_cast<double>(channels);
  }
  const long start = p.get_int("start", 0, 0, static_cast<long>(frames));
  const long end = p.get_int("end", static_cast<long>(frames), 0, static_cast<long>(frames));
  if (end < start) {
    p.diags().error(p.file(), p.line_of("end"), "value-range", "'end' lies before 'start'");
    return false;
  }
  std::vector<double> cut(mono.begin() + start, mono.begin() + end);
  const long to = p.get_int("rate", static_cast<long>(rate), 1000, 96000);
  if (to != static_cast<long>(rate)) cut = resample(cut, rate, static_cast<double>(to));
  // Remove any offset: a constant level would click at every note start.
  double mean = 0;
  for (double v : cut) mean += v;
  if (!cut.empty()) mean /= static_cast<double>(cut.size());
  for (double& v : cut) v -= mean;

  const auto loop = p.get_words("loop");
  if (cut.size() > kMaxSampleBytes) {
    p.diags().error(p.file(), line, "sample-length",
                    path + " gives " + std::to_string(cut.size()) +
                        " bytes; a sample holds at most 65,534 (use start/end or a lower rate)");
    return false;
  }
  if (cut.size() < 6) return fail("fewer than 6 sample frames: the player would not load it");
  finish(cut, p, loop.empty(), 16, out);
  if (!loop.empty()) {
    char* e1 = nullptr;
    char* e2 = nullptr;
    const long ls = loop.size() == 2 ? std::strtol(loop[0].c_str(), &e1, 10) : -1;
    const long ll = loop.size() == 2 ? std::strtol(loop[1].c_str(), &e2, 10) : -1;
    if (loop.size() != 2 || *e1 != '\0' || *e2 != '\0' || ls < 0 || ll <= 2) {
      p.diags().error(p.file(), p.line_of("loop"), "loop",
                      "'loop' takes a start and a length in bytes (length above 2)");
      return false;
    }
    if (ls % 2 != 0 || ll % 2 != 0) {
      p.diags().error(p.file(), p.line_of("loop"), "loop",
                      "loop start and length must be even: the file stores them in words");
      return false;
    }
    if (static_cast<size_t>(ls + ll) > out.data.size()) {
      p.diags().error(p.file(), p.line_of("loop"), "loop",
                      "the loop ends at byte " + std::to_string(ls + ll) + ", past the sample's " +
                          std::to_string(out.data.size()) + " bytes");
      return false;
    }
    out.loop_start = static_cast<size_t>(ls);
    out.loop_length = static_cast<size_t>(ll);
  }
  p.report_unused("a WAV instrument");
  return !errors_since(p.diags(), before);
}

}  // namespace zembrot::modbuild
