// The launcher with the stand-in reader linked in, so that the end-to-end tests can run it as a
// nested child (children=nested) the way the real launcher runs the reader.
#include "launcher/host.h"
#include "launcher/launcher.h"
#include "platform/dos/program_file.h"
#include "tests/launcher/service_probe.h"

ZEMBROT_PROGRAM_NOTE("launcher", zembrot::launcher::kImageParagraphs);

int main(int argc, char** argv) {
  return zembrot::launcher::launcher_host_main(argc, argv, {zembrot::service_probe_program()});
}
