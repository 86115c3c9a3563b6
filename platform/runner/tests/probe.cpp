// A program that is its own child: started from the shell it hooks a vector and runs itself
// through DOS function 4Bh (as a process of its own, or nested: it holds its own code); started
// by DOS it calls the parent's vector and an unhooked one and reports what came back through
// DOS. The two-program tests and the round-trip benchmark use it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/program_file.h"
#include "platform/runner/program.h"
#include "tests/support/programs.h"

namespace zembrot {
namespace {

constexpr uint8_t kHookedVector = 0x60;
constexpr uint8_t kUnhookedVector = 0x61;

// Prints through DOS 09h from a scratch text in the program's image.
void print(ProgramContext& ctx, const std::string& text) {
  test_support::print_through_dos(ctx, text, 0x0800);
}

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// The parent's handler: answers from the registers it was given.
void hooked(Machine&, Regs& r, void*) {
  const char* mode = std::getenv("PROBE_MODE");
  if (mode && std::strcmp(mode, "vanish") == 0) _exit(9);  // the owner goes away mid-call
  r.ebx = r.eax + 1;
  r.ecx = 0x00C0FFEE;
  r.set_carry(true);
}

int parent(ProgramContext& ctx, const char* self) {
  Machine& m = ctx.machine;
  dos::set_vector(m, kHookedVector, m.install_handler(hooked, nullptr));
  uint16_t seg = static_cast<uint16_t>(ctx.start.psp + 0x10);
  // Name, command tail and parameter block in the image.
  std::string name = self;
  std::memcpy(m.span(seg, 0x0100, static_cast<uint32_t>(name.size() + 1)), name.c_str(),
              name.size() + 1);
  uint8_t tail[2] = {0, '\r'};
  std::memcpy(m.span(seg, 0x0300, 2), tail, 2);
  uint32_t block = Machine::linear(seg, 0x0310);
  m.write16(block, 0);
  m.write32(block + 2, FarPtr{0x0300, seg}.packed());
  m.write32(block + 6, FarPtr{0x5C, ctx.start.psp}.packed());
  m.write32(block + 10, FarPtr{0x6C, ctx.start.psp}.packed());
  // Resize first, as a real program must, so the child has memory to run in.
  dos::resize(m, ctx.start.psp, 0x0200);
  bool ran = dos::execute(m, seg, 0x0100, seg, 0x0310);
  Regs r;
  r.set_ah(kDosGetReturnCode);
  m.int86(kDosVector, r);
  print(ctx,
        std::string(ran ? "ran" : "not run") + " child exit " + std::to_string(r.al()) + "\r\n");
  return 0;
}

int child(ProgramContext& ctx) {
  Machine& m = ctx.machine;
  const char* mode = std::getenv("PROBE_MODE");
  if (mode && std::strcmp(mode, "bench") == 0) {
    std::vector<double> us;
    for (int i = 0; i < 20000; ++i) {
      Regs r;
      r.eax = static_cast<uint32_t>(i);
      auto t0 = std::chrono::steady_clock::now();
      m.int86(kHookedVector, r);
      us.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    char line[128];
    std::snprintf(line, sizeof line, "round trip median %.2f us, p90 %.2f us over %zu calls\r\n",
                  us[us.size() / 2], us[us.size() * 9 / 10], us.size());
    print(ctx, line);
    return 0;
  }
  if (mode && std::strcmp(mode, "stuck") == 0) {
    // A program that never looks at the keyboard again: only the deadlines can end it.
    print(ctx, "stuck\r\n");
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Regs r;
  r.eax = 0x1234;
  r.edx = 0x5555AAAA;
  r.set_carry(false);
  m.int86(kHookedVector, r);
  print(ctx, "hooked ebx=" + hex(r.ebx) + " ecx=" + hex(r.ecx) + " edx=" + hex(r.edx) +
                 " carry=" + std::to_string(r.carry()) + "\r\n");
  const Regs before = test_support::distinct_regs();
  Regs after = before;
  m.int86(kUnhookedVector, after);
  print(ctx, std::string("unhooked ") + (after == before ? "unchanged" : "changed") + "\r\n");
  return 42;
}

int probe_main(ProgramContext& ctx) {
  if (ctx.machine.booted_here()) return parent(ctx, std::getenv("PROBE_SELF"));
  return child(ctx);
}

}  // namespace
}  // namespace zembrot

constexpr uint16_t kProbeImageParagraphs = 0x0100;
ZEMBROT_PROGRAM_NOTE("platform-probe", kProbeImageParagraphs);

int main(int argc, char** argv) {
  if (!std::getenv("PROBE_SELF")) setenv("PROBE_SELF", argv[0], 1);
  const zembrot::ProgramInfo info{kProbeImageParagraphs, {}};
  return zembrot::run_program(argc, argv, info, zembrot::probe_main,
                              {{"platform-probe", &info, zembrot::probe_main}});
}
