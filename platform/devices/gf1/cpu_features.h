// SPDX-License-Identifier: MIT
// The vector instructions this processor runs beyond the build's own (SSE2 on x86-64), for the
// chip's mixing and the line output's coupling to take their fastest ways where they can.
#pragma once

// The AVX2 and AVX-512 ways are built for any x86-64 processor with GCC or Clang and run where
// the processor has them.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define ZEMBROT_X86_VECTORS 1
#else
#define ZEMBROT_X86_VECTORS 0
#endif

namespace zembrot::gf1 {

// AVX2, with the system saving the 256-bit registers.
bool cpu_has_avx2();
// AVX-512's foundation with its byte and word, doubleword and quadword, and shorter-vector
// instructions (F, BW, DQ, VL), with the system saving the 512-bit registers and masks.
bool cpu_has_avx512();

}  // namespace zembrot::gf1
