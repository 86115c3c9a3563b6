// Children as host processes of their own: the machine's memory in a shared-memory object that
// the child maps, a socket pair per child over which interrupt calls go to their owner, the
// child started with posix_spawn and the machine handed down through ZEMBROT_*_FD variables.
// Only builds with processes hold this; a host without them runs every child nested.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/machine.h"

namespace zembrot {

// Memory in a new shared-memory object; null when the host refuses one.
std::unique_ptr<MachineMemory> make_shared_memory();

// The machine that a parent process handed down through the environment, or null when this
// process was not started by DOS function 4Bh (with `error` set when the hand-down is broken).
std::unique_ptr<Machine> machine_from_parent(std::string* error);

}  // namespace zembrot
