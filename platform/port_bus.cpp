// The port bus: a short list of port ranges, searched newest first.
#include "platform/port_bus.h"

#include <algorithm>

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

void PortBus::attach(PortDevice* device, uint16_t first, uint16_t last) {
  ranges_.push_back({device, first, last});
}

void PortBus::detach(PortDevice* device) {
  std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
}

PortDevice* PortBus::device_at(uint16_t port) const {
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    if (port >= it->first && port <= it->last) return it->device;
  }
  return nullptr;
}

uint8_t PortBus::in8(uint16_t port) const {
  PortDevice* d = device_at(port);
  return d ? d->in8(port) : kOpenBus;
}

void PortBus::out8(uint16_t port, uint8_t value) const {
  if (PortDevice* d = device_at(port)) d->out8(port, value);
}

uint16_t PortBus::in16(uint16_t port) const {
  PortDevice* d = device_at(port);
  if (d && d == device_at(static_cast<uint16_t>(port + 1))) return d->in16(port);
  return static_cast<uint16_t>(in8(port) | in8(static_cast<uint16_t>(port + 1)) << 8);
}

void PortBus::out16(uint16_t port, uint16_t value) const {
  PortDevice* d = device_at(port);
  if (d && d == device_at(static_cast<uint16_t>(port + 1))) {
    d->out16(port, value);
    return;
  }
  out8(port, static_cast<uint8_t>(value));
  out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace zembrot
