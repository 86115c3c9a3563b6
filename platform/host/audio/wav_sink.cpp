// WAV recording: the 44-byte RIFF header, brought up to date while the recording runs and on
// close, the data written through a fixed buffer with every byte that reached the output
// counted, and a streaming header for outputs that cannot seek.
#include "platform/host/audio/wav_sink.h"

#include <fcntl.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/machine/host_files.h"
#include "platform/machine/printable.h"

namespace zembrot {

namespace {

constexpr int kStandardOutput = 1;

constexpr size_t kHeaderBytes = 44;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kBytesPerFrame = kChannels * kBitsPerSample / 8;
// A streaming header's sizes: the largest a RIFF header can say, read by players as "until the
// end of the data".
constexpr uint32_t kStreamingSize = std::numeric_limits<uint32_t>::max();
// The most data a RIFF header can say.
constexpr uint64_t kMaxDataBytes = std::numeric_limits<uint32_t>::max() - kHeaderBytes;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

std::array<uint8_t, kHeaderBytes> header(uint32_t rate, uint64_t data_bytes_in, bool streaming) {
  // Sizes beyond what RIFF can say are cut to its limit; the data itself stays in the file.
  const auto data_bytes = static_cast<uint32_t>(std::min(data_bytes_in, kMaxDataBytes));
  std::array<uint8_t, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  put32(h.data() + 4, streaming ? kStreamingSize : data_bytes + kHeaderBytes - 8);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(h.data() + 16, 16);
  put16(h.data() + 20, kFormatPcm);
  put16(h.data() + 22, kChannels);
  put32(h.data() + 24, rate);
  put32(h.data() + 28, rate * kBytesPerFrame);
  put16(h.data() + 32, static_cast<uint16_t>(kBytesPerFrame));
  put16(h.data() + 34, kBitsPerSample);
  std::memcpy(h.data() + 36, "data", 4);
  put32(h.data() + 40, streaming ? kStreamingSize : data_bytes);
  return h;
}

// Writes all of `bytes`, or as much as the output takes; `done` says how much that was.
bool write_all(int fd, const uint8_t* bytes, size_t length, size_t* done) {
  *done = 0;
  while (*done < length) {
    long long n = host::write_file(fd, bytes + *done, length - *done);
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    *done += static_cast<size_t>(n);
  }
  return true;
}

bool pwrite_all(int fd, const uint8_t* bytes, size_t length, int64_t offset) {
  errno = 0;
  if (host::write_at(fd, static_cast<uint64_t>(offset), bytes, length)) return true;
  if (errno == 0) errno = ENOSPC;  // the output took nothing more
  return false;
}

}  // namespace

// On Linux the buffer is mapped with its pages present from the start: one call into the
// kernel, where filling a buffer from the heap the first time takes a page fault for each of
// its 64 pages. Elsewhere (or should the mapping fail) it comes from the heap.
std::unique_ptr<uint8_t[], WavSink::BufferDeleter> WavSink::make_buffer() {
#if defined(__linux__) && defined(MAP_POPULATE)
  void* p = mmap(nullptr, kBufferBytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p != MAP_FAILED) return {static_cast<uint8_t*>(p), BufferDeleter{true}};
#endif
  return {new uint8_t[kBufferBytes], BufferDeleter{false}};
}

void WavSink::BufferDeleter::operator()(uint8_t* p) const {
#if defined(__linux__) && defined(MAP_POPULATE)
  if (mapped) {
    munmap(p, kBufferBytes);
    return;
  }
#endif
  delete[] p;
}

WavSink::WavSink(const std::string& path, int output_rate_hz)
    : path_(path == "-" ? "standard output" : printable_path(path)), output_rate_(output_rate_hz) {
  if (output_rate_ < 0) {
    error_ = path_ + ": invalid output rate";
    return;
  }
  if (path == "-") {
    fd_ = kStandardOutput;
  } else {
    fd_ = host::open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd_ < 0) {
      fail("cannot create", errno);
      return;
    }
    own_fd_ = true;
  }
  const long long at = host::seek_file(fd_, 0, SEEK_CUR);
  const host::FileKind kind = host::kind_of(fd_);
  seekable_ = kind == host::FileKind::kRegular && at >= 0;
  start_offset_ = seekable_ ? at : 0;
  if (!seekable_ && kind == host::FileKind::kStream) {
    // A reader that goes away is a write error of this recording, not the end of the process.
    host::survive_broken_pipes();
  }
  if (seekable_) {
    // A header from the start, so that even an empty recording is a WAV file.
    const auto h = header(static_cast<uint32_t>(output_rate_), 0, false);
    if (!pwrite_all(fd_, h.data(), h.size(), start_offset_)) {
      fail("cannot write", errno);
      return;
    }
    host::seek_file(fd_, static_cast<long long>(start_offset_ + kHeaderBytes), SEEK_SET);
  } else if (output_rate_ > 0) {
    if (!write_stream_header()) return;
  }
  if (output_rate_ > 0) {
    resampler_ =
        std::make_unique<Resampler>(output_rate_, &WavSink::store, this, Resampler::Use::kFile);
    if (!resampler_->ok()) error_ = path_ + ": " + resampler_->error();
  }
}

WavSink::~WavSink() {
  close();
}

void WavSink::fail(const char* what, int error_number) {
  if (error_.empty()) error_ = path_ + ": " + what + ": " + std::strerror(error_number);
}

int WavSink::header_rate() const {
  if (output_rate_ > 0) return output_rate_;
  return static_cast<int>(std::lround(last_input_rate_));
}

uint64_t WavSink::frames_written() const {
  return (bytes_in_file_ + (ok() ? buffered_ : 0)) / kBytesPerFrame;
}

void WavSink::store(void* self, const int16_t* stereo, size_t frames) {
  static_cast<WavSink*>(self)->append(stereo, frames);
}

bool WavSink::write_stream_header() {
  const auto h = header(static_cast<uint32_t>(header_rate()), 0, true);
  size_t done = 0;
  if (!write_all(fd_, h.data(), h.size(), &done)) {
    fail("cannot write", errno);
    return false;
  }
  stream_header_written_ = true;
  return true;
}

bool WavSink::flush_buffer() {
  if (buffered_ == 0) return true;
  size_t done = 0;
  bool all = write_all(fd_, buffer_.get(), buffered_, &done);
  bytes_in_file_ += done;
  buffered_ = 0;
  if (all) return true;
  int error_number = errno;
  // What did reach the file ends on a whole frame, so that the header can tell it exactly.
  if (uint64_t partial = bytes_in_file_ % kBytesPerFrame; partial != 0) {
    bytes_in_file_ -= partial;
    if (seekable_) (void)host::truncate_file(fd_, start_offset_ + kHeaderBytes + bytes_in_file_);
  }
  fail("cannot write", error_number);
  update_header();
  return false;
}

void WavSink::update_header() {
  last_header_ = std::chrono::steady_clock::now();
  if (!seekable_) return;
  // Rewriting bytes the file already has needs no new room, so it succeeds on a full disk too.
  const auto h = header(static_cast<uint32_t>(header_rate()), bytes_in_file_, false);
  if (!pwrite_all(fd_, h.data(), h.size(), start_offset_)) fail("cannot write the header", errno);
}

void WavSink::append(const int16_t* stereo, size_t frames) {
  if (fd_ < 0 || !ok()) return;
  const uint64_t accepted = frames_written();
  frames = static_cast<size_t>(std::min<uint64_t>(frames, length_ - std::min(length_, accepted)));
  if (frames == 0) return;
  if (!seekable_ && !stream_header_written_ && !write_stream_header()) return;
  // WAV data is little-endian, as is every host this runs on.
  const auto* bytes = reinterpret_cast<const uint8_t*>(stereo);
  size_t left = frames * kBytesPerFrame;
  while (left > 0) {
    size_t n = std::min(left, kBufferBytes - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes, n);
    buffered_ += n;
    bytes += n;
    left -= n;
    if (buffered_ == kBufferBytes && !flush_buffer()) return;
  }
  frames_since_clock_check_ += frames;
  const double rate = output_rate_ > 0 ? output_rate_ : last_input_rate_;
  if (static_cast<double>(frames_since_clock_check_) < rate / kClockChecksPerSecond) return;
  frames_since_clock_check_ = 0;
  if (std::chrono::steady_clock::now() - last_header_ >= kHeaderInterval) {
    if (flush_buffer()) update_header();
  }
}

void WavSink::set_length(uint64_t frames) {
  length_ = frames;
  // Only a hint, and only up to what a header can say: a file system without it writes the file
  // as before.
  if (!seekable_ || !ok() || frames == 0 || frames > kMaxDataBytes / kBytesPerFrame) return;
  reserved_ = host::reserve(fd_, start_offset_ + kHeaderBytes, frames * kBytesPerFrame);
}

void WavSink::write(const int16_t* stereo, size_t frames, double frame_rate_hz) {
  if (fd_ < 0) return;
  // At the native rate the header names the rate of the last write, so a zero-frame write
  // can set it.
  last_input_rate_ = frame_rate_hz;
  if (frames == 0) return;
  if (resampler_) {
    resampler_->push(stereo, frames, frame_rate_hz);
  } else {
    append(stereo, frames);
  }
}

bool WavSink::close() {
  if (fd_ < 0) return ok();
  if (resampler_ && ok()) resampler_->flush();
  const int16_t silence[2 * 64] = {};
  while (length_ != UINT64_MAX && ok() && frames_written() < length_) {
    append(silence, static_cast<size_t>(std::min<uint64_t>(64, length_ - frames_written())));
  }
  if (ok() && flush_buffer()) {
    if (seekable_) {
      update_header();
    } else if (!stream_header_written_) {
      // Nothing was recorded: the exact header of an empty recording.
      const auto h = header(static_cast<uint32_t>(header_rate()), 0, false);
      size_t done = 0;
      if (!write_all(fd_, h.data(), h.size(), &done)) fail("cannot write", errno);
    }
  }
  // Room set aside that a failed recording did not fill goes back to the file system.
  if (reserved_ && !ok())
    (void)host::truncate_file(fd_, start_offset_ + kHeaderBytes + bytes_in_file_);
  if (own_fd_ && host::close_file(fd_) != 0) fail("cannot close", errno);
  fd_ = -1;
  return ok();
}

}  // namespace zembrot
