// The two host ways of running a child program once DOS function 4Bh has applied its rules
// (the file, the environment, the memory blocks and the prefix): as a host process of its own
// that maps the machine's memory, or nested in this host process on the same machine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dos/program_file.h"
#include "platform/machine/machine.h"

namespace zembrot {

// The child as DOS has laid it out.
struct ChildLaunch {
  std::string dos_name;   // as the parent named it
  std::string host_path;  // the file on the host
  ProgramFileInfo file;
  uint16_t psp;  // its prefix, at the start of its memory block
  int slot;      // its entry in the process table
};

struct ChildOutcome {
  uint16_t refused = 0;  // 0: it ran; else the DOS error that 4Bh reports
  int exit_code = 0;     // what 4Dh reports afterwards
  // Why it was refused, as the end of the host's line ("it ..."); empty: the DOS error says it.
  std::string why = {};
};

class ChildRunner {
 public:
  virtual ~ChildRunner() = default;
  // Whether this host can run the program in the file at all; DOS says "bad format" otherwise.
  virtual bool can_run(const ProgramFileInfo& file) const = 0;
  // Why not, when can_run() is false, as the end of the host's line about it ("it ...").
  virtual std::string why_not(const ProgramFileInfo& file) const {
    (void)file;
    return "it is not a program this host can run";
  }
  // Runs the child until it exits. The caller holds the machine lock; the runner lets go of
  // it while the child runs, so that the parent's timer goes on.
  virtual ChildOutcome run(Machine& machine, const ChildLaunch& launch) = 0;
};

// Makes the host's way of running children on `machine`, when DOS first runs one there. The
// host hands it to DOS (platform/runner/child_runners.h); a DOS without one runs no child.
using ChildRunnerMaker = std::function<std::unique_ptr<ChildRunner>(const Machine& machine)>;

}  // namespace zembrot
