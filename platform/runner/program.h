// How a program starts on the small PC: the host process boots a fresh machine (the first
// program, as DOS loads it at the profile's load segment) or takes the machine its parent handed
// down through DOS function 4Bh, installs the services and host devices it asks for, runs the
// program's main routine and returns its DOS exit code as the process's exit code. A host
// process that runs children nested holds their code too: a registry of programs by the names
// their files give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/child_runner.h"
#include "platform/machine/machine.h"

namespace zembrot {

class Dos;
struct ProgramInfo;
struct ProgramContext;
using ProgramMain = int (*)(ProgramContext& context);

// A program whose code this host process holds, so that it can run nested here.
struct ProgramEntry {
  const char* name;  // as the program file names it
  const ProgramInfo* info;
  ProgramMain main;
};
using ProgramRegistry = std::vector<ProgramEntry>;

// What DOS hands a program at entry.
struct ProgramStart {
  uint16_t psp;  // program segment prefix
  uint16_t ss;   // stack segment and pointer at entry: a 256-byte stack at the top of the image
  uint16_t sp;
};

struct ProgramInfo {
  // Size of the program's image (code, data and stack) in paragraphs, as its EXE header would
  // say: DOS refuses to run it in a smaller block.
  uint16_t image_paragraphs;
  // When started without a machine: false means boot an empty machine all the same (the program
  // then finds whatever an empty machine holds).
  std::vector<HostInstaller> installers;
  // What the program tells the host of its screen, or null (platform/machine/program_screen.h).
  const ProgramScreen* screen = nullptr;
};

// Everything a program reaches DOS through, for the program's own use.
struct ProgramContext {
  Machine& machine;
  Dos& dos;
  ProgramStart start;
  // The program's file on the host: the executable, or for a nested child the file DOS ran.
  std::string program_file = {};
};

// The entry point at the top of the image, with the stack DOS sets up.
ProgramStart program_start(uint16_t psp, uint16_t image_paragraphs);

// Runs each of `installers` that is not yet in place on the machine in this host process; a
// nested child so finds the window, input and card of its parent already there. False with a
// one-line message when one fails.
bool install_hosts(Machine& machine, const std::vector<HostInstaller>& installers,
                   std::string* error);

// The host process's main(): boots or attaches, runs `main`, returns the exit code. A bad
// ZEMBROT_MACHINE or host setting prints one line on standard error and returns 2. `programs`
// are those that this process can run as nested children.
int run_program(int argc, char** argv, const ProgramInfo& info, ProgramMain main,
                const ProgramRegistry& programs = {});

// A fresh machine owned by this process, in memory that child processes can map when the
// profile runs children as processes (and the build has them), else in local memory. Null when
// the memory cannot be had.
std::unique_ptr<Machine> boot_machine(const Profile& profile);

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
