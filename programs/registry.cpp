// SPDX-License-Identifier: MIT
// The table of programs: a host process that holds them all can run either nested.
#include "programs/programs.h"

namespace zembrot::programs {

const ProgramRegistry& program_registry() {
  static const ProgramRegistry table{launcher_program(), reader_program()};
  return table;
}

}  // namespace zembrot::programs
