// The card initialisation (frequency table, GF1 reset and voice set-up), which the launcher
// runs once before the module load.
#pragma once

#include "launcher/player/player_state.h"
#include "platform/machine/machine.h"

namespace zembrot {

// Builds the frequency table first, then resets and sets up the GF1 at p.base_port.
void card_initialisation(Machine& m, PlayerState& p);

}  // namespace zembrot
