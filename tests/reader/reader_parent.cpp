// A stand-in for the launcher that only does what the reader needs of it: the residency marker,
// a player service that counts the start requests, and running "zembrot7.dat" through DOS 4Bh.
// Afterwards it reports on standard error what the launcher never looks at: the reader's exit
// code, the video mode the reader left behind and how often it asked for the music, and exits
// with the reader's code. It holds the reader's code, so that it can run it nested too.
#include <cstdio>
#include <cstring>

#include "launcher/marker.h"
#include "platform/bios/bios.h"
#include "platform/devices/vga/vga.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_functions.h"
#include "platform/host/native/video_host.h"
#include "platform/runner/program.h"
#include "programs/programs.h"

namespace zembrot {
namespace {

constexpr uint16_t kImageParagraphs = 0x0100;
constexpr uint16_t kNameOffset = 0x0100;
constexpr uint16_t kTailOffset = 0x0300;
constexpr uint16_t kBlockOffset = 0x0310;
constexpr uint8_t kServiceStart = 'a';
constexpr char kReaderName[] = "zembrot7.dat";

struct ServiceRecord {
  int starts = 0;
};

// The player service: the reader only ever asks for 'a'; anything else is ignored.
void player_service(Machine&, Regs& r, void* context) {
  if (r.al() == kServiceStart) ++static_cast<ServiceRecord*>(context)->starts;
}

int parent_main(ProgramContext& ctx) {
  Machine& m = ctx.machine;
  ServiceRecord service;
  dos::set_vector(m, kPlayerServiceVector, m.install_handler(player_service, &service));
  m.write32(kMarkerAddress, kResidencyMarker);

  auto seg = static_cast<uint16_t>(ctx.start.psp + 0x10);
  std::memcpy(m.span(seg, kNameOffset, sizeof kReaderName), kReaderName, sizeof kReaderName);
  const uint8_t tail[2] = {0, '\r'};
  std::memcpy(m.span(seg, kTailOffset, sizeof tail), tail, sizeof tail);
  uint32_t block = Machine::linear(seg, kBlockOffset);
  m.write16(block, 0);
  m.write32(block + 2, FarPtr{kTailOffset, seg}.packed());
  m.write32(block + 6, FarPtr{kPspFcb1, ctx.start.psp}.packed());
  m.write32(block + 10, FarPtr{kPspFcb2, ctx.start.psp}.packed());
  dos::resize(m, ctx.start.psp, kImageParagraphs);
  bool ran = dos::execute(m, seg, kNameOffset, seg, kBlockOffset);

  Regs r;
  r.set_ah(kDosGetReturnCode);
  m.int86(kDosVector, r);
  const VgaRegisters& vga = vga_registers(m);
  std::fprintf(stderr, "reader %s, exit %d, mode %02Xh, starts %d\n", ran ? "ran" : "not run",
               r.al(), vga.mode, service.starts);
  return ran ? r.al() : 1;
}

}  // namespace
}  // namespace zembrot

int main(int argc, char** argv) {
  zembrot::ProgramInfo info{zembrot::kImageParagraphs, {zembrot::install_video_input}};
  return zembrot::run_program(argc, argv, info, zembrot::parent_main,
                              {zembrot::programs::reader_program()});
}
