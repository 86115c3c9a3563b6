// The variables through which DOS function 4Bh hands the machine to a child process
// (ZEMBROT_MACHINE_FD, ZEMBROT_CHANNEL_FD, ZEMBROT_SLOT), checked before anything is mapped: a
// value set by hand, or pointing at the wrong thing, ends the start with a message instead of a
// crash (a short memory object would fault on the first access past its end).
#pragma once

#include <cstddef>
#include <string>

namespace zembrot {

struct Handoff {
  int memory_fd = -1;
  int channel_fd = -1;
  int slot = -1;
};

// `memory_bytes`: the size the machine's shared object must have; `max_slots`: the process
// table's size. False with a one-line message naming the variable.
bool check_handoff(const char* memory_fd, const char* channel_fd, const char* slot,
                   size_t memory_bytes, int max_slots, Handoff* out, std::string* error);

}  // namespace zembrot
