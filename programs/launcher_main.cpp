// The launcher program, holding every program of the table so that it can run zembrot7.dat
// nested (ZEMBROT_MACHINE=children=nested) as well as a process of its own.
#include <getopt.h>

#include <cstdio>

#include "launcher/launcher.h"
#include "platform/dos/program_file.h"
#include "programs/programs.h"
#include "zembrot_version.h"

ZEMBROT_PROGRAM_NOTE("launcher", zembrot::launcher::kImageParagraphs);

namespace {

// The host's side of the command line: the DOS program takes no arguments, so --help and
// --version answer without starting the machine and anything else is left alone, as DOS would.
constexpr const char* kHelp =
    "Usage: launcher [--help | --version]\n"
    "Starts issue 7 of the magazine: checks the machine, sets up the GF1 card, plays zemb.mod and\n"
    "runs the reader zembrot7.dat from the DOS current directory. The DOS side reads only\n"
    "ULTRASND.\n"
    "\n"
    "Host settings (environment variables):\n"
    "  ZEMBROT_MACHINE=key=value,...  cpu=386|286|v86, mouse=on|off, vga=on|off,\n"
    "                                 loadseg=0xNNNN, memtop=0xNNNN, gus=0x2X0|none,\n"
    "                                 gusram=256|512|768|1024, children=process|nested\n"
    "  ZEMBROT_AUDIO=auto|none|wav:PATH   sound device, silence, or a WAV recording\n"
    "  ZEMBROT_VIDEO=window|headless      (window)\n"
    "  ZEMBROT_INPUT=PATH                 an input script (a text file of at most 1 MiB)\n"
    "  ZEMBROT_SCALE=1..16                the window's first size\n"
    "  ZEMBROT_FULLSCREEN=0|1             start in full screen\n"
    "  ZEMBROT_VOLUME=0..100              the music's volume on the sound device (100)\n"
    "  ZEMBROT_KEYS=pages|original        page keys turn pages (pages), or go to the program\n"
    "  ZEMBROT_DOS_DIR=PATH               the DOS current directory (the current folder;\n"
    "                                     the zembrot command sets the data folder)\n"
    "Scale, full screen and volume changed in the window are kept in\n"
    "$XDG_CONFIG_HOME/zembrot/zembrot.conf (~/.config/zembrot/zembrot.conf); the environment\n"
    "overrides the file.\n"
    "\n"
    "In the window: Left/PgUp and Right/PgDn turn pages, Up and Down step between articles\n"
    "(on the contents, between its lines), Enter and Space click where the pointer is, Home\n"
    "shows the contents, the mouse wheel turns pages; F11 or Alt+Enter full screen, F12 a\n"
    "screenshot, - and + (also = and the keypad's) the volume, M mute. Any other key quits, as\n"
    "in the original. On a touch screen: tap a button or a line, swipe to turn pages, a long\n"
    "press or two fingers for the contents.\n"
    "\n"
    "Exit codes: 0 normal end, 255 the launcher's own stop (no VGA or display, no mouse, ...),\n"
    "2 a bad host setting, 3 an input script ended with the program still running, 4 a\n"
    "recording could not be written, 128+N ended by signal N after the 0.9 s it had to leave.\n";

// True when the command line asked the host something; `code` is then the exit code.
bool host_options(int argc, char** argv, int* code) {
  static const option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  opterr = 0;  // other arguments are the DOS program's, which ignores them
  int c;
  while ((c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    if (c == 'h') {
      std::fputs(kHelp, stdout);
      *code = 0;
      return true;
    }
    if (c == 'V') {
      std::printf("launcher (zembrot) %s\n", zembrot::kVersion);
      *code = 0;
      return true;
    }
  }
  optind = 1;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; host_options(argc, argv, &code)) return code;
  const zembrot::ProgramEntry& launcher = zembrot::programs::launcher_program();
  return zembrot::run_program(argc, argv, *launcher.info, launcher.main,
                              zembrot::programs::program_registry());
}
