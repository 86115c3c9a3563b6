// The reader as a program on the machine: the name its file gives, its image size, the host
// installers it asks for and its entry, shared by its own executable and by a host process
// that runs it nested.
#pragma once

#include "platform/runner/program.h"

namespace zembrot::reader {

inline constexpr char kProgramName[] = "zembrot7";

const ProgramEntry& reader_program();

}  // namespace zembrot::reader
