// libFuzzer entry of the reader's library fuzz target.
#include <cstddef>
#include <cstdint>

#include "reader/fuzz/library_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zembrot::reader::fuzz::run_library(data, size);
  return 0;
}
