// Channel 0 of the interval timer and the IRQ 0 path of the interrupt controller.
#include "platform/devices/timer/timer_chip.h"

#include <cassert>

namespace zembrot {

__extension__ typedef unsigned __int128 Wide;

TimerChip::TimerChip(const EmuClock& clock) : clock_(clock) {
  set_next_edge(divisor_);
}

void TimerChip::set_next_edge(uint64_t tick) {
  const Wide scaled = static_cast<Wide>(tick) * kPicosPerSecond;
  next_edge_tick_ = tick;
  next_edge_ps_ = static_cast<uint64_t>(scaled / kPitInputHz);
  next_edge_remainder_ = static_cast<uint64_t>(scaled % kPitInputHz);
  const uint64_t period = uint64_t{divisor_} * kPicosPerSecond;  // below 2^63
  period_ps_ = period / kPitInputHz;
  period_remainder_ = period % kPitInputHz;
}

uint64_t TimerChip::ps_to_ticks_ceil(uint64_t ps) {
  Wide scaled = static_cast<Wide>(ps) * kPitInputHz;
  return static_cast<uint64_t>((scaled + kPicosPerSecond - 1) / kPicosPerSecond);
}

void TimerChip::restart_count() {
  // A new count starts with the next input clock: the first edge comes one full period later.
  set_next_edge(ps_to_ticks_ceil(clock_.now_ps) + divisor_);
  assert(next_edge_ps() > clock_.now_ps && "a new count ends after the present");
}

uint8_t TimerChip::in8(uint16_t port) {
  if (port == kPicCommandPort) return in_service_ ? 0x01 : 0x00;  // in-service register
  if (port == kPicDataPort) return mask_;
  if (port == kPitChannel0Port) {
    // The current count, low byte then high byte.
    uint64_t now = ps_to_ticks_ceil(clock_.now_ps);
    uint64_t left = next_edge_tick_ > now ? next_edge_tick_ - now : 0;
    uint8_t v = low_byte_next_ ? static_cast<uint8_t>(left) : static_cast<uint8_t>(left >> 8);
    low_byte_next_ = !low_byte_next_;
    return v;
  }
  return 0xFF;
}

void TimerChip::out8(uint16_t port, uint8_t value) {
  switch (port) {
    case kPitControlPort:
      if ((value >> 6) == 0) {  // channel 0
        control_ = value;
        low_byte_next_ = true;
      }
      break;
    case kPitChannel0Port:
      // Access mode 3 (low byte, then high byte) is the one the BIOS and the player use.
      if (low_byte_next_) {
        latch_ = value;
        low_byte_next_ = false;
      } else {
        latch_ = static_cast<uint16_t>(latch_ | value << 8);
        low_byte_next_ = true;
        divisor_ = latch_ == 0 ? 65536u : latch_;
        assert(divisor_ >= 1 && divisor_ <= 65536);
        restart_count();
      }
      break;
    case kPicCommandPort:
      if (value == kPicEndOfInterrupt) in_service_ = false;
      break;
    case kPicDataPort:
      mask_ = value;
      break;
    default:
      break;
  }
}

bool TimerChip::take_edge() {
  assert(next_edge_ps() <= clock_.now_ps && "an edge is taken once its time has come");
  ++edges_;
  next_edge_tick_ += divisor_;
  next_edge_ps_ += period_ps_;
  next_edge_remainder_ += period_remainder_;
  if (next_edge_remainder_ >= kPitInputHz) {
    next_edge_remainder_ -= kPitInputHz;
    ++next_edge_ps_;
  }
  if (in_service_ || (mask_ & 1)) {
    requested_ = true;
    return false;
  }
  in_service_ = true;
  return true;
}

bool TimerChip::take_pending() {
  if (!requested_ || in_service_ || (mask_ & 1)) return false;
  requested_ = false;
  in_service_ = true;
  return true;
}

namespace {

// The ROM's timer handler: counts the BIOS time of day and ends the interrupt.
void bios_timer_tick(Machine& m, Regs&, void*) {
  constexpr uint32_t kTickCount = 0x46C;
  constexpr uint32_t kMidnightFlag = 0x470;
  constexpr uint32_t kTicksPerDay = 0x1800B0;
  uint32_t ticks = m.read32(kTickCount) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    m.write8(kMidnightFlag, 1);
  }
  m.write32(kTickCount, ticks);
  m.out8(kPicCommandPort, kPicEndOfInterrupt);
}

}  // namespace

void install_timer_chip(Machine& machine) {
  auto chip = std::make_unique<TimerChip>(machine.clock());
  machine.ports().attach(chip.get(), kPicCommandPort, kPicDataPort);
  machine.ports().attach(chip.get(), kPitChannel0Port, kPitControlPort);
  machine.set_rom_handler(0x08, bios_timer_tick, nullptr);
  machine.set_timer(std::move(chip));
}

TimerChip* timer_chip(Machine& machine) {
  // The only timer interrupt a machine is given is this chip.
  return static_cast<TimerChip*>(machine.timer());
}

}  // namespace zembrot
