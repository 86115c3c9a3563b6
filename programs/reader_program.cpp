// SPDX-License-Identifier: MIT
// The reader's line of the table: it asks for the screen and input (run nested, it finds its
// parent's already in place).
#include "programs/host_installers.h"
#include "programs/programs.h"
#include "reader/program.h"
#include "reader/reader.h"

namespace zembrot::programs {

const ProgramEntry& reader_program() {
  // The screen of its built-in assets: the host presses its buttons and finds its lines there.
  static const ProgramScreen screen = reader::host_screen(assets::reader_assets);
  static const ProgramInfo info{reader::image::kImageParagraphs, {kVideoInput}, &screen};
  static const ProgramEntry entry{reader::kProgramName, &info, reader::reader_entry};
  return entry;
}

}  // namespace zembrot::programs
