// SPDX-License-Identifier: MIT
// For the small programs that tests run on the machine (probes, stand-in parents) and the tests
// of interrupt handlers: a console line through DOS, and registers full of distinct values.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dos/dos_calls.h"
#include "platform/machine/regs.h"
#include "platform/runner/program.h"

namespace zembrot::test_support {

// Prints `text` through DOS 09h from a scratch copy at `offset` in the program's image (the
// paragraphs above its prefix), as the program itself would.
inline void print_through_dos(ProgramContext& ctx, const std::string& text, uint16_t offset) {
  const auto seg = static_cast<uint16_t>(ctx.start.psp + 0x10);
  uint8_t* p = ctx.machine.span(seg, offset, static_cast<uint32_t>(text.size() + 1));
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '$';
  dos::print_string(ctx.machine, seg, offset);
}

// Every general register and DS, ES with a value of its own (0x11111111 in EAX on to
// 0x77777777 in EBP, DS 0x1234, ES 0x5678), so that a call which changes or swaps any of them
// shows. The flags are a fresh record's.
inline Regs distinct_regs() {
  Regs r;
  r.eax = 0x11111111;
  r.ebx = 0x22222222;
  r.ecx = 0x33333333;
  r.edx = 0x44444444;
  r.esi = 0x55555555;
  r.edi = 0x66666666;
  r.ebp = 0x77777777;
  r.ds = 0x1234;
  r.es = 0x5678;
  return r;
}

}  // namespace zembrot::test_support
