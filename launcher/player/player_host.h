// A player on a machine of its own, for the tools, tests and benchmarks: a hosted machine with
// DOS, a GF1 stand-in on the port bus at 0x220, the card initialisation, the song position reset
// and a module loaded through the real loader from a host file.
#pragma once

#include <memory>
#include <string>

#include "launcher/player/player_state.h"
#include "platform/devices/gf1/gf1.h"
#include "platform/devices/gf1/gf1_card.h"
#include "platform/dos/dos.h"
#include "platform/runner/program.h"

namespace zembrot {

// How the card in the rig follows emulated time.
enum class CardTiming : uint8_t {
  kRendering,      // the GF1 card: every access renders the frames owed up to it
  kRegistersOnly,  // the chip's registers and memory on the bus, and no sound made at all
};

struct PlayerHost {
  static constexpr uint16_t kImageParagraphs = 0x1000;
  static constexpr uint16_t kNameOffset = 0x0000;    // in the image, at psp + 0x10
  static constexpr uint16_t kHeaderOffset = 0x0200;  // the loader's 1084-byte header buffer

  HostedMachine hosted;
  std::unique_ptr<Gf1> chip;
  std::unique_ptr<Gf1Card> card;               // with CardTiming::kRendering
  std::unique_ptr<PortDevice> registers_only;  // with CardTiming::kRegistersOnly
  PlayerState player;

  Machine& machine() { return *hosted.machine; }
  uint16_t image_segment() const { return static_cast<uint16_t>(hosted.start.psp + 0x10); }
};

// Boots the machine and sets up the card (its output to `sink`, which may be null) and the
// player, without loading anything. kRegistersOnly leaves the voices where the player put them
// (no sample position moves, no voice stops by itself): for drivers that only need the player's
// side, as the fuzz driver, at a fraction of the cost; `sink` is not used then.
std::unique_ptr<PlayerHost> make_player_host(AudioSink* sink,
                                             CardTiming timing = CardTiming::kRendering);

// Loads the module at host path `path`. False with a one-line message naming the file.
bool load_module_file(PlayerHost& host, const std::string& path, std::string* error);

// A warning for a file that has no module signature the loader knows (it is still played, as a
// 15-sample module, just as the loader takes it); empty when it has one or cannot be read.
std::string module_signature_warning(const std::string& path);

}  // namespace zembrot
