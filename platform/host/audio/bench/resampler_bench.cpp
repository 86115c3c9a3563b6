// Rate converters side by side on the chip's output (30,870 to 48,000 frames per second, 16-bit
// stereo, 10 s of a mixture of tones and noise): libsoxr at the recipes the sinks use, speexdsp
// and zita-resampler at settings near the same quality. Each reports its speed and, as
// counters, its quality: the level of a 13.9 kHz tone (91 % of the input band) and the image of
// a 10 kHz tone at 20.87 kHz, both in dB against the tone. A benchmark, never a test.
#include <benchmark/benchmark.h>
#include <soxr.h>
#include <speex/speex_resampler.h>
#include <zita-resampler/vresampler.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

constexpr double kIn = 30870, kOut = 48000;
constexpr size_t kBlock = 4096;

using Convert = std::function<std::vector<float>(const std::vector<float>&)>;

std::vector<float> with_soxr(const std::vector<float>& in, unsigned recipe) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(kIn, kOut, 2, &error, &io, &q, &rt);
  const size_t frames = in.size() / 2;
  std::vector<float> out(static_cast<size_t>(static_cast<double>(frames) * kOut / kIn + 4096) * 2);
  size_t made = 0, total = 0, used = 0;
  for (size_t at = 0; at < frames; at += used) {
    soxr_process(s, in.data() + 2 * at, std::min(kBlock, frames - at), &used,
                 out.data() + 2 * total, out.size() / 2 - total, &made);
    total += made;
  }
  do {
    soxr_process(s, nullptr, 0, nullptr, out.data() + 2 * total, out.size() / 2 - total, &made);
    total += made;
  } while (made > 0);
  soxr_delete(s);
  out.resize(2 * total);
  return out;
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
  state.counters["image_20k87_dB"] = level_db(convert(tone(10000, frames)), 20870) - reference;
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

void BM_SoxrHq(benchmark::State& s) {
  run(s, [](const auto& in) { return with_soxr(in, SOXR_HQ); });
}
void BM_Soxr16Bit(benchmark::State& s) {
  run(s, [](const auto& in) { return with_soxr(in, SOXR_16_BITQ); });
}
void BM_SoxrLq(benchmark::State& s) {
  run(s, [](const auto& in) { return with_soxr(in, SOXR_LQ); });
}
// The quickest recipe libsoxr has (cubic interpolation, no real stop-band): the floor of its
// cost per frame, whatever the quality.
void BM_SoxrQuick(benchmark::State& s) {
  run(s, [](const auto& in) { return with_soxr(in, SOXR_QQ); });
}
void BM_Speex(benchmark::State& s) {
  const auto q = static_cast<int>(s.range(0));
  run(s, [q](const auto& in) { return with_speex(in, q); });
}
void BM_Zita(benchmark::State& s) {
  const auto h = static_cast<unsigned>(s.range(0));
  run(s, [h](const auto& in) { return with_zita(in, h); });
}

BENCHMARK(BM_SoxrHq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Soxr16Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxrLq)->Unit(benchmark::kMillisecond);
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
