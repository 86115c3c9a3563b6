// The page's program: the launcher on a machine of its own, with the browser's screen, input
// and sound, holding the reader's code too so that DOS runs zembrot7.dat nested; it tells the
// page the launcher's exit code when it ends.
#include "launcher/launcher.h"
#include "platform/host/web/web_host.h"
#include "platform/runner/program.h"
#include "reader/program.h"

namespace {

int launcher_entry(zembrot::ProgramContext& context) {
  return zembrot::launcher::launcher_main(context);
}

}  // namespace

int main(int argc, char** argv) {
  zembrot::ProgramInfo info{zembrot::launcher::kImageParagraphs,
                            {zembrot::install_web_video_input, zembrot::install_web_sound_card}};
  zembrot::ProgramRegistry programs{zembrot::reader::reader_program()};
  int code = zembrot::run_program(argc, argv, info, launcher_entry, programs);
  zembrot::web_run_finished(code);
  return code;
}
