// The launcher's host process: boots the machine with the video, input and sound card of the
// host and runs the launcher's sequence on it.
//
// Test hook: with ZEMBROT_DUMP_VECTORS=PATH set, the program writes the far address in vector
// 0xFF and the four bytes at 0x3F8 to PATH once at its start and once at its exit (fatal or
// not), one line each, so that a test can see they were put back without any console output.
#include "launcher/host.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/marker.h"

#if defined(ZEMBROT_WITH_VIDEO) && __has_include("platform/host/native/video_host.h")
#include "platform/host/native/video_host.h"
#define ZEMBROT_HAS_VIDEO 1
#endif
#if defined(ZEMBROT_WITH_SOUND_CARD) && __has_include("platform/host/audio/sound_card.h")
#include "platform/host/audio/sound_card.h"
#define ZEMBROT_HAS_SOUND_CARD 1
#endif

namespace zembrot {
namespace {

void dump_vectors(Machine& m, const char* path, const char* when, bool fresh) {
  std::ofstream out(path, fresh ? std::ios::trunc : std::ios::app);
  FarPtr service = m.vector(kPlayerServiceVector);
  char line[64];
  std::snprintf(line, sizeof line, "%s ff=%04X:%04X 3f8=%02X %02X %02X %02X\n", when,
                service.segment, service.offset, m.read8(kMarkerAddress),
                m.read8(kMarkerAddress + 1), m.read8(kMarkerAddress + 2),
                m.read8(kMarkerAddress + 3));
  out << line;
}

int launcher_program(ProgramContext& ctx) {
  const char* dump = std::getenv("ZEMBROT_DUMP_VECTORS");
  if (!dump || !*dump) return launcher::launcher_main(ctx);
  dump_vectors(ctx.machine, dump, "start", true);
  try {
    return launcher::launcher_main(ctx);
  } catch (const ProgramExit&) {
    dump_vectors(ctx.machine, dump, "exit", false);
    throw;
  }
}

}  // namespace
}  // namespace zembrot

namespace zembrot::launcher {

int launcher_host_main(int argc, char** argv, const ProgramRegistry& programs) {
  std::vector<HostInstaller> installers;
#ifdef ZEMBROT_HAS_VIDEO
  installers.push_back(install_video_input);
#endif
#ifdef ZEMBROT_HAS_SOUND_CARD
  installers.push_back(install_sound_card);
#endif
  return run_program(argc, argv, ProgramInfo{kImageParagraphs, installers}, launcher_program,
                     programs);
}

}  // namespace zembrot::launcher
