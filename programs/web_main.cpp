// The page's program: the launcher on a machine of its own, with the browser's screen, input
// and sound, holding the reader's code too so that DOS runs zembrot7.dat nested; it tells the
// page the launcher's exit code when it ends.
#include "platform/host/web/web_host.h"
#include "programs/programs.h"

int main(int argc, char** argv) {
  const zembrot::ProgramEntry& launcher = zembrot::programs::launcher_program();
  int code = zembrot::run_program(argc, argv, *launcher.info, launcher.main,
                                  zembrot::programs::program_registry());
  zembrot::web_run_finished(code);
  return code;
}
