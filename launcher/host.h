// The launcher as a host process: the host's video, input and sound card installed on the
// machine it boots, the launcher's sequence run on it, and the programs it can run nested.
#pragma once

#include "platform/runner/program.h"

namespace zembrot::launcher {

// main() of an executable that holds the launcher and `programs`.
int launcher_host_main(int argc, char** argv, const ProgramRegistry& programs);

}  // namespace zembrot::launcher
