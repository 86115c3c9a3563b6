// The port bus: a list of port ranges, newest first, and a table from every port to the device
// the newest range that holds it names, made again whenever the list changes.
#include "platform/machine/port_bus.h"

#include <algorithm>
#include <cassert>

namespace zembrot {

uint16_t PortDevice::in16(uint16_t port) {
  uint8_t low = in8(port);
  uint8_t high = in8(static_cast<uint16_t>(port + 1));
  return static_cast<uint16_t>(low | high << 8);
}

void PortDevice::out16(uint16_t port, uint16_t value) {
  out8(port, static_cast<uint8_t>(value));
  out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

size_t PortDevice::out_run(const PortWrite* writes, size_t count, EmuClock& clock, uint64_t step_ps,
                           const PortBus& bus) {
  size_t i = 0;
  do {
    clock.now_ps += step_ps;
    out(writes[i++]);
  } while (i < count && bus.whole_device(writes[i]) == this);
  return i;
}

void PortBus::attach(PortDevice* device, uint16_t first, uint16_t last) {
  ranges_.push_back({device, first, last});
  // The newest range wins over every other, so it only needs writing over the table (a
  // rebuild would clear and refill all 64 Ki ports for each of the machine's devices).
  const size_t number = ranges_.size();
  assert(number <= kMaxRanges && "too many port ranges for the table");
  if (number > kMaxRanges) return;  // past the table's reach: never placed
  devices_[number] = device;
  for (uint32_t port = first; port <= last; ++port) owner_[port] = static_cast<uint8_t>(number);
}

void PortBus::detach(PortDevice* device) {
  // The device's ports are cleared, and every range left placed again under its new number.
  for (const Range& r : ranges_) {
    if (r.device != device) continue;
    std::fill(owner_.get() + r.first, owner_.get() + r.last + 1, uint8_t{0});
  }
  std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
  rebuild_table();
}

void PortBus::rebuild_table() {
  assert(ranges_.size() <= kMaxRanges && "too many port ranges for the table");
  devices_.fill(nullptr);
  // Oldest first, so that a later one wins; ranges past the table's reach are never placed.
  for (size_t i = 0; i < std::min(ranges_.size(), kMaxRanges); ++i) {
    const Range& r = ranges_[i];
    devices_[i + 1] = r.device;
    for (uint32_t port = r.first; port <= r.last; ++port)
      owner_[port] = static_cast<uint8_t>(i + 1);
  }
}

uint16_t PortBus::split_in16(uint16_t port) const {
  return static_cast<uint16_t>(in8(port) | in8(static_cast<uint16_t>(port + 1)) << 8);
}

void PortBus::split_out16(uint16_t port, uint16_t value) const {
  out8(port, static_cast<uint8_t>(value));
  out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void PortBus::out_run(const PortWrite* writes, size_t count, EmuClock& clock,
                      uint64_t step_ps) const {
  size_t i = 0;
  while (i < count) {
    PortDevice* d = whole_device(writes[i]);
    if (!d) {
      clock.now_ps += step_ps;
      out(writes[i++]);  // a word across two devices goes byte by byte (or to nobody)
      continue;
    }
    // The device takes its stretch, as far as it goes.
    const size_t taken = d->out_run(writes + i, count - i, clock, step_ps, *this);
    assert(taken >= 1 && taken <= count - i);
    i += taken;
  }
}

}  // namespace zembrot
