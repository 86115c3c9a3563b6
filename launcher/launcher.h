// The launcher's main sequence: the machine checks, the player service, the card configuration
// and set-up, the module load, the residency marker, the reader run as a child program and the
// clean-up afterwards, with its console texts and exit codes.
#pragma once

#include <cstdint>

#include "launcher/card/card_config.h"
#include "launcher/player/player_state.h"
#include "launcher/player_service.h"
#include "platform/runner/program.h"

namespace zembrot::launcher {

// The launcher's image: 0x06DF paragraphs from its program segment prefix, stack at the top.
constexpr uint16_t kImageParagraphs = 0x06DF;
// The first paragraph above the stack must lie below this one.
constexpr uint32_t kLowMemoryLimit = 0x1793;

constexpr uint8_t kExitNormal = 0;
constexpr uint8_t kExitFatal = 255;

struct LauncherState {
  uint16_t program_segment_prefix = 0;
  uint16_t data_segment = 0;  // the image's data: the prefix + 0x10
  uint16_t name_to_execute = 0;
  uint16_t saved_stack_segment = 0;
  uint16_t saved_stack_offset = 0;
  card::CardConfiguration card;
  PlayerService service;
  ResidencyMarker marker;
  PlayerState player;
};

// The whole sequence; ends with DOS function 4Ch (exit code 0, or 255 after a fatal stop).
[[noreturn]] void run_launcher(ProgramContext& ctx, LauncherState& s);

// The program's main routine for run_program.
int launcher_main(ProgramContext& ctx);

}  // namespace zembrot::launcher
