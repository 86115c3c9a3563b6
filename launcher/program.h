// The launcher as a program on the machine: its entry, which runs the launcher's sequence (and,
// for the end-to-end tests, notes the vectors it must put back).
#pragma once

#include "platform/runner/program.h"

namespace zembrot::launcher {

// The launcher's main routine as the program runner calls it.
int launcher_entry(ProgramContext& context);

}  // namespace zembrot::launcher
