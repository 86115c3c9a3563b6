// INT 21h calls with the registers of each function.
#include "platform/dos/dos_calls.h"

#include "platform/dos/dos_functions.h"

namespace zembrot::dos {
namespace {
// Takes the registers by value, so the caller's own copy keeps what it loaded; results and the
// carry flag exist only in the returned copy.
Regs call(Machine& m, Regs r) {
  m.int86(kDosVector, r);
  return r;
}
Regs with_ah(uint8_t ah) {
  Regs r;
  r.set_ah(ah);
  return r;
}
}  // namespace

void print_char(Machine& m, uint8_t c) {
  Regs r = with_ah(kDosPrintChar);
  r.set_dl(c);
  call(m, r);
}

void print_string(Machine& m, uint16_t segment, uint16_t offset) {
  Regs r = with_ah(kDosPrintString);
  r.ds = segment;
  r.set_dx(offset);
  call(m, r);
}

void set_vector(Machine& m, uint8_t n, FarPtr handler) {
  Regs r = with_ah(kDosSetVector);
  r.set_al(n);
  r.ds = handler.segment;
  r.set_dx(handler.offset);
  call(m, r);
}

// The answer comes back in ES:BX, although set_vector passes its pointer in DS:DX.
FarPtr get_vector(Machine& m, uint8_t n) {
  Regs r = with_ah(kDosGetVector);
  r.set_al(n);
  r = call(m, r);
  return {r.bx(), r.es};
}

// AX holds the handle only while carry is clear; with carry set it holds a DOS error code, which
// is dropped here.
std::optional<uint16_t> open(Machine& m, uint16_t segment, uint16_t offset, uint8_t mode) {
  Regs r = with_ah(kDosOpenFile);
  r.set_al(mode);
  r.ds = segment;
  r.set_dx(offset);
  r = call(m, r);
  if (r.carry()) return std::nullopt;
  return r.ax();
}

bool close(Machine& m, uint16_t handle) {
  Regs r = with_ah(kDosCloseFile);
  r.set_bx(handle);
  return !call(m, r).carry();
}

// Fewer bytes than `count`, even 0 at the end of the file, is still a success.
std::optional<uint16_t> read(Machine& m, uint16_t handle, uint16_t segment, uint16_t offset,
                             uint16_t count) {
  Regs r = with_ah(kDosReadFile);
  r.set_bx(handle);
  r.set_cx(count);
  r.ds = segment;
  r.set_dx(offset);
  r = call(m, r);
  if (r.carry()) return std::nullopt;
  return r.ax();
}

std::optional<uint32_t> seek(Machine& m, uint16_t handle, uint8_t method, int32_t offset) {
  Regs r = with_ah(kDosSeekFile);
  r.set_al(method);
  r.set_bx(handle);
  // Unsigned, so a negative offset splits cleanly into CX:DX: -3 becomes 0xFFFFFFFD, giving CX =
  // 0xFFFF and DX = 0xFFFD.
  auto u = static_cast<uint32_t>(offset);
  r.set_cx(static_cast<uint16_t>(u >> 16));
  r.set_dx(static_cast<uint16_t>(u));
  r = call(m, r);
  if (r.carry()) return std::nullopt;
  // The new position is in DX:AX; DX is widened before the shift, since a promoted signed int
  // could overflow. DX = 1, AX = 2 gives 65538.
  return uint32_t{r.dx()} << 16 | r.ax();
}

// On failure DOS leaves the largest free size in BX, which is lost here; a caller that needs it
// must issue the interrupt itself.
std::optional<uint16_t> allocate(Machine& m, uint16_t paragraphs) {
  Regs r = with_ah(kDosAllocate);
  r.set_bx(paragraphs);
  r = call(m, r);
  if (r.carry()) return std::nullopt;
  return r.ax();
}

bool free(Machine& m, uint16_t segment) {
  Regs r = with_ah(kDosFree);
  r.es = segment;
  return !call(m, r).carry();
}

bool resize(Machine& m, uint16_t segment, uint16_t paragraphs) {
  Regs r = with_ah(kDosResize);
  r.es = segment;
  r.set_bx(paragraphs);
  return !call(m, r).carry();
}

// Carry tells only whether the program ran; its exit code is fetched separately, with function
// 4Dh.
bool execute(Machine& m, uint16_t name_segment, uint16_t name_offset, uint16_t block_segment,
             uint16_t block_offset) {
  Regs r = with_ah(kDosExecute);
  r.set_al(kDosExecuteLoadAndRun);
  r.ds = name_segment;
  r.set_dx(name_offset);
  r.es = block_segment;
  r.set_bx(block_offset);
  return !call(m, r).carry();
}

// The throw keeps the [[noreturn]] promise should the interrupt come back.
void exit(Machine& m, uint8_t code) {
  Regs r = with_ah(kDosExit);
  r.set_al(code);
  call(m, r);
  throw ProgramExit{code};  // DOS does not come back from 4Ch
}

uint16_t get_psp(Machine& m) {
  Regs r = with_ah(kDosGetPsp);
  return call(m, r).bx();
}

}  // namespace zembrot::dos
