// SPDX-License-Identifier: MIT
// The programs this build contains, one line each: the name its file gives, its image size, the
// host installers it asks for and its entry. The executables' main()s take their program from
// here, and a host process that runs children nested hands DOS the whole table.
#pragma once

#include "platform/runner/program.h"

namespace zembrot::programs {

const ProgramEntry& launcher_program();
const ProgramEntry& reader_program();

// Every program above, for DOS to run nested.
const ProgramRegistry& program_registry();

}  // namespace zembrot::programs
