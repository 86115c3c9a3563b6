// SPDX-License-Identifier: MIT
// libFuzzer entry of the whole-magazine target: a broken invariant is a crash, named first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/magazine_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zembrot::fuzz::MagazineOutcome outcome = zembrot::fuzz::run_magazine(data, size);
  if (!outcome.broken.empty()) {
    for (const std::string& what : outcome.broken) std::fprintf(stderr, "broken: %s\n", what.c_str());
    std::abort();
  }
  return 0;
}
