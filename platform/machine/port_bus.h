// The machine's I/O port bus: devices answer IN and OUT at the ports they are placed on;
// a port that no device claims reads as an open bus (all bits set) and ignores writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/machine/clock.h"

namespace zembrot {

// One write of a run that goes to the bus in one call (PortBus::out_run).
struct PortWrite {
  uint16_t port;
  uint16_t value;
  bool word;  // a 16-bit write; else the low byte of `value`
  // Always 0: every byte of a write has a value, so that a device may compare writes a few
  // at a time as plain bytes.
  uint8_t unused = 0;
};
static_assert(std::has_unique_object_representations_v<PortWrite>, "no padding in a write");

class PortBus;

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t in8(uint16_t port) = 0;
  virtual void out8(uint16_t port, uint8_t value) = 0;
  // A 16-bit access is two 8-bit accesses, low byte first, unless the device decodes it whole.
  virtual uint16_t in16(uint16_t port);
  virtual void out16(uint16_t port, uint16_t value);
  // Writes from the start of a run, each `step_ps` of emulated time after the one before (the
  // clock moves on by a step, then the write lands, as for a single access), for as long as
  // they land on this device whole on `bus`: the first does, which is why the bus hands the run
  // here. Returns how many it took. One call per write, unless the device takes long runs (a
  // card memory upload) without them.
  virtual size_t out_run(const PortWrite* writes, size_t count, EmuClock& clock, uint64_t step_ps,
                         const PortBus& bus);
  // One write of a run, as out8 or out16.
  void out(const PortWrite& w) {
    w.word ? out16(w.port, w.value) : out8(w.port, static_cast<uint8_t>(w.value));
  }
};

class PortBus {
 public:
  static constexpr uint8_t kOpenBus = 0xFF;

  // Places `device` on ports first..last (inclusive); a later placement wins over an earlier one.
  void attach(PortDevice* device, uint16_t first, uint16_t last);
  void detach(PortDevice* device);
  PortDevice* device_at(uint16_t port) const { return devices_[owner_[port]]; }

  // Every access of a program passes through here: a table look-up and one call.
  uint8_t in8(uint16_t port) const {
    PortDevice* d = device_at(port);
    return d ? d->in8(port) : kOpenBus;
  }
  void out8(uint16_t port, uint8_t value) const {
    if (PortDevice* d = device_at(port)) d->out8(port, value);
  }
  // A 16-bit access goes to a device whole when it holds both ports, else as two bytes.
  uint16_t in16(uint16_t port) const {
    PortDevice* d = device_at(port);
    if (d && d == device_at(static_cast<uint16_t>(port + 1))) return d->in16(port);
    return split_in16(port);
  }
  void out16(uint16_t port, uint16_t value) const {
    PortDevice* d = device_at(port);
    if (d && d == device_at(static_cast<uint16_t>(port + 1))) {
      d->out16(port, value);
      return;
    }
    split_out16(port, value);
  }
  // Writes one after another, each `step_ps` after the one before (the clock moves on first):
  // the same as one access at a time, with each stretch that lands on one device handed to it
  // in one call. A device's ports stay where they are while it takes its stretch.
  void out_run(const PortWrite* writes, size_t count, EmuClock& clock, uint64_t step_ps) const;
  void out(const PortWrite& w) const {
    w.word ? out16(w.port, w.value) : out8(w.port, static_cast<uint8_t>(w.value));
  }
  // The device a write lands on whole: null for a port nobody holds or a word across two.
  PortDevice* whole_device(const PortWrite& w) const {
    PortDevice* d = device_at(w.port);
    return !w.word || d == device_at(static_cast<uint16_t>(w.port + 1)) ? d : nullptr;
  }

 private:
  struct Range {
    PortDevice* device;
    uint16_t first;
    uint16_t last;
  };
  static constexpr size_t kPorts = 0x10000;
  static constexpr size_t kMaxRanges = 0xFF - 1;  // a range's number fits the table's byte
  void rebuild_table();
  uint16_t split_in16(uint16_t port) const;
  void split_out16(uint16_t port, uint16_t value) const;
  std::vector<Range> ranges_;
  // By port: 1 + the number of its range, 0 for none; devices_ holds each range's device
  // (null at 0), so that a look-up never needs to know whether anything is placed. Zeroed by
  // the allocator (fresh pages from the system for a block this size): the few pages that hold
  // devices' ports are the only ones ever touched.
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  static std::unique_ptr<uint8_t[], Free> zeroed_table() {
    if (void* p = std::calloc(kPorts, 1))
      return std::unique_ptr<uint8_t[], Free>(static_cast<uint8_t*>(p));
    throw std::bad_alloc();
  }
  std::unique_ptr<uint8_t[], Free> owner_ = zeroed_table();
  std::array<PortDevice*, kMaxRanges + 1> devices_{};
};

}  // namespace zembrot
