// A stereo rate converter for 16-bit frames over libsoxr, for output that is written rather than
// played (WAV files): high quality at a fraction of the sinc converter's cost, with its buffers
// fixed at construction. The input rate may change between calls; the converter is then drained
// and started again at the new ratio (the chip's rate changes only when its voice count does).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct soxr;

namespace zembrot {

class OfflineResampler {
 public:
  // Receives converted frames (interleaved left/right) at the output rate.
  using Output = void (*)(void* context, const int16_t* stereo, size_t frames);

  OfflineResampler(int output_rate_hz, Output output, void* context);
  ~OfflineResampler();
  OfflineResampler(const OfflineResampler&) = delete;
  OfflineResampler& operator=(const OfflineResampler&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int output_rate() const { return output_rate_; }

  void push(const int16_t* stereo, size_t frames, double input_rate_hz);
  // Drains what the converter still holds (the end of a stream, or a change of input rate).
  void flush();

 private:
  // The chip's frames come in small pieces (the card renders up to every port access); they are
  // gathered into blocks, since each call into the converter has a fixed cost.
  static constexpr size_t kInputBlock = 4096;
  static constexpr size_t kOutputCapacity = 8192;

  bool start(double input_rate_hz);
  void convert_pending();
  void drain();

  soxr* state_ = nullptr;
  std::string error_;
  int output_rate_;
  Output output_;
  void* context_;
  double input_rate_ = 0;
  size_t pending_ = 0;  // frames gathered in in_
  std::array<int16_t, kInputBlock * 2> in_{};
  std::array<int16_t, kOutputCapacity * 2> out_{};
};

}  // namespace zembrot
