// The programmable interval timer's channel 0 (ports 0x40, 0x43) and the master interrupt
// controller's IRQ 0 line (port 0x20): the machine's timer interrupt, in emulated time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/timer_interrupt.h"

namespace zembrot {

constexpr uint16_t kPitChannel0Port = 0x40;
constexpr uint16_t kPitControlPort = 0x43;
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicDataPort = 0x21;
constexpr uint8_t kPicEndOfInterrupt = 0x20;
constexpr uint32_t kPitInputHz = 1'193'182;

class TimerChip final : public PortDevice, public TimerInterrupt {
 public:
  explicit TimerChip(const EmuClock& clock);

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;

  // Divisor in force (1..65536; a programmed 0 counts as 65536).
  uint32_t divisor() const { return divisor_; }
  // When the next IRQ 0 edge comes, in picoseconds of emulated time.
  uint64_t next_edge_ps() const override { return next_edge_ps_; }
  // The edge has come: the line is raised. Returns true when the controller passes it to the
  // processor now (nothing in service and the line not masked); otherwise it waits in the
  // request register until the handler's end of interrupt.
  bool take_edge() override;
  // A request held back that the controller can pass on now.
  bool take_pending() override;
  bool in_service() const { return in_service_; }
  uint64_t edges() const { return edges_; }

 private:
  static uint64_t ps_to_ticks_ceil(uint64_t ps);
  void restart_count();
  // The next edge at input clock tick `tick`.
  void set_next_edge(uint64_t tick);

  const EmuClock& clock_;
  uint32_t divisor_ = 65536;
  // The next edge in input clock ticks T, and the same instant in picoseconds as the quotient
  // and remainder of T x 10^12 / kPitInputHz, which an edge moves on by the divisor's own
  // quotient and remainder, so that the edges of a count need no 128-bit division.
  uint64_t next_edge_tick_ = 0;
  uint64_t next_edge_ps_ = 0;
  uint64_t next_edge_remainder_ = 0;
  uint64_t period_ps_ = 0;
  uint64_t period_remainder_ = 0;
  uint8_t control_ = 0x36;
  bool low_byte_next_ = true;
  uint16_t latch_ = 0;
  bool in_service_ = false;
  bool requested_ = false;
  uint8_t mask_ = 0;
  uint64_t edges_ = 0;
};

// Places the machine's own timer chip on the bus of a machine booted in this process, as its
// timer interrupt; a machine has one from its boot on. The chip lives as long as the machine.
void install_timer_chip(Machine& machine);
// The machine's timer chip, or null on a machine that has none (one a child process joined).
TimerChip* timer_chip(Machine& machine);

}  // namespace zembrot
