// The player service's dispatch on the whole 16-bit code in AX, the hand-on of every other code
// to the vector that was there before, and the residency marker's store and restore.
#include "launcher/player_service.h"

#include "launcher/marker.h"
#include "launcher/player/player.h"
#include "platform/dos/dos_calls.h"

namespace zembrot::launcher {

void player_service_handler(Machine& m, Regs& regs, void* context) {
  PlayerService& service = *static_cast<PlayerService*>(context);
  PlayerState& p = *service.player;
  switch (regs.ax()) {
    case kServiceStartPlayback:
      // The start operation keeps every register of the caller as it was.
      start_playback(m, p);
      return;
    case kServiceReadPosition:
      // Both halves from one player state: no timer interrupt runs between the two loads.
      regs.eax = uint32_t{p.order_position} << 16 | p.row_counter;
      return;
    case kServiceReadMasterVolume:
      regs.set_ax(p.master_volume);
      return;
    case kServiceSetMasterVolume:
      // Stored as given: callers pass 0..64.
      p.master_volume = regs.bx();
      return;
    case kServiceReadSyncFlag:
      regs.set_al(p.sync_flag);
      p.sync_flag = 0;
      return;
    default: {
      // As PUSHF and CALL FAR through the saved vector: the registers come back as the previous
      // handler left them, the flags as the caller had them (the service's own IRET).
      const uint16_t caller_flags = regs.flags;
      m.call_handler(service.saved_previous_vector, kPlayerServiceVector, regs);
      regs.flags = caller_flags;
      return;
    }
  }
}

void prepare_player_service(Machine& m, PlayerService& service, PlayerState& player) {
  service.player = &player;
  service.handler = m.install_handler(player_service_handler, &service);
}

void install_player_service(Machine& m, PlayerService& service) {
  service.saved_previous_vector = dos::get_vector(m, kPlayerServiceVector);
  dos::set_vector(m, kPlayerServiceVector, service.handler);
  service.installed = true;
}

void remove_player_service(Machine& m, PlayerService& service) {
  if (!service.installed) return;
  dos::set_vector(m, kPlayerServiceVector, service.saved_previous_vector);
  service.installed = false;
}

void set_residency_marker(Machine& m, ResidencyMarker& marker) {
  // Plain stores into the vector table, no DOS call.
  marker.saved_marker_slot = m.read32(kMarkerAddress);
  m.write32(kMarkerAddress, kResidencyMarker);
}

void restore_residency_marker(Machine& m, const ResidencyMarker& marker) {
  m.write32(kMarkerAddress, marker.saved_marker_slot);
}

}  // namespace zembrot::launcher
