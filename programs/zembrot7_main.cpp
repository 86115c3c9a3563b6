// The host process of zembrot7: runs the reader on the machine the launcher hands down (or on an
// empty one of its own when started from a shell), with the screen, keyboard and mouse services.
#include "platform/dos/program_file.h"
#include "programs/programs.h"
#include "reader/program.h"
#include "reader/reader.h"

ZEMBROT_PROGRAM_NOTE(zembrot::reader::kProgramName, zembrot::reader::image::kImageParagraphs);

int main(int argc, char** argv) {
  const zembrot::ProgramEntry& reader = zembrot::programs::reader_program();
  return zembrot::run_program(argc, argv, *reader.info, reader.main);
}
