// The host process of zembrot7: runs the reader on the machine the launcher hands down (or on an
// empty one of its own when started from a shell), with the screen, keyboard and mouse services.
#include "platform/program.h"
#include "reader/reader.h"
#ifdef ZEMBROT_HAVE_VIDEO
#include "platform/host/video/video_host.h"
#endif

namespace {

int reader_entry(zembrot::ProgramContext& context) {
  return zembrot::reader::reader_main(context.machine, context.start.psp,
                                      zembrot::assets::reader_assets);
}

}  // namespace

int main(int argc, char** argv) {
  zembrot::ProgramInfo info{zembrot::reader::image::kImageParagraphs, {}};
#ifdef ZEMBROT_HAVE_VIDEO
  info.installers.push_back(zembrot::install_video_input);
#endif
  return zembrot::run_program(argc, argv, info, reader_entry);
}
