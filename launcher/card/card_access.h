// The GF1 port map and the card access operations through which every part of the launcher
// talks to the card: register and voice selection, 8- and 16-bit register data, the card memory
// (DRAM) byte port, and the settle wait. Each operation is complete in itself: it holds the
// machine lock through its port accesses, so that no interrupt handler's own register
// selection can land between a register number and its value.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/machine/machine.h"

namespace zembrot::card {

// Ports, relative to the base port. These numbers, the registers' and the values below are
// checked against the emulated chip's at build time (card_map_check.cpp).
constexpr uint16_t kMixControl = 0x000;
constexpr uint16_t kIrqStatus = 0x006;
constexpr uint16_t kVoiceSelect = 0x102;
constexpr uint16_t kRegisterSelect = 0x103;
constexpr uint16_t kDataLow = 0x104;
constexpr uint16_t kDataHigh = 0x105;
constexpr uint16_t kDramData = 0x107;
// The card probe's delay port, whatever the base.
constexpr uint16_t kDelayPort = 0x300;

// GF1 registers (0x80 is added to read a voice register).
enum Register : uint8_t {
  kVoiceControl = 0x00,
  kFrequencyControl = 0x01,
  kStartHigh = 0x02,
  kStartLow = 0x03,
  kEndHigh = 0x04,
  kEndLow = 0x05,
  kRampRate = 0x06,
  kRampStart = 0x07,
  kRampEnd = 0x08,
  kCurrentVolume = 0x09,
  kCurrentHigh = 0x0A,
  kCurrentLow = 0x0B,
  kPan = 0x0C,
  kVolumeControl = 0x0D,
  kActiveVoices = 0x0E,
  kDramDmaControl = 0x41,
  kDramAddressLow = 0x43,
  kDramAddressHigh = 0x44,
  kTimerControl = 0x45,
  kSamplingControl = 0x49,
  kReset = 0x4C,
  kReadCurrentHigh = 0x8A,
  kReadCurrentLow = 0x8B,
  kIrqSource = 0x8F,
};

// Values the launcher writes, in one place for the card initialisation, the player and the stop.
// The voices in use: the player's 20 (the card then makes 617,400 / 20 = 30,870 frames/s).
constexpr uint8_t kVoicesInUse = 20;
constexpr uint8_t kActiveVoiceBits = 0xC0;  // the bits the active-voices register keeps set
// Voice control (0x00): stopped and told to stop; the two modes a sample plays in.
constexpr uint8_t kVoiceStopped = 0x03;
enum VoiceMode : uint16_t { kVoicePlayOnce = 0x00, kVoiceLoop = 0x08 };
// Volume control (0x0D): the ramp stopped, or running up or down.
constexpr uint8_t kRampStopped = 0x03;
constexpr uint8_t kRampUp = 0x00;
constexpr uint8_t kRampDown = 0x40;

inline void select_voice(Machine& m, uint16_t base, uint8_t voice) {
  m.out8(static_cast<uint16_t>(base + kVoiceSelect), voice);
}
namespace detail {
// The steps of the operations below, on anything with the machine's port calls: the ports of a
// machine whose lock the caller holds, or a run of writes collected for the bus.
template <class Ports>
void write_register_byte(Ports& p, uint16_t base, uint8_t reg, uint8_t value) {
  p.out8(static_cast<uint16_t>(base + kRegisterSelect), reg);
  p.out8(static_cast<uint16_t>(base + kDataHigh), value);
}
template <class Ports>
void write_register_word(Ports& p, uint16_t base, uint8_t reg, uint16_t value) {
  p.out8(static_cast<uint16_t>(base + kRegisterSelect), reg);
  p.out16(static_cast<uint16_t>(base + kDataLow), value);
}
template <class Ports>
void set_card_address(Ports& p, uint16_t base, uint32_t address) {
  write_register_word(p, base, kDramAddressLow, static_cast<uint16_t>(address));
  write_register_byte(p, base, kDramAddressHigh, static_cast<uint8_t>(address >> 16));
}
// Writes collected in order, to go to the bus in one call.
template <size_t kCapacity>
struct WriteRun {
  std::array<PortWrite, kCapacity> writes;
  size_t count = 0;
  void out8(uint16_t port, uint8_t value) { add({port, value, false}); }
  void out16(uint16_t port, uint16_t value) { add({port, value, true}); }
  void add(PortWrite w) {
    assert(count < kCapacity);
    writes[count++] = w;
  }
};
}  // namespace detail

inline void write_register_byte(Machine& m, uint16_t base, uint8_t reg, uint8_t value) {
  std::lock_guard whole(m.lock());
  auto p = m.locked_ports();
  detail::write_register_byte(p, base, reg, value);
}
inline void write_register_word(Machine& m, uint16_t base, uint8_t reg, uint16_t value) {
  std::lock_guard whole(m.lock());
  auto p = m.locked_ports();
  detail::write_register_word(p, base, reg, value);
}
inline uint8_t read_register_byte(Machine& m, uint16_t base, uint8_t reg) {
  std::lock_guard whole(m.lock());
  auto p = m.locked_ports();
  p.out8(static_cast<uint16_t>(base + kRegisterSelect), reg);
  return p.in8(static_cast<uint16_t>(base + kDataHigh));
}
inline uint16_t read_register_word(Machine& m, uint16_t base, uint8_t reg) {
  std::lock_guard whole(m.lock());
  auto p = m.locked_ports();
  p.out8(static_cast<uint16_t>(base + kRegisterSelect), reg);
  return p.in16(static_cast<uint16_t>(base + kDataLow));
}
// Six reads of the mix control port: the wait after position and voice control writes.
inline void settle(Machine& m, uint16_t base) {
  for (int i = 0; i < 6; ++i) m.in8(static_cast<uint16_t>(base + kMixControl));
}
// The whole address is set again for every byte.
inline void write_card_byte(Machine& m, uint16_t base, uint32_t address, uint8_t value) {
  std::lock_guard whole(m.lock());
  auto p = m.locked_ports();
  detail::set_card_address(p, base, address);
  p.out8(static_cast<uint16_t>(base + kDramData), value);
}
// Bytes to consecutive card addresses, each with its whole address as above: the same writes
// at the same emulated instants, handed to the bus a run at a time rather than one call each,
// with the machine held for a run and an interrupt handler let in between runs.
inline void write_card_bytes(Machine& m, uint16_t base, uint32_t address, const uint8_t* bytes,
                             size_t count) {
  constexpr size_t kBytesPerRun = 256;
  constexpr size_t kWritesPerByte = 5;
  // One byte's writes as write_card_byte makes them, for address 0 and value 0: every byte's
  // are a copy with its own address (the second and fourth write) and value (the fifth).
  detail::WriteRun<kWritesPerByte> one;
  detail::set_card_address(one, base, 0);
  one.out8(static_cast<uint16_t>(base + kDramData), 0);
  assert(one.count == kWritesPerByte);
  detail::WriteRun<kBytesPerRun * kWritesPerByte> run;
  while (count > 0) {
    const size_t n = count < kBytesPerRun ? count : kBytesPerRun;
    PortWrite* w = run.writes.data();
    for (size_t i = 0; i < n; ++i, ++address, w += kWritesPerByte) {
      std::copy_n(one.writes.data(), kWritesPerByte, w);
      w[1].value = static_cast<uint16_t>(address);
      w[3].value = static_cast<uint8_t>(address >> 16);
      w[4].value = bytes[i];
    }
    run.count = n * kWritesPerByte;
    std::lock_guard whole(m.lock());
    m.locked_ports().out_run(run.writes.data(), run.count);
    bytes += n;
    count -= n;
  }
}
inline uint8_t read_card_byte(Machine& m, uint16_t base, uint32_t address) {
  std::lock_guard whole(m.lock());
  auto p = m.locked_ports();
  detail::set_card_address(p, base, address);
  return p.in8(static_cast<uint16_t>(base + kDramData));
}

}  // namespace zembrot::card
