// The card initialisation (frequency table, GF1 reset and voice set-up) and the song position
// reset, which the launcher runs once each before the module load.
#pragma once

#include "launcher/player/player_state.h"
#include "platform/machine.h"

namespace zembrot {

// Builds the frequency table first, then resets and sets up the GF1 at p.base_port.
void card_initialisation(Machine& m, PlayerState& p);
// Row counter 64, order position 0, speed 6, tick countdown 1.
void song_position_reset(PlayerState& p);

}  // namespace zembrot
