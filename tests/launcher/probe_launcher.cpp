// The launcher with the stand-in reader linked in, so that the end-to-end tests can run it as a
// nested child (children=nested) the way the real launcher runs the reader.
#include "launcher/launcher.h"
#include "platform/dos/program_file.h"
#include "programs/programs.h"
#include "tests/launcher/service_probe.h"

ZEMBROT_PROGRAM_NOTE("launcher", zembrot::launcher::kImageParagraphs);

int main(int argc, char** argv) {
  const zembrot::ProgramEntry& launcher = zembrot::programs::launcher_program();
  return zembrot::run_program(argc, argv, *launcher.info, launcher.main,
                              {zembrot::service_probe_program()});
}
