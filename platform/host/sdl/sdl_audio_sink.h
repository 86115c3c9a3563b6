// The SDL2 audio device as a sink: chip frames are converted to the device's rate on the
// producer side and handed over through a lock-free ring that the device's callback drains,
// with silence when the ring runs dry. At most 50 ms of sound is ever waiting: what the
// converter holds back (up to 12 ms), the ring and the device's own buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/audio/resampler.h"
#include "platform/host/audio/spsc_ring.h"
#include "platform/host/native/audio_setting.h"

namespace zembrot {

class SdlAudioSink : public AudioSink {
 public:
  static constexpr double kMaxLatencySeconds = 0.050;
  // The queue depth the machine should hold emulated time to.
  static constexpr double kTargetQueueSeconds = 0.020;
  static constexpr int kWantedRate = 48000;
  static constexpr int kDeviceBufferFrames = 512;

  // Opens the default output device; nullptr (with *error) when there is none. `quiet` keeps
  // the audio libraries from printing while the device is searched for.
  static std::unique_ptr<SdlAudioSink> open(bool quiet, std::string* error);
  ~SdlAudioSink() override;

  void write(const int16_t* stereo, size_t frames, double frame_rate_hz) override;
  double seconds_queued() const override;
  bool paces_time() const override { return true; }

  // The host's volume: a word of 0..100 (percent of the card's output) that the device's
  // callback reads as it plays, so a change is heard at once. Without one: the full level.
  void set_level_source(uint32_t* percent) { level_ = percent; }
  // Scales interleaved samples to `percent` of their level.
  static void apply_level(int16_t* samples, size_t count, uint32_t percent);

  int device_rate() const { return device_rate_; }
  int device_buffer_frames() const { return device_buffer_frames_; }
  size_t queue_limit_frames() const { return queue_limit_; }
  uint64_t dropped_frames() const { return dropped_; }
  uint64_t underrun_frames() const { return underrun_.load(std::memory_order_relaxed); }

 private:
  SdlAudioSink() = default;
  static void callback(void* self, uint8_t* stream, int bytes);
  static void queue(void* self, const int16_t* stereo, size_t frames);

  uint32_t device_ = 0;
  int device_rate_ = 0;
  int device_buffer_frames_ = 0;
  size_t queue_limit_ = 0;
  std::unique_ptr<SpscFrameRing> ring_;
  std::unique_ptr<Resampler> resampler_;
  uint64_t dropped_ = 0;
  std::atomic<bool> started_{false};
  std::atomic<uint64_t> underrun_{0};
  uint32_t* level_ = nullptr;
};

}  // namespace zembrot
