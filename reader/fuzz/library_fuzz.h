// One run of the reader's library and page routines over an arbitrary library file, for the
// fuzz target and its replay test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zembrot::reader::fuzz {

// Opens `data` as the reader's library, reads the article tables, loads the first texts and
// renders their first pages, and reads GRAPHICS.Z07; fatal stops end the run as they would
// end the reader.
void run_library(const uint8_t* data, size_t size);

}  // namespace zembrot::reader::fuzz
