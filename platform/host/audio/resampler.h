// A streaming stereo rate converter for 16-bit frames over libsamplerate, with buffers fixed at
// construction so that converting allocates nothing. The input rate may change between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct SRC_STATE_tag;

namespace zembrot {

class Resampler {
 public:
  // Receives converted frames (interleaved left/right) at the output rate.
  using Output = void (*)(void* context, const int16_t* stereo, size_t frames);

  Resampler(int output_rate_hz, Output output, void* context);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  bool ok() const { return state_ != nullptr; }
  const std::string& error() const { return error_; }
  int output_rate() const { return output_rate_; }

  void push(const int16_t* stereo, size_t frames, double input_rate_hz);
  // Drains what the converter still holds (the end of a stream).
  void flush();

 private:
  static constexpr size_t kInputChunk = 256;
  static constexpr size_t kOutputCapacity = 8192;
  // The slowest chip rate (32 voices) to the fastest output rate this class is meant for
  // leaves the ratio well below this bound; a larger one is cut to it.
  static constexpr double kMaxRatio = 16.0;

  void run(const float* input, size_t frames, bool end_of_input);

  SRC_STATE_tag* state_ = nullptr;
  std::string error_;
  int output_rate_;
  Output output_;
  void* context_;
  double ratio_ = 0;
  std::array<float, kInputChunk * 2> in_{};
  std::array<float, kOutputCapacity * 2> out_float_{};
  std::array<int16_t, kOutputCapacity * 2> out_{};
};

}  // namespace zembrot
