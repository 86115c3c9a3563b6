// A small program for the screen, keyboard and mouse: it reports the mouse and VGA checks, sets
// mode 13h, loads its colours, draws a pattern over the whole display window, then polls the
// mouse and keyboard without pause. It reports every change of the pointer and every key; the
// left button paints the pixel under the pointer, 's' scrolls one row through the CRT start
// address (and waits for a retrace), Escape ends it through mode 3 and DOS exit.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_calls.h"
#include "platform/host/native/video_host.h"
#include "platform/runner/program.h"
#include "tests/support/programs.h"
#include "tests/video/probe_picture.h"

namespace zembrot {
namespace {

constexpr uint16_t kImageParagraphs = 0x1000;
constexpr uint16_t kTextOffset = 0x0800;   // scratch text for DOS 09h
constexpr uint16_t kColourTable = 0x2000;  // the BIOS colour block
constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kDacWriteIndex = 0x3C8, kDacData = 0x3C9, kInputStatus = 0x3DA;
constexpr uint8_t kRetraceBit = 1 << 3;
constexpr uint32_t kWindow = 0xA0000;

void print(ProgramContext& ctx, const std::string& text) {
  test_support::print_through_dos(ctx, text, kTextOffset);
}

std::string format(const char* f, unsigned a, unsigned b = 0, unsigned c = 0) {
  char line[64];
  std::snprintf(line, sizeof line, f, a, b, c);
  return line;
}

Regs call(Machine& m, uint8_t vector, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
          uint16_t dx = 0) {
  Regs r;
  r.set_ax(ax);
  r.set_bx(bx);
  r.set_cx(cx);
  r.set_dx(dx);
  m.int86(vector, r);
  return r;
}

void wait_for_retrace(Machine& m) {
  while (m.in8(kInputStatus) & kRetraceBit) {
  }
  while (!(m.in8(kInputStatus) & kRetraceBit)) {
  }
}

int probe_main(ProgramContext& ctx) {
  Machine& m = ctx.machine;
  Regs mouse = call(m, 0x33, 0);
  print(ctx, format("mouse %04X %u\r\n", mouse.ax(), mouse.bx()));
  print(ctx, format("vga %02X\r\n", call(m, 0x10, 0x1200, 0x36).al()));
  call(m, 0x10, 0x0013);

  auto seg = static_cast<uint16_t>(ctx.start.psp + 0x10);
  uint8_t* table = m.span(seg, kColourTable, video_probe::kBiosColours * 3);
  for (int c = 0; c < video_probe::kBiosColours; ++c)
    for (int k = 0; k < 3; ++k) table[c * 3 + k] = video_probe::component(c, k);
  Regs block;
  block.set_ax(0x1012);
  block.set_bx(0);
  block.set_cx(video_probe::kBiosColours);
  block.es = seg;
  block.set_dx(kColourTable);
  m.int86(0x10, block);
  m.out8(kDacWriteIndex, video_probe::kBiosColours);
  for (int c = video_probe::kBiosColours; c < 256; ++c)
    for (int k = 0; k < 3; ++k) m.out8(kDacData, video_probe::component(c, k));

  for (uint32_t o = 0; o < 0x10000; ++o) m.write8(kWindow + o, video_probe::pattern(o));

  call(m, 0x33, 7, 0, 0, 312);
  call(m, 0x33, 8, 0, 0, 192);
  call(m, 0x33, 4, 0, 1, 1);
  uint16_t last_x = 0xFFFF, last_y = 0xFFFF, last_b = 0xFFFF, start = 0;
  for (;;) {
    Regs pos = call(m, 0x33, 3);
    if (pos.cx() != last_x || pos.dx() != last_y || pos.bx() != last_b) {
      last_x = pos.cx();
      last_y = pos.dx();
      last_b = pos.bx();
      print(ctx, format("mouse %u %u %u\r\n", last_x, last_y, last_b));
      if (last_b & 1) m.write8(kWindow + last_y * 320u + last_x, video_probe::kMarkColour);
    }
    Regs status = call(m, 0x16, 0x0100);
    if (status.flags & kFlagZero) continue;
    uint16_t key = call(m, 0x16, 0x0000).ax();
    print(ctx, format("key %04X\r\n", key));
    if (key == 0x011B) break;
    if ((key & 0xFF) == 's') {
      start = static_cast<uint16_t>(start + video_probe::kScrollUnits);
      m.out16(kCrtcIndex, static_cast<uint16_t>(0x0C | (start & 0xFF00)));
      m.out16(kCrtcIndex, static_cast<uint16_t>(0x0D | (start & 0x00FF) << 8));
      wait_for_retrace(m);
      print(ctx, format("start %u\r\n", start));
    }
  }
  call(m, 0x10, 0x0003);
  print(ctx, "bye\r\n");
  dos::exit(m, 0);
  return 0;
}

}  // namespace
}  // namespace zembrot

int main(int argc, char** argv) {
  using namespace zembrot;
  return run_program(argc, argv, ProgramInfo{kImageParagraphs, {install_video_input}}, probe_main);
}
