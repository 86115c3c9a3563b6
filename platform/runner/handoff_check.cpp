// Checking the machine handed down by a parent process.
#include "platform/runner/handoff_check.h"

#include <sys/stat.h>

#include "platform/machine/printable.h"

namespace zembrot {
namespace {

constexpr const char* kOnlyFromDos =
    " (this variable is set by DOS function 4Bh for the program it starts; unset it)";

// Takes plain decimal digits only, so null, empty text, a sign, a space or "12a" all fail. `high`
// itself still passes, and `out` is written only on success.
bool whole_number(const char* text, int high, int* out) {
  if (!text || !*text) return false;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    // An eleventh digit is refused before it is added, so `v` stops at 9999999999, within a 64-bit
    // long; the range test comes after the loop.
    if (*p < '0' || *p > '9' || p - text > 9) return false;
    v = v * 10 + (*p - '0');
  }
  if (v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

// Stops at the first bad variable, so on failure `out` may already hold the values that passed
// before it. Each descriptor is parsed before fstat asks the host what it refers to.
bool check_handoff(const char* memory_fd, const char* channel_fd, const char* slot,
                   size_t memory_bytes, int max_slots, Handoff* out, std::string* error) {
  auto refuse = [&](const char* name, const char* value, const std::string& why) {
    *error = std::string(name) + ": '" + printable(value ? value : "") + "' " + why + kOnlyFromDos;
    return false;
  };
  constexpr int kMaxFd = 1 << 20;
  struct stat st {};
  if (!whole_number(memory_fd, kMaxFd, &out->memory_fd))
    return refuse("ZEMBROT_MACHINE_FD", memory_fd, "is not a file descriptor");
  // A memfd shows up in fstat as a regular file; a pipe, terminal or socket fails here.
  if (fstat(out->memory_fd, &st) != 0 || !S_ISREG(st.st_mode))
    return refuse("ZEMBROT_MACHINE_FD", memory_fd, "is no open memory object");
  // A larger object passes: only the first `memory_bytes` have to exist.
  if (static_cast<size_t>(st.st_size) < memory_bytes)
    return refuse("ZEMBROT_MACHINE_FD", memory_fd,
                  "holds " + std::to_string(st.st_size) + " bytes, not a machine's " +
                      std::to_string(memory_bytes));
  if (!whole_number(channel_fd, kMaxFd, &out->channel_fd))
    return refuse("ZEMBROT_CHANNEL_FD", channel_fd, "is not a file descriptor");
  if (fstat(out->channel_fd, &st) != 0 || !S_ISSOCK(st.st_mode))
    return refuse("ZEMBROT_CHANNEL_FD", channel_fd, "is no open socket");
  if (!whole_number(slot, max_slots - 1, &out->slot))
    return refuse("ZEMBROT_SLOT", slot,
                  "is not a process slot, 0 to " + std::to_string(max_slots - 1));
  return true;
}

}  // namespace zembrot
