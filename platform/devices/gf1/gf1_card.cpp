// The GF1 card device: port decoding around the base port and rendering in emulated time
// ("render up to now, then apply the access"), so each register write lands on the output frame
// of the emulated instant it was made at.
#include "platform/devices/gf1/gf1_card.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "platform/machine/machine.h"

namespace zembrot {

namespace {

__extension__ using Wide = unsigned __int128;

constexpr uint64_t kMilliHzPicos = 1000 * kPicosPerSecond;  // mHz x ps per frame

// Frames whose start lies before `elapsed_ps` after the origin, at `rate_millihz`: frame k
// leaves the chip at k / rate, so a write at an instant applies from the first frame that
// starts at or after it.
uint64_t frames_due(uint64_t elapsed_ps, uint32_t rate_millihz) {
  return static_cast<uint64_t>((Wide{elapsed_ps} * rate_millihz + kMilliHzPicos - 1) /
                               kMilliHzPicos);
}

}  // namespace

Gf1Card::Gf1Card(Gf1& chip, const EmuClock& clock, AudioSink* sink_or_null, uint16_t base)
    : chip_(chip),
      clock_(clock),
      sink_(sink_or_null),
      base_(base),
      origin_ps_(clock.now_ps),
      rate_millihz_(chip.frame_rate_millihz()),
      active_voices_(chip.active_voices()),
      quiet_until_ps_(clock.now_ps),
      coupling_(rate_millihz_) {}

int Gf1Card::offset_of(uint16_t port) const {
  const int offset = static_cast<int>(port) - static_cast<int>(base_);
  if (offset >= 0 && offset < kLowSpan) return offset;
  if (offset >= kHighFirst && offset < kHighFirst + kHighSpan) return offset;
  return -1;
}

void Gf1Card::render_owed() {
  // A rate set on the chip directly (not through this card) counts from the last frame made.
  rebase_if_rate_changed();
  if (clock_.now_ps <= quiet_until_ps_) return;
  // Emulated time only moves on: nothing before the origin is ever asked for again.
  assert(clock_.now_ps >= origin_ps_);
  const uint64_t due = frames_due(clock_.now_ps - origin_ps_, rate_millihz_);
  if (due <= frames_since_origin_) return;
  uint64_t owed = due - frames_since_origin_;
  // Frames collect in the chunk and go to the sink a chunk at a time (and at every sync), so
  // that the many port accesses of one pass do not each hand the sink a frame or two.
  while (owed > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(owed, kChunkFrames - pending_frames_));
    chip_.render(chunk_.data() + pending_frames_ * 2, n);
    pending_frames_ += n;
    assert(pending_frames_ <= kChunkFrames);
    if (pending_frames_ == kChunkFrames) flush();
    owed -= n;
  }
  total_frames_ += due - frames_since_origin_;
  frames_since_origin_ = due;
  note_next_frame();
}

void Gf1Card::note_next_frame() {
  // Frame F starts at F / rate after the origin; an instant at or before the start of frame F
  // (the next one to make) owes nothing.
  quiet_until_ps_ = origin_ps_ + static_cast<uint64_t>(Wide{frames_since_origin_} * kMilliHzPicos /
                                                       rate_millihz_);
}

void Gf1Card::flush() {
  if (pending_frames_ == 0) return;
  // The line output's coupling runs over what goes out in one piece (a whole chunk but at a
  // sync or a change of rate), which spares it the frame-by-frame ends of the many short
  // renders up to a port access.
  coupling_.couple(chunk_.data(), pending_frames_);
  if (sink_)
    sink_->write(chunk_.data(), pending_frames_, static_cast<double>(rate_millihz_) / 1000.0);
  pending_frames_ = 0;
}

void Gf1Card::rebase_if_rate_changed() {
  // The rate follows the active voice count alone; comparing counts keeps the division off
  // the path of every port access.
  if (chip_.active_voices() == active_voices_) return;
  active_voices_ = chip_.active_voices();
  const uint32_t old_rate_millihz = rate_millihz_;
  const uint32_t rate = chip_.frame_rate_millihz();
  flush();  // what was made at the old rate goes out at the old rate
  // The frame in progress when the rate changes is finished at the new rate: the new origin is
  // the start of the first frame not yet rendered, so no time is lost or counted twice.
  origin_ps_ +=
      static_cast<uint64_t>(Wide{frames_since_origin_} * kMilliHzPicos / old_rate_millihz);
  frames_since_origin_ = 0;
  rate_millihz_ = rate;
  coupling_.set_rate(rate);
  note_next_frame();
}

void Gf1Card::attach_to(Machine& machine) {
  machine.ports().attach(this, base_, static_cast<uint16_t>(base_ + kLowSpan - 1));
  machine.ports().attach(this, static_cast<uint16_t>(base_ + kHighFirst),
                         static_cast<uint16_t>(base_ + kHighFirst + kHighSpan - 1));
  machine.add_time_listener([this] { sync(); });
}

void Gf1Card::set_sink(AudioSink* sink_or_null) {
  flush();
  sink_ = sink_or_null;
}

void Gf1Card::sync() {
  render_to_now();
  flush();
}

uint8_t Gf1Card::in8(uint16_t port) {
  const int offset = offset_of(port);
  if (offset < 0) return PortBus::kOpenBus;
  render_to_now();
  const uint8_t value = chip_.in8(static_cast<uint16_t>(offset));
  rebase_if_rate_changed();
  return value;
}

void Gf1Card::out8(uint16_t port, uint8_t value) {
  const int offset = offset_of(port);
  if (offset < 0) return;
  // A write nothing can hear leaves the frames owed to be made at the next access that counts
  // (the sample upload's thousands of accesses then cost no rendering of a frame or two each),
  // and it cannot change the rate.
  if (!chip_.write_goes_unheard(static_cast<uint16_t>(offset), false)) {
    heard_out8(static_cast<uint16_t>(offset), value);
    return;
  }
  chip_.out8(static_cast<uint16_t>(offset), value);
}

void Gf1Card::heard_out8(uint16_t offset, uint8_t value) {
  render_to_now();
  chip_.out8(offset, value);
  rebase_if_rate_changed();
}

uint16_t Gf1Card::in16(uint16_t port) {
  const int offset = offset_of(port);
  if (offset < 0 || offset_of(static_cast<uint16_t>(port + 1)) < 0) {
    return PortDevice::in16(port);
  }
  render_to_now();
  const uint16_t value = chip_.in16(static_cast<uint16_t>(offset));
  rebase_if_rate_changed();
  return value;
}

void Gf1Card::out16(uint16_t port, uint16_t value) {
  const int offset = offset_of(port);
  if (offset < 0 || offset_of(static_cast<uint16_t>(port + 1)) < 0) {
    PortDevice::out16(port, value);
    return;
  }
  if (!chip_.write_goes_unheard(static_cast<uint16_t>(offset), true)) {
    heard_out16(static_cast<uint16_t>(offset), value);
    return;
  }
  chip_.out16(static_cast<uint16_t>(offset), value);
}

void Gf1Card::heard_out16(uint16_t offset, uint16_t value) {
  render_to_now();
  chip_.out16(offset, value);
  rebase_if_rate_changed();
}

namespace {

// The five writes that put one byte into card memory, as the upload makes them: the low address
// register number and its word, the high one and its byte, the byte. A run of writes is told
// to be those five by its 30 bytes, compared 8 at a time with what they must be wherever they
// do not carry the address or the byte (a few instructions, where one test a field took
// dozens).
class UploadPattern {
 public:
  explicit UploadPattern(uint16_t base) {
    const auto at = [base](uint16_t offset) { return static_cast<uint16_t>(base + offset); };
    const PortWrite group[kWrites] = {
        {at(gf1::kPortRegisterSelect), gf1::kRegDramAddressLow, false},
        {at(gf1::kPortDataLow), 0, true},
        {at(gf1::kPortRegisterSelect), gf1::kRegDramAddressHigh, false},
        {at(gf1::kPortDataHigh), 0, false},
        {at(gf1::kPortDramData), 0, false},
    };
    std::array<uint8_t, kBytes> want{};
    std::memcpy(want.data(), group, kBytes);
    // Every byte counts but the ones that are always 0 and the values of the last four
    // writes (the first write's value is the register number).
    std::array<uint8_t, kBytes> mask{};
    for (size_t k = 0; k < kWrites; ++k) {
      uint8_t* write = mask.data() + k * sizeof(PortWrite);
      std::memset(write + offsetof(PortWrite, port), 0xFF, sizeof(uint16_t));
      std::memset(write + offsetof(PortWrite, word), 0xFF, sizeof(bool));
      if (k == 0 || k == 2) std::memset(write + offsetof(PortWrite, value), 0xFF, 2);
    }
    for (size_t i = 0; i < kWords; ++i) {
      mask_[i] = load(mask.data() + kWordAt[i]);
      want_[i] = load(want.data() + kWordAt[i]) & mask_[i];
    }
  }
  // Puts the bytes of the groups of five from `w` on into the chip's memory; returns where the
  // first write that is not one of them lies. Apart from the loop over the run's other writes,
  // so that the compiler keeps the pattern in registers.
  [[gnu::noinline]] const PortWrite* take(Gf1& chip, const PortWrite* w,
                                          const PortWrite* end) const {
    const UploadPattern pattern = *this;  // a copy the memory writes cannot reach
    chip.write_memory_bytes([&](Gf1::MemoryByte* b) {
      if (end - w < static_cast<std::ptrdiff_t>(kWrites) || !pattern.match(w)) return false;
      *b = {w[1].value, static_cast<uint8_t>(w[3].value), static_cast<uint8_t>(w[4].value)};
      w += kWrites;
      return true;
    });
    return w;
  }
  // Whether w[0..4] are those five writes.
  bool match(const PortWrite* w) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(w);
    uint64_t differ = 0;
    for (size_t i = 0; i < kWords; ++i) differ |= (load(bytes + kWordAt[i]) ^ want_[i]) & mask_[i];
    return differ == 0;
  }

 private:
  static constexpr size_t kWrites = 5;
  static constexpr size_t kBytes = kWrites * sizeof(PortWrite);
  static constexpr size_t kWords = 4;
  // Where the 8-byte words start: the last one overlaps the one before it.
  static constexpr size_t kWordAt[kWords] = {0, 8, 16, kBytes - 8};
  static uint64_t load(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  uint64_t want_[kWords];
  uint64_t mask_[kWords];
};
static_assert(sizeof(PortWrite) == 6, "the pattern's words are laid over 6-byte writes");

}  // namespace

size_t Gf1Card::out_run(const PortWrite* writes, size_t count, EmuClock& clock, uint64_t step_ps,
                        const PortBus& bus) {
  // The card memory upload's writes go straight to the chip with the time kept here, a byte's
  // five at once, while nothing can hear card memory; any other write goes the way a single
  // access does, with the clock (the same one as clock_) at its instant. The run is taken up to
  // the first write that is not this card's; the upload's are all its own when these ports are.
  const UploadPattern upload(base_);
  const auto here = [&](uint16_t offset) {
    return bus.device_at(static_cast<uint16_t>(base_ + offset)) == this;
  };
  const bool upload_here = here(gf1::kPortRegisterSelect) && here(gf1::kPortDataLow) &&
                           here(gf1::kPortDataHigh) && here(gf1::kPortDramData);
  uint64_t now = clock.now_ps;
  const PortWrite* const end = writes + count;
  const PortWrite* w = writes;
  while (w != end) {
    if (upload_here && end - w >= 5 && upload.match(w) &&
        chip_.write_goes_unheard(gf1::kPortDramData, false)) {
      // Selecting and setting the address change nothing that is heard, so the byte may be
      // judged unheard before they land; and card memory being written keeps it unheard, so
      // the bytes that follow in the same way are too.
      const PortWrite* const first = w;
      w = upload.take(chip_, w, end);
      now += static_cast<uint64_t>(w - first) * step_ps;
      continue;
    }
    if (w != writes && bus.whole_device(*w) != this) break;  // the first one is known to be
    now += step_ps;
    clock.now_ps = now;
    out(*w);
    ++w;
  }
  clock.now_ps = now;
  return static_cast<size_t>(w - writes);
}

}  // namespace zembrot
