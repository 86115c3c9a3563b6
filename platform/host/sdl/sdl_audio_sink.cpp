// SDL2 audio output: device set-up, the producer side (rate conversion into the ring) and the
// callback (ring to device, silence on underrun; it neither locks nor allocates).
#include "platform/host/sdl/sdl_audio_sink.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/host/sdl/quiet_stderr.h"

namespace zembrot {

std::unique_ptr<SdlAudioSink> SdlAudioSink::open(bool quiet, std::string* error) {
  QuietStderr hush(quiet);
  // Signals belong to the program runner.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = std::string("audio: ") + SDL_GetError();
    return nullptr;
  }
  // The device is opened paused, so its callback does not run before the ring and the
  // converter, which depend on the rate the device chose, exist.
  auto sink = std::unique_ptr<SdlAudioSink>(new SdlAudioSink());
  SDL_AudioSpec want{};
  want.freq = kWantedRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceBufferFrames;
  want.callback = &SdlAudioSink::callback;
  want.userdata = sink.get();
  SDL_AudioSpec have{};
  sink->device_ = SDL_OpenAudioDevice(
      nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (sink->device_ == 0) {
    if (error) *error = std::string("audio: ") + SDL_GetError();
    return nullptr;
  }
  sink->device_rate_ = have.freq;
  sink->device_buffer_frames_ = have.samples;
  // What the converter holds back and what waits in the ring share the latency bound with one
  // device buffer.
  sink->queue_limit_ = static_cast<size_t>(
      std::max(0.0, kMaxLatencySeconds * have.freq - static_cast<double>(have.samples)));
  sink->ring_ = std::make_unique<SpscFrameRing>(sink->queue_limit_);
  sink->resampler_ = std::make_unique<Resampler>(have.freq, &SdlAudioSink::queue, sink.get());
  if (!sink->resampler_->ok()) {
    if (error) *error = "audio: " + sink->resampler_->error();
    return nullptr;
  }
  SDL_PauseAudioDevice(sink->device_, 0);
  return sink;
}

SdlAudioSink::~SdlAudioSink() {
  // Closing the device waits for a running callback to return.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioSink::callback(void* self, uint8_t* stream, int bytes) {
  auto* sink = static_cast<SdlAudioSink*>(self);
  const size_t wanted = static_cast<size_t>(bytes) / (2 * sizeof(int16_t));
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t got = sink->ring_->pop(out, wanted);
  if (sink->level_) {
    uint32_t percent = std::atomic_ref<uint32_t>(*sink->level_).load(std::memory_order_relaxed);
    apply_level(out, 2 * got, percent);
  }
  if (got < wanted) {
    std::memset(out + 2 * got, 0, (wanted - got) * 2 * sizeof(int16_t));
    if (sink->started_.load(std::memory_order_relaxed)) {
      sink->underrun_.fetch_add(wanted - got, std::memory_order_relaxed);
    }
  }
}

void SdlAudioSink::apply_level(int16_t* samples, size_t count, uint32_t percent) {
  if (percent >= 100) return;
  for (size_t i = 0; i < count; ++i)
    samples[i] = static_cast<int16_t>(int32_t{samples[i]} * static_cast<int32_t>(percent) / 100);
}

void SdlAudioSink::queue(void* self, const int16_t* stereo, size_t frames) {
  auto* sink = static_cast<SdlAudioSink*>(self);
  // The converter's hold and the ring together: sent on, frames only move from one to the other.
  const auto held = static_cast<size_t>(std::lround(sink->resampler_->held_frames()));
  const size_t limit = sink->queue_limit_ > held ? sink->queue_limit_ - held : 0;
  const size_t stored = sink->ring_->push(stereo, frames, limit);
  // Sound beyond the latency bound is dropped rather than delayed; a machine that paces
  // itself by seconds_queued() never gets here.
  sink->dropped_ += frames - stored;
}

void SdlAudioSink::write(const int16_t* stereo, size_t frames, double frame_rate_hz) {
  resampler_->push(stereo, frames, frame_rate_hz);
  started_.store(true, std::memory_order_relaxed);
}

double SdlAudioSink::seconds_queued() const {
  return static_cast<double>(ring_->size()) / device_rate_;
}

}  // namespace zembrot
