// libFuzzer entry: the module loader and the player on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "launcher/player/fuzz/fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zembrot::fuzz::run_module_bytes(data, size);
  return 0;
}
