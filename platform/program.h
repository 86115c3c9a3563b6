// How a program starts on the small PC: the host process boots a fresh machine (the first
// program, as DOS loads it at the profile's load segment) or takes the machine its parent handed
// down through DOS function 4Bh, installs the services and host devices it asks for, runs the
// program's main routine and returns its DOS exit code as the process's exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace zembrot {

class Dos;

// What DOS hands a program at entry.
struct ProgramStart {
  uint16_t psp;  // program segment prefix
  uint16_t ss;   // stack segment and pointer at entry: a 256-byte stack at the top of the image
  uint16_t sp;
};

// Installs something of the host or a device on the machine before the program runs (window
// and input, the sound card). Returns false with a one-line message to stop the start.
using HostInstaller = bool (*)(Machine& machine, std::string* error);

struct ProgramInfo {
  // Size of the program's image (code, data and stack) in paragraphs, as its EXE header would
  // say: DOS refuses to run it in a smaller block.
  uint16_t image_paragraphs;
  // When started without a machine: false means boot an empty machine all the same (the program
  // then finds whatever an empty machine holds).
  std::vector<HostInstaller> installers;
};

// Everything a program reaches DOS through, for the program's own use.
struct ProgramContext {
  Machine& machine;
  Dos& dos;
  ProgramStart start;
};

using ProgramMain = int (*)(ProgramContext& context);

// The host process's main(): boots or attaches, runs `main`, returns the exit code. A bad
// ZEMBROT_MACHINE or host setting prints one line on standard error and returns 2.
int run_program(int argc, char** argv, const ProgramInfo& info, ProgramMain main);

// For tests and tools that run a program's code in this process on a machine of their own.
struct HostedMachine {
  std::unique_ptr<Machine> machine;
  std::unique_ptr<Dos> dos;
  ProgramStart start{};
};
// Boots a machine with DOS and the first program's prefix, without host devices or real time.
HostedMachine boot_hosted(const Profile& profile, uint16_t image_paragraphs = 0x1000,
                          const std::string& program_path = "TEST.EXE");

}  // namespace zembrot
