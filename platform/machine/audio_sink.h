// Where the machine's sound goes: an audio sink takes the GF1's frames at the chip's own rate.
// The interface lives with the machine so that the card can feed it without knowing any host;
// the SDL2 device, a WAV file and "nowhere" implement it under platform/host/audio/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zembrot {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Interleaved left/right frames as the chip made them, at `frame_rate_hz`.
  virtual void write(const int16_t* stereo, size_t frames, double frame_rate_hz) = 0;
  // Output accepted but not yet played (the audio device); 0 for sinks that do not play.
  virtual double seconds_queued() const { return 0; }
  // True: the machine paces emulated time by keeping seconds_queued() near a target.
  virtual bool paces_time() const { return false; }
};

// A sink that drops everything.
class NullSink : public AudioSink {
 public:
  void write(const int16_t*, size_t, double) override {}
};

}  // namespace zembrot
