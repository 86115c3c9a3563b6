// The launcher's program entry.
//
// Test hook: with ZEMBROT_DUMP_VECTORS=PATH set, the program writes the far address in vector
// 0xFF and the four bytes at 0x3F8 to PATH once at its start and once at its exit (fatal or
// not), one line each, so that a test can see they were put back without any console output.
#include "launcher/program.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "launcher/launcher.h"
#include "launcher/marker.h"
#include "platform/machine/host_files.h"

namespace zembrot::launcher {
namespace {

void dump_vectors(Machine& m, const std::string& path, const char* when, bool fresh) {
  std::ofstream out(host::to_path(path), fresh ? std::ios::trunc : std::ios::app);
  FarPtr service = m.vector(kPlayerServiceVector);
  char line[64];
  std::snprintf(line, sizeof line, "%s ff=%04X:%04X 3f8=%02X %02X %02X %02X\n", when,
                service.segment, service.offset, m.read8(kMarkerAddress),
                m.read8(kMarkerAddress + 1), m.read8(kMarkerAddress + 2),
                m.read8(kMarkerAddress + 3));
  out << line;
}

}  // namespace

int launcher_entry(ProgramContext& ctx) {
  const std::string dump = host::environment("ZEMBROT_DUMP_VECTORS").value_or("");
  if (dump.empty()) return launcher_main(ctx);
  dump_vectors(ctx.machine, dump, "start", true);
  try {
    return launcher_main(ctx);
  } catch (const ProgramExit&) {
    dump_vectors(ctx.machine, dump, "exit", false);
    throw;
  }
}

}  // namespace zembrot::launcher
