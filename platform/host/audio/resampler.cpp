// Stereo rate conversion through libsoxr, single-threaded and without dither, so that every run
// gives the same bytes.
#include "platform/host/audio/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <bit>
#include <string>
#include <type_traits>

#if ZEMBROT_SOXR_AT_RUN_TIME
#include <dlfcn.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/machine/pcm16.h"

namespace zembrot {

namespace {

constexpr unsigned kChannels = 2;
using pcm16::kHigh;
using pcm16::kLow;

// The 16-bit frames as the converter's input: one array per channel, in 16-bit units.
void to_float(const int16_t* stereo, size_t frames, float* left, float* right) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= frames; i += 4) {
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stereo + 2 * i));
    const __m128i l = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
    const __m128i r = _mm_srai_epi32(pairs, 16);
    _mm_storeu_ps(left + i, _mm_cvtepi32_ps(l));
    _mm_storeu_ps(right + i, _mm_cvtepi32_ps(r));
  }
#endif
  for (; i < frames; ++i) {
    left[i] = stereo[2 * i];
    right[i] = stereo[2 * i + 1];
  }
}

// The converter's float output as 16-bit frames, rounded and held at the rails. Returns how
// many samples met a rail.
uint64_t to_int16(const float* left, const float* right, size_t frames, int16_t* stereo) {
  uint64_t clipped = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi32(kHigh), low = _mm_set1_epi32(kLow);
  const auto beyond = [&](__m128i v) {
    return _mm_movemask_ps(
        _mm_castsi128_ps(_mm_or_si128(_mm_cmpgt_epi32(v, high), _mm_cmplt_epi32(v, low))));
  };
  for (; i + 4 <= frames; i += 4) {
    const __m128i l = _mm_cvtps_epi32(_mm_loadu_ps(left + i));
    const __m128i r = _mm_cvtps_epi32(_mm_loadu_ps(right + i));
    // The saturating pack holds each sample at its rail; the compares count those that met one.
    if (const int rails = beyond(l) | beyond(r) << 4; rails != 0) [[unlikely]]
      clipped += static_cast<uint64_t>(std::popcount(static_cast<unsigned>(rails)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(stereo + 2 * i),
                     _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
  }
#endif
  for (; i < frames; ++i) {
    stereo[2 * i] = pcm16::saturate(pcm16::round_to_int(left[i]), &clipped);
    stereo[2 * i + 1] = pcm16::saturate(pcm16::round_to_int(right[i]), &clipped);
  }
  return clipped;
}

// The library's calls this converter makes. Natively on Linux the library is loaded the first
// time a converter is made, so that a program that converts nothing (modrender --native, a
// run without sound) does not map it, and the threads library under it, at every start;
// elsewhere it is linked in.
struct SoxrCalls {
  decltype(&::soxr_create) create = nullptr;
  decltype(&::soxr_process) process = nullptr;
  decltype(&::soxr_delete) destroy = nullptr;
  decltype(&::soxr_delay) delay = nullptr;
  decltype(&::soxr_io_spec) io_spec = nullptr;
  decltype(&::soxr_quality_spec) quality_spec = nullptr;
  decltype(&::soxr_runtime_spec) runtime_spec = nullptr;
  std::string error;  // why there are none
};

#if ZEMBROT_SOXR_AT_RUN_TIME
SoxrCalls load_soxr() {
  SoxrCalls calls;
  void* library = dlopen(ZEMBROT_SOXR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    calls.error = why ? why : "cannot load " ZEMBROT_SOXR_LIBRARY;
    return calls;
  }
  bool all = true;
  const auto take = [&](auto& call, const char* name) {
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
    all = all && call != nullptr;
  };
  take(calls.create, "soxr_create");
  take(calls.process, "soxr_process");
  take(calls.destroy, "soxr_delete");
  take(calls.delay, "soxr_delay");
  take(calls.io_spec, "soxr_io_spec");
  take(calls.quality_spec, "soxr_quality_spec");
  take(calls.runtime_spec, "soxr_runtime_spec");
  if (!all) {
    calls = SoxrCalls{};
    calls.error = ZEMBROT_SOXR_LIBRARY " lacks a call the converter needs";
  }
  return calls;  // the library stays loaded for the rest of the process
}
#else
SoxrCalls load_soxr() {
  SoxrCalls calls;
  calls.create = &::soxr_create;
  calls.process = &::soxr_process;
  calls.destroy = &::soxr_delete;
  calls.delay = &::soxr_delay;
  calls.io_spec = &::soxr_io_spec;
  calls.quality_spec = &::soxr_quality_spec;
  calls.runtime_spec = &::soxr_runtime_spec;
  return calls;
}
#endif

const SoxrCalls& soxr() {
  static const SoxrCalls calls = load_soxr();
  return calls;
}

}  // namespace

Resampler::Resampler(int output_rate_hz, Output output, void* context, Use use)
    : output_rate_(output_rate_hz), output_(output), context_(context), use_(use) {
  if (output_rate_ <= 0) {
    error_ = "the rate converter needs an output rate above 0";
  } else if (!soxr().create) {
    error_ = "cannot load the rate converter: " + soxr().error;
  }
}

Resampler::~Resampler() {
  close_converter();
}

void Resampler::close_converter() {
  if (!state_) return;
  soxr().destroy(state_);
  state_ = nullptr;
}

bool Resampler::start(double input_rate_hz) {
  // No dither: it is random, and the same module must give the same file on every run. The
  // input's 16-bit values go in unscaled, so the float output is in 16-bit units.
  const SoxrCalls& lib = soxr();
  soxr_io_spec_t io = lib.io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  io.flags |= SOXR_NO_DITHER;
  // The 20-bit recipe for both uses. Recipes that also keep the band flat to 13.9 kHz and
  // every image 110 dB down (16 to 19 bits, a passband ending at 13.9 kHz) cost at most 3 %
  // less at this ratio (resampler_bench), less than the 20-bit recipe's margin is worth.
  soxr_quality_spec_t quality = lib.quality_spec(SOXR_HQ, 0);
  soxr_runtime_spec_t runtime = lib.runtime_spec(1);
  if (use_ == Use::kStream) {
    // The device streams in steps of a few dozen frames: the minimum-phase form on the
    // smallest blocks the converter allows holds back 6 ms on average (the linear-phase one
    // 26 ms, in bursts of 27 ms that would overrun the device's queue), at the same cost.
    quality.phase_response = 0;
    runtime.log2_large_dft_size = 8;
  }
  soxr_error_t err = nullptr;
  state_ = lib.create(input_rate_hz, output_rate_, kChannels, &err, &io, &quality, &runtime);
  if (!state_ || err) {
    error_ = std::string("cannot start the rate converter: ") + soxr_strerror(err);
    if (state_) lib.destroy(state_);
    state_ = nullptr;
    return false;
  }
  input_rate_ = input_rate_hz;
  return true;
}

void Resampler::push(const int16_t* stereo, size_t frames, double input_rate_hz) {
  if (!ok() || input_rate_hz <= 0) return;
  if (input_rate_hz != input_rate_) {
    flush();
    if (!start(input_rate_hz)) return;
  }
  while (frames > 0 && ok()) {
    const size_t n = std::min(frames, kBlock - pending_);
    to_float(stereo, n, in_left_.data() + pending_, in_right_.data() + pending_);
    pending_ += n;
    stereo += n * kChannels;
    frames -= n;
    if (pending_ == kBlock) convert_pending();
  }
  if (use_ == Use::kStream) convert_pending();
}

void Resampler::convert_pending() {
  while (taken_ < pending_ && ok()) {
    const void* in[kChannels] = {in_left_.data() + taken_, in_right_.data() + taken_};
    void* out[kChannels] = {out_left_.data(), out_right_.data()};
    size_t used = 0, made = 0;
    if (soxr().process(state_, in, pending_ - taken_, &used, out, kOutputCapacity, &made) !=
        nullptr) {
      error_ = "the rate converter failed";
      break;
    }
    taken_ += used;
    send(made);
    if (used == 0 && made == 0) break;  // cannot happen with room to write; never spin
  }
  pending_ = taken_ = 0;
}

void Resampler::send(size_t frames) {
  if (frames == 0) return;
  clipped_samples_ += to_int16(out_left_.data(), out_right_.data(), frames, out_.data());
  output_(context_, out_.data(), frames);
}

void Resampler::drain() {
  while (ok()) {
    void* out[kChannels] = {out_left_.data(), out_right_.data()};
    size_t made = 0;
    if (soxr().process(state_, nullptr, 0, nullptr, out, kOutputCapacity, &made) != nullptr) {
      error_ = "the rate converter failed";
      return;
    }
    if (made == 0) return;
    send(made);
  }
}

void Resampler::flush() {
  if (!state_) return;
  convert_pending();
  drain();
  close_converter();
  input_rate_ = 0;
}

double Resampler::held_frames() const {
  if (!state_) return 0;
  return soxr().delay(state_) + static_cast<double>(pending_ - taken_) * output_rate_ / input_rate_;
}

}  // namespace zembrot
