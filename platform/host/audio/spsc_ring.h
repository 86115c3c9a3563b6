// A lock-free ring of stereo frames between one producer thread (the machine) and one consumer
// thread (the audio device's callback). Fixed capacity, no allocation after construction.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zembrot {

class SpscFrameRing {
 public:
  // Capacity is rounded up to a power of two frames.
  explicit SpscFrameRing(size_t capacity_frames) {
    size_t c = 1;
    while (c < capacity_frames) c <<= 1;
    frames_.assign(c, 0);
    mask_ = c - 1;
  }

  size_t capacity() const { return frames_.size(); }
  size_t size() const {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
  }

  // Producer: stores up to `frames` frames while the ring holds fewer than `limit`; returns how
  // many were stored.
  size_t push(const int16_t* stereo, size_t frames, size_t limit) {
    const size_t w = write_.load(std::memory_order_relaxed);
    const size_t r = read_.load(std::memory_order_acquire);
    const size_t cap = std::min(limit, capacity());
    const size_t used = w - r;
    const size_t room = used >= cap ? 0 : cap - used;
    const size_t n = std::min(frames, room);
    for (size_t i = 0; i < n; ++i) {
      uint32_t f;
      std::memcpy(&f, stereo + 2 * i, sizeof f);
      frames_[(w + i) & mask_] = f;
    }
    write_.store(w + n, std::memory_order_release);
    return n;
  }

  // Consumer: takes up to `frames` frames; returns how many were taken.
  size_t pop(int16_t* stereo, size_t frames) {
    const size_t r = read_.load(std::memory_order_relaxed);
    const size_t w = write_.load(std::memory_order_acquire);
    const size_t n = std::min(frames, w - r);
    for (size_t i = 0; i < n; ++i) std::memcpy(stereo + 2 * i, &frames_[(r + i) & mask_], 4);
    read_.store(r + n, std::memory_order_release);
    return n;
  }

 private:
  std::vector<uint32_t> frames_;
  size_t mask_ = 0;
  alignas(64) std::atomic<size_t> write_{0};
  alignas(64) std::atomic<size_t> read_{0};
};

}  // namespace zembrot
