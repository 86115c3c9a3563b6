// The stand-in reader's executable, copied as "zembrot7.dat" by the end-to-end tests.
#include "platform/dos/program_file.h"
#include "tests/launcher/service_probe.h"

ZEMBROT_PROGRAM_NOTE(zembrot::kServiceProbeName, zembrot::kServiceProbeImageParagraphs);

int main(int argc, char** argv) {
  const zembrot::ProgramEntry& probe = zembrot::service_probe_program();
  return zembrot::run_program(argc, argv, *probe.info, probe.main);
}
