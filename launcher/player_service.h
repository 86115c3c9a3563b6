// The player service on vector 0xFF, through which the reader starts the music and reads or sets
// a few player variables, and the residency marker in the slot of vector 0xFE: the launcher's
// operations that install and remove them.
#pragma once

#include <cstdint>

#include "launcher/player/player_state.h"
#include "platform/machine/machine.h"

namespace zembrot::launcher {

struct PlayerService {
  PlayerState* player = nullptr;
  FarPtr handler;                // where the service lives in the launcher's code
  FarPtr saved_previous_vector;  // vector 0xFF as found at installation
  bool installed = false;
};

struct ResidencyMarker {
  uint32_t saved_marker_slot = 0;  // the four bytes at 0x3F8 before the marker
};

// The service handler (context: the PlayerService). Runs with the machine lock held, so each
// call is atomic with respect to the timer interrupt routine.
void player_service_handler(Machine& m, Regs& regs, void* context);

// Gives the service its far address in the program's code; once, at program start (installing a
// handler takes memory, calling it does not).
void prepare_player_service(Machine& m, PlayerService& service, PlayerState& player);
// DOS 35h saves vector 0xFF, then DOS 25h points it at the service.
void install_player_service(Machine& m, PlayerService& service);
// DOS 25h puts the saved vector back; nothing when the service is not installed.
void remove_player_service(Machine& m, PlayerService& service);

void set_residency_marker(Machine& m, ResidencyMarker& marker);
void restore_residency_marker(Machine& m, const ResidencyMarker& marker);

}  // namespace zembrot::launcher
