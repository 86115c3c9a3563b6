// Stereo rate conversion through libsoxr at its high quality (20-bit, 91% band), single-threaded
// so that every run gives the same bytes.
#include "platform/host/audio/offline_resampler.h"

#include <soxr.h>

#include <algorithm>

namespace zembrot {

namespace {
constexpr unsigned kChannels = 2;
}

OfflineResampler::OfflineResampler(int output_rate_hz, Output output, void* context)
    : output_rate_(output_rate_hz), output_(output), context_(context) {
  if (output_rate_ <= 0) error_ = "the rate converter needs an output rate above 0";
}

OfflineResampler::~OfflineResampler() {
  if (state_) soxr_delete(state_);
}

bool OfflineResampler::start(double input_rate_hz) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t err = nullptr;
  state_ = soxr_create(input_rate_hz, output_rate_, kChannels, &err, &io, &quality, &runtime);
  if (!state_ || err) {
    error_ = std::string("cannot start the rate converter: ") + soxr_strerror(err);
    if (state_) soxr_delete(state_);
    state_ = nullptr;
    return false;
  }
  input_rate_ = input_rate_hz;
  return true;
}

void OfflineResampler::push(const int16_t* stereo, size_t frames, double input_rate_hz) {
  if (!ok() || input_rate_hz <= 0) return;
  if (input_rate_hz != input_rate_) {
    // A new chip rate: what the old converter holds goes out first, nothing is dropped.
    flush();
    if (!start(input_rate_hz)) return;
  }
  while (frames > 0) {
    const size_t n = std::min(frames, kInputBlock - pending_);
    std::copy_n(stereo, n * kChannels, in_.data() + pending_ * kChannels);
    pending_ += n;
    stereo += n * kChannels;
    frames -= n;
    if (pending_ == kInputBlock) convert_pending();
  }
}

void OfflineResampler::convert_pending() {
  const int16_t* in = in_.data();
  size_t frames = pending_;
  pending_ = 0;
  while (frames > 0 && ok()) {
    size_t used = 0, made = 0;
    if (soxr_process(state_, in, frames, &used, out_.data(), kOutputCapacity, &made) != nullptr) {
      error_ = "the rate converter failed";
      return;
    }
    if (made > 0) output_(context_, out_.data(), made);
    in += used * kChannels;
    frames -= used;
    if (used == 0 && made == 0) return;  // cannot happen with room to write; never spin
  }
}

void OfflineResampler::drain() {
  for (;;) {
    size_t made = 0;
    if (soxr_process(state_, nullptr, 0, nullptr, out_.data(), kOutputCapacity, &made) != nullptr) {
      error_ = "the rate converter failed";
      return;
    }
    if (made == 0) return;
    output_(context_, out_.data(), made);
  }
}

void OfflineResampler::flush() {
  if (!state_) return;
  convert_pending();
  drain();
  soxr_delete(state_);
  state_ = nullptr;
  input_rate_ = 0;
}

}  // namespace zembrot
