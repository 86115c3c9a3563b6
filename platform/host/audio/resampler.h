// A stereo rate converter for 16-bit frames over libsoxr, with its buffers fixed at
// construction. Both uses take libsoxr's 20-bit recipe (flat within 0.01 dB to 91 % of the
// chip's band, images more than 140 dB down): files as it comes (linear phase), the audio
// device in its minimum-phase form on the converter's smallest blocks, which holds back
// 6 ms of output on average and at most kStreamHoldSeconds. The converter is fed and read as
// 32-bit floats, one array per channel, which costs it the least; the 16-bit frames are
// converted on the way in and rounded (to nearest, ties to even) and saturated on the way out,
// which gives the same bytes as the converter's own 16-bit input and output. The converter
// itself is made when frames first arrive and again only when the input rate changes (the
// chip's active voices change): what the old one holds goes out first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct soxr;

namespace zembrot {

class Resampler {
 public:
  enum class Use { kStream, kFile };
  // Receives converted frames (interleaved left/right) at the output rate.
  using Output = void (*)(void* context, const int16_t* stereo, size_t frames);

  Resampler(int output_rate_hz, Output output, void* context, Use use = Use::kStream);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int output_rate() const { return output_rate_; }

  // Files gather the frames into blocks (each call into the converter has a fixed cost); the
  // stream sends on at once whatever the converter makes of them.
  void push(const int16_t* stereo, size_t frames, double input_rate_hz);
  // Sends on everything the converter holds (the end of a stream, or a change of input rate).
  void flush();
  // Output samples that the conversion took beyond the 16-bit rails (saturated, never wrapped).
  uint64_t clipped_samples() const { return clipped_samples_; }
  // Output frames owed for the frames pushed so far that have not been sent on yet: what the
  // converter holds back, and (files) the block being gathered. Also right from within the
  // output function.
  double held_frames() const;

  // The most the stream's converter holds back (10.4 to 11.1 ms measured at 30,870 to
  // 48,000 Hz, 6 ms on average), for latency sums.
  static constexpr double kStreamHoldSeconds = 0.012;

 private:
  // Input frames per call into the converter: fewer instructions per frame than larger blocks.
  static constexpr size_t kBlock = 512;
  static constexpr size_t kOutputCapacity = 4096;

  bool start(double input_rate_hz);
  void convert_pending();
  void send(size_t frames);
  void drain();
  void close_converter();

  soxr* state_ = nullptr;
  std::string error_;
  int output_rate_;
  Output output_;
  void* context_;
  Use use_;
  double input_rate_ = 0;
  size_t pending_ = 0;  // frames gathered in the input arrays
  size_t taken_ = 0;    // of those, the frames the converter has taken
  uint64_t clipped_samples_ = 0;
  std::array<float, kBlock> in_left_{};
  std::array<float, kBlock> in_right_{};
  std::array<float, kOutputCapacity> out_left_{};
  std::array<float, kOutputCapacity> out_right_{};
  std::array<int16_t, kOutputCapacity * 2> out_{};
};

}  // namespace zembrot
