// A stand-in for the reader, run by the launcher as "zembrot7.dat": it reports the marker slot
// and vector 0xFF as it finds them, calls every player service function across the two
// processes and prints what came back through DOS 09h, one line each, for the end-to-end tests.
// With PROBE_MUSIC set it then follows the music: the song position and the sync flag.
#include "tests/launcher/service_probe.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/marker.h"
#include "platform/dos/dos_calls.h"
#include "tests/support/programs.h"

namespace zembrot {
namespace {

constexpr uint16_t kScratchOffset = 0x0400;
constexpr uint8_t kExitCode = 7;  // the launcher does not look at it
constexpr auto kPatience = std::chrono::seconds(5);

void print(ProgramContext& ctx, const std::string& text) {
  test_support::print_through_dos(ctx, text, kScratchOffset);
}

std::string hex(uint32_t v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

Regs call(Machine& m, uint16_t code, uint16_t bx = 0) {
  Regs r;
  r.set_ax(code);
  r.set_bx(bx);
  m.int86(kPlayerServiceVector, r);
  return r;
}

// The row counter holds r + 1 while row r plays, 64 before the first row.
bool row_reached(uint32_t position, uint32_t row) {
  uint32_t counter = position & 0xFFFF;
  return counter > row && counter < 64;
}

// Calls 'b' until `done` holds for its answer, or gives up.
template <typename F>
bool wait_for(Machine& m, F done) {
  auto until = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < until) {
    if (done(call(m, kServiceReadPosition).eax)) return true;
    usleep(1000);
  }
  return false;
}

int probe_main(ProgramContext& ctx) {
  Machine& m = ctx.machine;
  if (m.booted_here()) return 255;  // only meaningful as the launcher's child
  FarPtr service = m.vector(kPlayerServiceVector);
  print(ctx, "ff=" + hex(service.segment, 4) + ":" + hex(service.offset, 4) + "\r\n");
  std::string slot;
  for (uint32_t i = 0; i < 4; ++i) slot += (i ? " " : "") + hex(m.read8(kMarkerAddress + i), 2);
  print(ctx, "3f8=" + slot + "\r\n");

  print(ctx, "b=" + hex(call(m, kServiceReadPosition).eax, 8) + "\r\n");
  print(ctx, "c=" + std::to_string(call(m, kServiceReadMasterVolume).ax()) + "\r\n");
  Regs d = call(m, kServiceSetMasterVolume, 40);
  print(ctx, "d ax=" + hex(d.ax(), 4) +
                 " c=" + std::to_string(call(m, kServiceReadMasterVolume).ax()) + "\r\n");
  print(ctx, "e=" + hex(call(m, kServiceReadSyncFlag).ax(), 4) + "\r\n");

  // Codes that are not the service's reach the earlier vector 0xFF: here the ROM's, which
  // changes nothing.
  for (uint16_t code : {uint16_t{0x6666}, uint16_t{0x1261}}) {
    Regs before = test_support::distinct_regs();
    before.eax = 0xABCD0000u | code;
    before.flags = kFlagInterrupt | kFlagCarry;
    Regs after = before;
    m.int86(kPlayerServiceVector, after);
    print(ctx, hex(code, 4) + (after == before ? " unchanged" : " changed") + "\r\n");
  }

  // Start the music: the launcher's timer routine moves the song on.
  Regs a = call(m, kServiceStartPlayback);
  print(ctx, "a ax=" + hex(a.ax(), 4) + "\r\n");
  if (!std::getenv("PROBE_MUSIC")) return kExitCode;
  bool moved = wait_for(m, [](uint32_t pos) { return row_reached(pos, 1); });
  print(ctx, std::string("position ") + (moved ? "moves" : "stays") + "\r\n");
  // Row 0 carries the sync command: the flag was raised while it played, and after 'e' has
  // cleared it nothing raises it again on the rows that follow.
  uint8_t first = call(m, kServiceReadSyncFlag).al();
  wait_for(m, [](uint32_t pos) { return row_reached(pos, 3); });
  uint8_t second = call(m, kServiceReadSyncFlag).al();
  print(ctx, "sync " + std::to_string(first) + " then " + std::to_string(second) + "\r\n");
  call(m, kServiceStartPlayback);  // a second start changes nothing
  return kExitCode;
}

const ProgramInfo kProbeInfo{kServiceProbeImageParagraphs, {}};

}  // namespace

const ProgramEntry& service_probe_program() {
  static const ProgramEntry entry{kServiceProbeName, &kProbeInfo, probe_main};
  return entry;
}

}  // namespace zembrot
