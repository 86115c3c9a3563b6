// Stereo rate conversion through libsamplerate's sinc converter, in fixed chunks.
#include "platform/host/audio/resampler.h"

#include <samplerate.h>

#include <algorithm>

namespace zembrot {

Resampler::Resampler(int output_rate_hz, Output output, void* context)
    : output_rate_(output_rate_hz), output_(output), context_(context) {
  int err = 0;
  state_ = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &err);
  if (!state_) error_ = std::string("cannot start the rate converter: ") + src_strerror(err);
}

Resampler::~Resampler() {
  if (state_) src_delete(state_);
}

void Resampler::push(const int16_t* stereo, size_t frames, double input_rate_hz) {
  if (!state_ || input_rate_hz <= 0) return;
  const double ratio = std::min(kMaxRatio, output_rate_ / input_rate_hz);
  if (ratio != ratio_) {
    // A new chip rate takes effect at once; the converter keeps its history across it.
    if (ratio_ != 0) src_set_ratio(state_, ratio);
    ratio_ = ratio;
  }
  while (frames > 0) {
    const size_t n = std::min(frames, kInputChunk);
    src_short_to_float_array(stereo, in_.data(), static_cast<int>(n * 2));
    run(in_.data(), n, false);
    stereo += n * 2;
    frames -= n;
  }
}

void Resampler::flush() {
  if (!state_ || ratio_ == 0) return;
  run(in_.data(), 0, true);
}

void Resampler::run(const float* input, size_t frames, bool end_of_input) {
  SRC_DATA data{};
  data.data_in = input;
  data.input_frames = static_cast<long>(frames);
  data.src_ratio = ratio_;
  data.end_of_input = end_of_input ? 1 : 0;
  for (;;) {
    data.data_out = out_float_.data();
    data.output_frames = static_cast<long>(kOutputCapacity);
    if (src_process(state_, &data) != 0) return;
    if (data.output_frames_gen > 0) {
      src_float_to_short_array(out_float_.data(), out_.data(),
                               static_cast<int>(data.output_frames_gen * 2));
      output_(context_, out_.data(), static_cast<size_t>(data.output_frames_gen));
    }
    data.data_in += data.input_frames_used * 2;
    data.input_frames -= data.input_frames_used;
    // Done when the input is used up and the converter had nothing more to give.
    if (data.input_frames == 0 && data.output_frames_gen == 0) return;
    if (data.input_frames == 0 && !end_of_input) return;
  }
}

}  // namespace zembrot
