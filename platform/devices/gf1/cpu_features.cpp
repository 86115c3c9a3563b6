// SPDX-License-Identifier: MIT
// The C library's own findings where it keeps them for programs (glibc 2.33 on), else the
// processor asked directly, once each. Not the compiler's feature test: that links a start-up
// routine asking the processor dozens of questions in every process, and each question is a
// trap to the hypervisor on a virtual machine.
#include "platform/devices/gf1/cpu_features.h"

#include <cstdlib>  // which C library this is (__GLIBC__)

#if ZEMBROT_X86_VECTORS
// glibc's header declares its tests with C's _Bool, which only GCC takes in C++.
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define ZEMBROT_GLIBC_CPU_FEATURES 1
#else
#include <cpuid.h>
#define ZEMBROT_GLIBC_CPU_FEATURES 0
#endif
#endif

namespace zembrot::gf1 {

namespace {

#if ZEMBROT_X86_VECTORS && !ZEMBROT_GLIBC_CPU_FEATURES
// Leaf 7's EBX when leaf 1 says the system saves the vector state XCR0 names in `state`
// (leaf 1's OSXSAVE and AVX bits, and those state bits in XCR0); else 0.
unsigned extended_features(unsigned state) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
  if ((ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return 0;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & state) != state) return 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return 0;
  return ebx;
}
#endif

}  // namespace

bool cpu_has_avx2() {
#if ZEMBROT_X86_VECTORS && ZEMBROT_GLIBC_CPU_FEATURES
  // Active: the processor has it, the system saves its registers and nothing turned it off.
  return CPU_FEATURE_ACTIVE(AVX2);
#elif ZEMBROT_X86_VECTORS
  constexpr unsigned kSseAndAvxState = 0x06;
  constexpr unsigned kAvx2 = 1u << 5;
  static const bool has = (extended_features(kSseAndAvxState) & kAvx2) != 0;
  return has;
#else
  return false;
#endif
}

bool cpu_has_avx512() {
#if ZEMBROT_X86_VECTORS && ZEMBROT_GLIBC_CPU_FEATURES
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
         CPU_FEATURE_ACTIVE(AVX512DQ) && CPU_FEATURE_ACTIVE(AVX512VL);
#elif ZEMBROT_X86_VECTORS
  constexpr unsigned kSseAvxAndAvx512State = 0xE6;  // also the masks and both halves of ZMM
  constexpr unsigned kF = 1u << 16, kDq = 1u << 17, kBw = 1u << 30, kVl = 1u << 31;
  constexpr unsigned kAll = kF | kDq | kBw | kVl;
  static const bool has = (extended_features(kSseAvxAndAvx512State) & kAll) == kAll;
  return has;
#else
  return false;
#endif
}

}  // namespace zembrot::gf1
