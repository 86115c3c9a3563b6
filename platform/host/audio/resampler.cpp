// Stereo rate conversion through libsoxr, streamed.
#include "platform/host/audio/resampler.h"

#include <soxr.h>

namespace zembrot {

Resampler::Resampler(int output_rate_hz, Output output, void* context)
    : output_rate_(output_rate_hz), output_(output), context_(context) {}

Resampler::~Resampler() {
  if (state_) soxr_delete(state_);
}

bool Resampler::start(double input_rate_hz) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  // The 16-bit recipe: the card plays 8-bit samples, so 16 bits of precision lose nothing, and
  // it streams in steps of a few dozen frames with under a millisecond held back, where the
  // 20-bit recipe holds up to 30 ms and sends it in bursts that would overrun the device queue.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // one thread: no helper threads
  soxr_error_t err = nullptr;
  state_ = soxr_create(input_rate_hz, output_rate_, 2, &err, &io, &quality, &runtime);
  if (err) {
    error_ = std::string("cannot start the rate converter: ") + soxr_strerror(err);
    if (state_) soxr_delete(state_);
    state_ = nullptr;
    return false;
  }
  input_rate_ = input_rate_hz;
  return true;
}

void Resampler::push(const int16_t* stereo, size_t frames, double input_rate_hz) {
  if (input_rate_hz <= 0 || !error_.empty()) return;
  if (state_ && input_rate_hz != input_rate_) {
    // The chip's rate changed: what was made at the old rate goes out first.
    drain();
    soxr_delete(state_);
    state_ = nullptr;
  }
  if (!state_ && !start(input_rate_hz)) return;
  while (frames > 0) {
    size_t used = 0, made = 0;
    if (soxr_process(state_, stereo, frames, &used, out_.data(), kOutputCapacity, &made) != nullptr)
      return;
    if (made > 0) output_(context_, out_.data(), made);
    stereo += used * 2;
    frames -= used;
    if (used == 0 && made == 0) return;
  }
}

void Resampler::drain() {
  for (;;) {
    size_t made = 0;
    if (soxr_process(state_, nullptr, 0, nullptr, out_.data(), kOutputCapacity, &made) != nullptr)
      return;
    if (made == 0) return;
    output_(context_, out_.data(), made);
  }
}

void Resampler::flush() {
  if (state_) drain();
}

}  // namespace zembrot
