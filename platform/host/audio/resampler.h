// A streaming stereo rate converter for 16-bit frames over libsoxr (16-bit precision, under a
// millisecond of filter delay at the chip's rates), with its output buffer fixed at construction.
// The converter itself is made when the first frames arrive and again only when the input rate
// changes (the chip's active voices change), never for ordinary pushes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct soxr;

namespace zembrot {

class Resampler {
 public:
  // Receives converted frames (interleaved left/right) at the output rate.
  using Output = void (*)(void* context, const int16_t* stereo, size_t frames);

  Resampler(int output_rate_hz, Output output, void* context);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int output_rate() const { return output_rate_; }

  void push(const int16_t* stereo, size_t frames, double input_rate_hz);
  // Drains what the converter still holds (the end of a stream).
  void flush();

  // The filter's delay, for latency sums.
  static constexpr double kDelaySeconds = 0.001;

 private:
  static constexpr size_t kOutputCapacity = 4096;

  bool start(double input_rate_hz);
  void drain();

  soxr* state_ = nullptr;
  std::string error_;
  int output_rate_;
  Output output_;
  void* context_;
  double input_rate_ = 0;
  std::array<int16_t, kOutputCapacity * 2> out_{};
};

}  // namespace zembrot
