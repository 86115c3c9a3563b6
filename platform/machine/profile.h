// The machine's hardware, chosen like an emulator's configuration through ZEMBROT_MACHINE:
// a comma-separated list of key=value (cpu, mouse, vga, loadseg, memtop, gus, gusram), and how
// DOS runs a child program on this host (children).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zembrot {

enum class CpuKind { k386, k286, kV86 };

// How DOS function 4Bh runs a child program: as a host process of its own that shares the
// machine's memory, or nested inside the running host process, as DOS itself did.
enum class ChildMode { kProcess, kNested };

#if ZEMBROT_HAVE_PROCESSES
inline constexpr ChildMode kDefaultChildMode = ChildMode::kProcess;
#else
inline constexpr ChildMode kDefaultChildMode = ChildMode::kNested;  // the only way without them
#endif

struct Profile {
  CpuKind cpu = CpuKind::k386;               // an 80386 in real mode
  bool mouse = true;                         // a mouse driver answers INT 33h
  bool vga = true;                           // the video BIOS answers as a VGA does
  uint16_t load_segment = 0x0B00;            // where DOS loads the first program
  uint16_t memory_top = 0xA000;              // the paragraph where conventional memory ends
  std::optional<uint16_t> gus_port = 0x220;  // none: no card on the bus
  uint32_t gus_memory_kib = 1024;
  ChildMode children = kDefaultChildMode;
};

// Parses a ZEMBROT_MACHINE value. On error returns nothing and sets `error` to a one-line
// message that names the key or value.
std::optional<Profile> parse_profile(std::string_view text, std::string* error);

// The profile of this process's environment (defaults when ZEMBROT_MACHINE is unset).
std::optional<Profile> profile_from_environment(std::string* error);

}  // namespace zembrot
