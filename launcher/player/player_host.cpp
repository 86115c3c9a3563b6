// The hosted player rig shared by modtrace, modrender, the tests and the benchmarks.
#include "launcher/player/player_host.h"

#include <fcntl.h>

#include <cstring>

#include "launcher/card/card_init.h"
#include "launcher/player/player.h"
#include "platform/dos/dos_calls.h"
#include "platform/machine/host_files.h"
#include "platform/machine/printable.h"

namespace zembrot {

namespace {

// The chip on the bus with nothing in between: its ports at the card's, no time kept.
class RegistersOnlyCard : public PortDevice {
 public:
  RegistersOnlyCard(Gf1& chip, uint16_t base) : chip_(chip), base_(base) {}
  uint8_t in8(uint16_t port) override { return chip_.in8(offset(port)); }
  void out8(uint16_t port, uint8_t value) override { chip_.out8(offset(port), value); }
  uint16_t in16(uint16_t port) override { return chip_.in16(offset(port)); }
  void out16(uint16_t port, uint16_t value) override { chip_.out16(offset(port), value); }

 private:
  uint16_t offset(uint16_t port) const { return static_cast<uint16_t>(port - base_); }
  Gf1& chip_;
  uint16_t base_;
};

}  // namespace

std::unique_ptr<PlayerHost> make_player_host(AudioSink* sink, CardTiming timing) {
  auto host = std::make_unique<PlayerHost>();
  Profile profile;
  // The player runs no child program, so its machine's memory needs no sharing with other
  // processes: plain memory of this process, cheaper to map and to touch than a shared object.
  profile.children = ChildMode::kNested;
  host->hosted = boot_hosted(profile, PlayerHost::kImageParagraphs);
  Machine& m = host->machine();
  // DOS gave the program all of conventional memory; keep only its image, as the launcher does,
  // so that the loader can allocate its blocks.
  dos::resize(m, host->hosted.start.psp, PlayerHost::kImageParagraphs);
  host->chip = std::make_unique<Gf1>(profile.gus_memory_kib * 1024u);
  const uint16_t base = Gf1Card::kDefaultBase;
  if (timing == CardTiming::kRendering) {
    host->card = std::make_unique<Gf1Card>(*host->chip, m.clock(), sink, base);
    host->card->attach_to(m);
  } else {
    // The same two port ranges as the card's, and no time listener: nothing is rendered.
    host->registers_only = std::make_unique<RegistersOnlyCard>(*host->chip, base);
    PortDevice* device = host->registers_only.get();
    m.ports().attach(device, base, static_cast<uint16_t>(base + Gf1Card::kLowSpan - 1));
    m.ports().attach(device, static_cast<uint16_t>(base + Gf1Card::kHighFirst),
                     static_cast<uint16_t>(base + Gf1Card::kHighFirst + Gf1Card::kHighSpan - 1));
  }
  host->player.base_port = base;
  card_initialisation(m, host->player);
  song_position_reset(host->player);
  return host;
}

bool load_module_file(PlayerHost& host, const std::string& path, std::string* error) {
  Machine& m = host.machine();
  const uint16_t segment = host.image_segment();
  constexpr size_t kNameRoom = PlayerHost::kHeaderOffset - PlayerHost::kNameOffset;
  if (path.size() + 1 > kNameRoom) {
    *error = printable_path(path) + ": the name is longer than " + std::to_string(kNameRoom - 1) +
             " bytes";
    return false;
  }
  uint8_t* name = m.span(segment, PlayerHost::kNameOffset, static_cast<uint32_t>(kNameRoom));
  std::memset(name, 0, kNameRoom);
  std::memcpy(name, path.data(), path.size());
  if (module_load(m, host.player, FarPtr{PlayerHost::kNameOffset, segment},
                  FarPtr{PlayerHost::kHeaderOffset, segment})) {
    return true;
  }
  switch (host.player.loader_error_code) {
    case kLoaderOpenFailed:
      *error = printable_path(path) + ": cannot open the module file";
      break;
    case kLoaderReadFailed:
      *error = printable_path(path) + ": a read of the module file failed";
      break;
    case kLoaderNoMemory:
    default:
      *error = printable_path(path) + ": not enough memory for the module's patterns";
      break;
  }
  return false;
}

std::string module_signature_warning(const std::string& path) {
  // Read with the host's plain calls: a stream of the C++ library would set up its locales
  // at every start of the tools, for four bytes.
  const int fd = host::open_file(path, O_RDONLY);
  if (fd < 0) return "";  // the loader's own message says it
  uint8_t signature[4] = {};
  const bool read = host::read_at(fd, kModuleSignatureOffset, signature, sizeof signature);
  host::close_file(fd);
  if (read && module_signature_known(signature)) return "";
  return printable_path(path) + ": warning: no module signature known at byte " +
         std::to_string(kModuleSignatureOffset) +
         " (M.K., FLT4, 6CHN, 8CHN, OCTA); played as a 15-sample module";
}

}  // namespace zembrot
