// SPDX-License-Identifier: MIT
// The launcher's line of the table: it asks for the screen and input and for the sound card.
#include "launcher/launcher.h"
#include "launcher/program.h"
#include "programs/host_installers.h"
#include "programs/programs.h"

namespace zembrot::programs {

const ProgramEntry& launcher_program() {
  static const ProgramInfo info{launcher::kImageParagraphs, {kVideoInput, kSoundCard}};
  static const ProgramEntry entry{"launcher", &info, launcher::launcher_entry};
  return entry;
}

}  // namespace zembrot::programs
