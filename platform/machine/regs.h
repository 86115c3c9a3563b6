// The register set that travels with a software interrupt: what a DOS program would hold in the
// processor's registers at an INT instruction, and what the handler leaves there for the caller.
#pragma once

#include <cstdint>

namespace zembrot {

// Bits of the flags register that the services use.
enum Flag : uint16_t {
  kFlagCarry = 1u << 0,
  kFlagZero = 1u << 6,
  kFlagInterrupt = 1u << 9,
};

struct Regs {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
  uint16_t ds = 0, es = 0;
  uint16_t flags = kFlagInterrupt;

  uint16_t ax() const { return static_cast<uint16_t>(eax); }
  uint16_t bx() const { return static_cast<uint16_t>(ebx); }
  uint16_t cx() const { return static_cast<uint16_t>(ecx); }
  uint16_t dx() const { return static_cast<uint16_t>(edx); }
  uint16_t si() const { return static_cast<uint16_t>(esi); }
  uint16_t di() const { return static_cast<uint16_t>(edi); }
  uint16_t bp() const { return static_cast<uint16_t>(ebp); }
  uint8_t al() const { return static_cast<uint8_t>(eax); }
  uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(ebx); }
  uint8_t bh() const { return static_cast<uint8_t>(ebx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(ecx); }
  uint8_t ch() const { return static_cast<uint8_t>(ecx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(edx); }
  uint8_t dh() const { return static_cast<uint8_t>(edx >> 8); }

  void set_ax(uint16_t v) { eax = (eax & 0xFFFF0000u) | v; }
  void set_bx(uint16_t v) { ebx = (ebx & 0xFFFF0000u) | v; }
  void set_cx(uint16_t v) { ecx = (ecx & 0xFFFF0000u) | v; }
  void set_dx(uint16_t v) { edx = (edx & 0xFFFF0000u) | v; }
  void set_si(uint16_t v) { esi = (esi & 0xFFFF0000u) | v; }
  void set_di(uint16_t v) { edi = (edi & 0xFFFF0000u) | v; }
  void set_al(uint8_t v) { eax = (eax & 0xFFFFFF00u) | v; }
  void set_ah(uint8_t v) { eax = (eax & 0xFFFF00FFu) | (uint32_t{v} << 8); }
  void set_bl(uint8_t v) { ebx = (ebx & 0xFFFFFF00u) | v; }
  void set_bh(uint8_t v) { ebx = (ebx & 0xFFFF00FFu) | (uint32_t{v} << 8); }
  void set_cl(uint8_t v) { ecx = (ecx & 0xFFFFFF00u) | v; }
  void set_ch(uint8_t v) { ecx = (ecx & 0xFFFF00FFu) | (uint32_t{v} << 8); }
  void set_dl(uint8_t v) { edx = (edx & 0xFFFFFF00u) | v; }
  void set_dh(uint8_t v) { edx = (edx & 0xFFFF00FFu) | (uint32_t{v} << 8); }

  bool carry() const { return (flags & kFlagCarry) != 0; }
  void set_carry(bool on) {
    flags = static_cast<uint16_t>(on ? (flags | kFlagCarry) : (flags & ~kFlagCarry));
  }

  bool operator==(const Regs&) const = default;
};

// A real-mode far pointer, stored as in the vector table: offset word, then segment word.
struct FarPtr {
  uint16_t offset = 0;
  uint16_t segment = 0;

  uint32_t linear() const { return (uint32_t{segment} << 4) + offset; }
  uint32_t packed() const { return (uint32_t{segment} << 16) | offset; }
  static FarPtr from_packed(uint32_t v) {
    return {static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16)};
  }
  bool operator==(const FarPtr&) const = default;
};

}  // namespace zembrot
