// Rate converters side by side on the chip's output (30,870 to 48,000 frames per second, stereo,
// 10 s of a mixture of tones and noise): libsoxr at the recipes the sinks use and at the others
// that keep the band flat within 0.1 dB to 13.9 kHz with every image 110 dB down, libsoxr fed
// and read in each of its interleaved formats and as one float array per channel, and speexdsp
// and zita-resampler at settings near the same quality. Each reports its speed and, as
// counters, its quality: the level of a 13.9 kHz tone (91 % of the input band) and the
// strongest image of tones from 1 to 13.9 kHz, both in dB against the tone; the stream
// recipes also what they hold back when fed 31 frames (1 ms) at a time. A benchmark, never a
// test.
#include <benchmark/benchmark.h>
#include <soxr.h>
#include <speex/speex_resampler.h>
#include <zita-resampler/vresampler.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

constexpr double kIn = 30870, kOut = 48000;
constexpr size_t kBlock = 4096;

using Convert = std::function<std::vector<float>(const std::vector<float>&)>;

// A libsoxr set-up: a recipe, optionally changed, and the form of its input and output.
struct SoxrSetup {
  unsigned long recipe = SOXR_HQ;
  double precision = 0;     // bits; 0 keeps the recipe's
  double passband_end = 0;  // of the input band; 0 keeps the recipe's
  double phase = -1;        // 0 minimum .. 50 linear; -1 keeps the recipe's
  unsigned large_dft = 0;   // log2 of the largest block; 0 keeps libsoxr's
  soxr_datatype_t format = SOXR_FLOAT32_I;
};

soxr_t make_soxr(const SoxrSetup& setup) {
  soxr_io_spec_t io = soxr_io_spec(setup.format, setup.format);
  io.flags |= SOXR_NO_DITHER;
  soxr_quality_spec_t q = soxr_quality_spec(setup.recipe, 0);
  if (setup.precision > 0) q.precision = setup.precision;
  if (setup.passband_end > 0) q.passband_end = setup.passband_end;
  if (setup.phase >= 0) q.phase_response = setup.phase;
  soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  if (setup.large_dft > 0) rt.log2_large_dft_size = setup.large_dft;
  soxr_error_t error = nullptr;
  return soxr_create(kIn, kOut, 2, &error, &io, &q, &rt);
}

// Interleaved float frames in the setup's format and back (16-bit and 32-bit values are in
// their own units: 1.0 is full scale).
template <typename T>
std::vector<T> to_format(const std::vector<float>& in, double scale) {
  std::vector<T> out(in.size());
  for (size_t i = 0; i < in.size(); ++i)
    out[i] = static_cast<T>(std::lrint(std::clamp<double>(in[i] * scale, -scale, scale - 1)));
  return out;
}

std::vector<float> with_soxr(const std::vector<float>& in, const SoxrSetup& setup) {
  soxr_t s = make_soxr(setup);
  const size_t frames = in.size() / 2;
  const size_t capacity = static_cast<size_t>(static_cast<double>(frames) * kOut / kIn + 4096);
  std::vector<float> out(2 * capacity);
  // The input and output in the setup's format: interleaved, or one array per channel.
  const bool split = setup.format == SOXR_FLOAT32_S;
  std::vector<float> split_in(in.size()), split_out(out.size());
  std::vector<int16_t> in16, out16;
  std::vector<int32_t> in32, out32;
  if (split) {
    for (size_t i = 0; i < frames; ++i)
      split_in[i] = in[2 * i], split_in[frames + i] = in[2 * i + 1];
  } else if (setup.format == SOXR_INT16_I) {
    in16 = to_format<int16_t>(in, 32768.0), out16.resize(out.size());
  } else if (setup.format == SOXR_INT32_I) {
    in32 = to_format<int32_t>(in, 2147483648.0), out32.resize(out.size());
  }
  const auto input = [&](size_t at, const void** channels) -> const void* {
    if (split) {
      channels[0] = split_in.data() + at, channels[1] = split_in.data() + frames + at;
      return channels;
    }
    if (!in16.empty()) return in16.data() + 2 * at;
    if (!in32.empty()) return in32.data() + 2 * at;
    return in.data() + 2 * at;
  };
  const auto output = [&](size_t at, void** channels) -> void* {
    if (split) {
      channels[0] = split_out.data() + at, channels[1] = split_out.data() + capacity + at;
      return channels;
    }
    if (!out16.empty()) return out16.data() + 2 * at;
    if (!out32.empty()) return out32.data() + 2 * at;
    return out.data() + 2 * at;
  };
  size_t made = 0, total = 0, used = 0;
  const void* in_channels[2];
  void* out_channels[2];
  for (size_t at = 0; at < frames; at += used) {
    soxr_process(s, input(at, in_channels), std::min(kBlock, frames - at), &used,
                 output(total, out_channels), capacity - total, &made);
    total += made;
  }
  do {
    soxr_process(s, nullptr, 0, nullptr, output(total, out_channels), capacity - total, &made);
    total += made;
  } while (made > 0);
  soxr_delete(s);
  for (size_t i = 0; i < total; ++i) {
    if (split) out[2 * i] = split_out[i], out[2 * i + 1] = split_out[capacity + i];
    if (!out16.empty())
      out[2 * i] = out16[2 * i] / 32768.0f, out[2 * i + 1] = out16[2 * i + 1] / 32768.0f;
    if (!out32.empty())
      out[2 * i] = static_cast<float>(out32[2 * i] / 2147483648.0),
              out[2 * i + 1] = static_cast<float>(out32[2 * i + 1] / 2147483648.0);
  }
  out.resize(2 * total);
  return out;
}

// The most output a stream set-up holds back, in milliseconds, fed 31 frames at a time.
double most_held_ms(const SoxrSetup& setup, const std::vector<float>& in) {
  soxr_t s = make_soxr(setup);
  std::vector<float> out(2 * 4096);
  double most = 0;
  for (size_t at = 0; at + 31 <= in.size() / 2; at += 31) {
    size_t used = 0, made = 0;
    soxr_process(s, in.data() + 2 * at, 31, &used, out.data(), 4096, &made);
    most = std::max(most, soxr_delay(s));
  }
  soxr_delete(s);
  return most / kOut * 1000;
}

std::vector<float> with_speex(const std::vector<float>& in, int quality) {
  int error = 0;
  SpeexResamplerState* s = speex_resampler_init(2, 30870, 48000, quality, &error);
  speex_resampler_skip_zeros(s);
  const size_t frames = in.size() / 2;
  std::vector<float> out(static_cast<size_t>(static_cast<double>(frames) * kOut / kIn + 4096) * 2);
  size_t total = 0;
  for (size_t at = 0; at < frames;) {
    spx_uint32_t n = static_cast<spx_uint32_t>(std::min(kBlock, frames - at));
    spx_uint32_t m = static_cast<spx_uint32_t>(out.size() / 2 - total);
    speex_resampler_process_interleaved_float(s, in.data() + 2 * at, &n, out.data() + 2 * total,
                                              &m);
    at += n;
    total += m;
  }
  speex_resampler_destroy(s);
  out.resize(2 * total);
  return out;
}

std::vector<float> with_zita(const std::vector<float>& in, unsigned half_length) {
  VResampler r;
  r.setup(kOut / kIn, 2, half_length);
  std::vector<float> copy = in;
  const size_t frames = in.size() / 2;
  std::vector<float> out(static_cast<size_t>(static_cast<double>(frames) * kOut / kIn + 4096) * 2);
  r.inp_count = static_cast<unsigned>(frames);
  r.inp_data = copy.data();
  r.out_count = static_cast<unsigned>(out.size() / 2);
  r.out_data = out.data();
  r.process();
  out.resize(out.size() - 2 * r.out_count);
  return out;
}

std::vector<float> tone(double hz, size_t frames) {
  std::vector<float> v(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    v[2 * i] = v[2 * i + 1] = static_cast<float>(
        0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kIn));
  }
  return v;
}

// The level of `hz` in the left channel, in dB, over the middle of the output.
double level_db(const std::vector<float>& x, double hz) {
  const size_t skip = 4800, n = x.size() / 2 - 2 * skip;
  double re = 0, im = 0, window_sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(n));
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / kOut;
    re += w * x[2 * (i + skip)] * std::cos(phase);
    im += w * x[2 * (i + skip)] * std::sin(phase);
    window_sum += w;
  }
  return 20 * std::log10(2 * std::hypot(re, im) / window_sum + 1e-30);
}

void run(benchmark::State& state, const Convert& convert) {
  const size_t frames = static_cast<size_t>(kIn) * 2;
  const double reference = level_db(convert(tone(1000, frames)), 1000);
  state.counters["passband_13k9_dB"] = level_db(convert(tone(13900, frames)), 13900) - reference;
  // The image of f lies at 30,870 Hz - f (seen at 17,130 Hz + f below 6,870 Hz).
  double worst_image = -400;
  for (const double hz : {1000.0, 4000.0, 7250.0, 9095.0, 12000.0, 13900.0}) {
    const double image = hz < kOut - kIn ? kOut - kIn + hz : kIn - hz;
    worst_image = std::max(worst_image, level_db(convert(tone(hz, frames)), image) - reference);
  }
  state.counters["worst_image_dB"] = worst_image;
  // Ten seconds of a mixture: three tones and a little deterministic noise.
  std::vector<float> music(2 * static_cast<size_t>(kIn) * 10);
  uint32_t seed = 1;
  for (size_t i = 0; i < music.size() / 2; ++i) {
    seed = seed * 1103515245 + 12345;
    const double t = static_cast<double>(i) / kIn;
    music[2 * i] = music[2 * i + 1] = static_cast<float>(
        0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
        0.2 * std::sin(2 * std::numbers::pi * 1760 * t) +
        0.1 * std::sin(2 * std::numbers::pi * 7040 * t) + 0.05 * ((seed >> 16) / 32768.0 - 1));
  }
  for (auto _ : state) benchmark::DoNotOptimize(convert(music).data());
  state.counters["x_realtime"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void soxr_run(benchmark::State& s, const SoxrSetup& setup) {
  run(s, [setup](const auto& in) { return with_soxr(in, setup); });
}

// The files' recipe (20 bits, linear phase) in each format: 16-bit, 32-bit and float frames,
// and float arrays, one per channel (what the sinks use).
void BM_SoxrFormat(benchmark::State& s) {
  constexpr soxr_datatype_t kFormats[] = {SOXR_INT16_I, SOXR_INT32_I, SOXR_FLOAT32_I,
                                          SOXR_FLOAT32_S};
  SoxrSetup setup;
  setup.format = kFormats[s.range(0)];
  soxr_run(s, setup);
}
// The recipes that keep the band flat to 13.9 kHz and images 110 dB down, one float array a
// channel: 16 to 20 bits, with the recipe's passband or one that ends at 13.9 kHz.
void BM_SoxrPrecision(benchmark::State& s) {
  SoxrSetup setup;
  setup.format = SOXR_FLOAT32_S;
  setup.precision = static_cast<double>(s.range(0));
  if (s.range(1)) setup.passband_end = 13900.0 / (kIn / 2);
  soxr_run(s, setup);
}
// The sound device's recipe: the 20-bit one in minimum phase on the smallest blocks; and the
// low recipe it replaced.
void BM_SoxrStream(benchmark::State& s) {
  SoxrSetup setup;
  setup.format = SOXR_FLOAT32_I;
  if (s.range(0) == 0) {
    setup.phase = 0, setup.large_dft = 8;
  } else if (s.range(0) == 1) {
    setup.recipe = SOXR_LQ;
  }
  s.counters["most_held_ms"] = most_held_ms(setup, tone(1000, static_cast<size_t>(kIn)));
  soxr_run(s, setup);
}
// The quickest recipe libsoxr has (cubic interpolation, no real stop-band): the floor of its
// cost per frame, whatever the quality.
void BM_SoxrQuick(benchmark::State& s) {
  SoxrSetup setup;
  setup.recipe = SOXR_QQ;
  soxr_run(s, setup);
}
void BM_Speex(benchmark::State& s) {
  const auto q = static_cast<int>(s.range(0));
  run(s, [q](const auto& in) { return with_speex(in, q); });
}
void BM_Zita(benchmark::State& s) {
  const auto h = static_cast<unsigned>(s.range(0));
  run(s, [h](const auto& in) { return with_zita(in, h); });
}

BENCHMARK(BM_SoxrFormat)
    ->ArgName("int16_int32_float_floatarrays")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxrPrecision)
    ->ArgNames({"bits", "passband_to_13k9"})
    ->ArgsProduct({{16, 17, 18, 19, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxrStream)->ArgName("minphase_low")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxrQuick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Speex)->ArgName("quality")->Arg(5)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zita)
    ->ArgName("half_length")
    ->Arg(32)
    ->Arg(48)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
