// The reader as a program on the machine: the name its file gives and its entry, shared by its
// own executable and by a host process that runs it nested.
#pragma once

#include "platform/runner/program.h"

namespace zembrot::reader {

inline constexpr char kProgramName[] = "zembrot7";

// The reader's main routine as the program runner calls it.
int reader_entry(ProgramContext& context);

}  // namespace zembrot::reader
