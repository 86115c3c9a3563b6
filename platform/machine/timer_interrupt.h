// SPDX-License-Identifier: MIT
// The machine's timer interrupt as the machine sees it: the chip behind IRQ 0 (the interval
// timer's channel 0 and the interrupt controller's line) says when its output next rises and
// whether the controller passes a request on now. The chip itself is a device on the port bus
// (platform/devices/timer/), placed by whoever boots the machine.
#pragma once

#include <cstdint>

namespace zembrot {

class TimerInterrupt {
 public:
  virtual ~TimerInterrupt() = default;
  // When the next IRQ 0 edge comes, in picoseconds of emulated time.
  virtual uint64_t next_edge_ps() const = 0;
  // The edge has come: true when the controller passes it to the processor now.
  virtual bool take_edge() = 0;
  // A request held back that the controller can pass on now.
  virtual bool take_pending() = 0;
};

}  // namespace zembrot
