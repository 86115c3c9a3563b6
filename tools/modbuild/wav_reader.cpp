// Instruments from WAV files: the RIFF reader (PCM, mono or stereo, 8 or 16 bits), the mix to
// one channel, the cut, and a resampler of its own. It is kept apart from libsoxr, which the
// platform uses for sound: zemb.mod must come out byte for byte the same on every machine, and
// libsoxr's results depend on its version and on the processor's vector unit, while this
// windowed sinc uses only the deterministic maths.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "det_math.h"
#include "finishing.h"
#include "instrument.h"
#include "tools/cli/files.h"

namespace zembrot::modbuild {

namespace {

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

bool convert_wav(const std::string& path, Params& p, int block_line, Rendered& out) {
  const size_t before = p.diags().list.size();
  const int line = block_line;  // the line of the wav setting
  auto fail = [&](const std::string& why) {
    p.diags().error(p.file(), line, "wav", path + ": " + why);
    return false;
  };
  std::vector<uint8_t> b;
  std::string why;
  if (!cli::read_input(path, cli::kInstrumentWav, &b, &why)) {
    p.diags().error(p.file(), line, "wav", why);
    return false;
  }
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
