// An audio sink that records 16-bit stereo PCM into a WAV file, either at the chip's own rate
// (the rate in force at the end is written into the header) or converted to a fixed rate by the
// offline (libsoxr) converter. The header is brought up to date at least twice a second, so a
// recording cut short at any moment, even by SIGKILL, opens in a player; a write error stops
// the recording with the header matching the frames that reached the file. The path "-" is
// standard output; an output that cannot seek (a pipe) gets a streaming header, whose sizes say
// "until the end", written once before the first frame.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/audio/resampler.h"
#include "platform/host/native/audio_setting.h"

namespace zembrot {

class WavSink : public AudioSink {
 public:
  // output_rate_hz 0: frames are stored as they come, at the chip's rate.
  WavSink(const std::string& path, int output_rate_hz);
  ~WavSink() override;
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

  // False once anything could not be created or written; error() then says what, once.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  void write(const int16_t* stereo, size_t frames, double frame_rate_hz) override;
  // Drains the converter, writes the final sizes and rate into the header and closes the file.
  // Returns false (with error()) when anything could not be written.
  bool close();

  // Frames accepted so far; after a write error, the frames that reached the file.
  uint64_t frames_written() const;
  // The file gets exactly `frames` frames: later ones are dropped, and close() fills a shortfall
  // (the converter's last fraction of a frame) with silence. A file's room is set aside at once
  // where its file system can (one allocation, not one for every page written); its size still
  // grows only as frames arrive.
  void set_length(uint64_t frames);
  // Samples the rate converter saturated.
  uint64_t clipped_samples() const { return resampler_ ? resampler_->clipped_samples() : 0; }
  int header_rate() const;

  // How often the header is brought up to date while frames come. The clock is read only once
  // per 1/32 s of sound, so the header is never more than half a second behind a live
  // recording: a render faster than real time hands over frames a few dozen at a time, and a
  // clock read for each would cost more than the copy.
  static constexpr std::chrono::milliseconds kHeaderInterval{460};
  static constexpr double kClockChecksPerSecond = 32;

 private:
  static void store(void* self, const int16_t* stereo, size_t frames);
  void append(const int16_t* stereo, size_t frames);
  bool flush_buffer();
  void update_header();
  bool write_stream_header();
  void fail(const char* what, int error_number);

  std::string path_;  // as messages show it: escaped and cut
  int fd_ = -1;
  bool own_fd_ = false;
  bool seekable_ = false;
  bool stream_header_written_ = false;
  bool reserved_ = false;       // room set aside for the whole length
  int64_t start_offset_ = 0;    // where the header begins in the output
  uint64_t bytes_in_file_ = 0;  // data bytes that reached the output
  std::string error_;
  int output_rate_;
  double last_input_rate_ = 0;
  std::chrono::steady_clock::time_point last_header_{};
  uint64_t frames_since_clock_check_ = 0;
  // Writes of 256 KiB cost the kernel's page cache the least per byte (less than 64 KiB, and
  // than 1 MiB, whose own pages cost more to touch than the fewer calls save).
  static constexpr size_t kBufferBytes = 256 * 1024;
  struct BufferDeleter {
    bool mapped = false;  // else from the heap
    void operator()(uint8_t* p) const;
  };
  static std::unique_ptr<uint8_t[], BufferDeleter> make_buffer();
  std::unique_ptr<uint8_t[], BufferDeleter> buffer_ = make_buffer();
  size_t buffered_ = 0;
  uint64_t length_ = UINT64_MAX;
  std::unique_ptr<Resampler> resampler_;
};

}  // namespace zembrot
