// The programs' side of DOS: each call loads the registers as a DOS program would and issues
// INT 21h, so the services are reached exactly as the original reached them.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine/machine.h"

namespace zembrot::dos {

// 02h, 09h: console output. The text at segment:offset ends with '$'.
void print_char(Machine& m, uint8_t c);
void print_string(Machine& m, uint16_t segment, uint16_t offset);
// 25h, 35h
void set_vector(Machine& m, uint8_t n, FarPtr handler);
FarPtr get_vector(Machine& m, uint8_t n);
// 3Dh, 3Eh, 3Fh, 42h. The name is NUL-terminated at segment:offset.
std::optional<uint16_t> open(Machine& m, uint16_t segment, uint16_t offset, uint8_t mode);
bool close(Machine& m, uint16_t handle);
// Bytes read, or nothing when DOS reports a failure.
std::optional<uint16_t> read(Machine& m, uint16_t handle, uint16_t segment, uint16_t offset,
                             uint16_t count);
std::optional<uint32_t> seek(Machine& m, uint16_t handle, uint8_t method, int32_t offset);
// 48h, 49h, 4Ah
std::optional<uint16_t> allocate(Machine& m, uint16_t paragraphs);
bool free(Machine& m, uint16_t segment);
bool resize(Machine& m, uint16_t segment, uint16_t paragraphs);
// 4Bh subfunction 00h: the name and the parameter block in memory; true when DOS ran it.
bool execute(Machine& m, uint16_t name_segment, uint16_t name_offset, uint16_t block_segment,
             uint16_t block_offset);
// 4Ch: does not return.
[[noreturn]] void exit(Machine& m, uint8_t code);
// 62h
uint16_t get_psp(Machine& m);

}  // namespace zembrot::dos
