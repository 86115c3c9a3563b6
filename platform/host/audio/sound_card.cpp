// The sound card of the machine that the launcher boots: the GF1 stand-in on the port bus.
#include "platform/host/audio/sound_card.h"

#include <functional>
#include <memory>

#include "platform/devices/gf1/gf1.h"
#include "platform/devices/gf1/gf1_card.h"

namespace zembrot {
namespace {

struct SoundCard {
  std::unique_ptr<AudioSink> sink;
  std::unique_ptr<Gf1> chip;
  std::unique_ptr<Gf1Card> card;
};

}  // namespace

AudioSink* install_sound_card_with(Machine& machine, std::unique_ptr<AudioSink> sink,
                                   std::function<void()> after_last_frames) {
  const Profile& profile = machine.profile();
  if (!profile.gus_port) return nullptr;
  auto sound = std::make_shared<SoundCard>();
  sound->sink = std::move(sink);
  sound->chip = std::make_unique<Gf1>(profile.gus_memory_kib * 1024u);
  sound->card = std::make_unique<Gf1Card>(*sound->chip, machine.clock(), sound->sink.get(),
                                          *profile.gus_port);
  sound->card->attach_to(machine);
  if (sound->sink->paces_time()) {
    AudioSink* s = sound->sink.get();
    machine.set_time_pacer([s] { return s->seconds_queued(); });
  }
  // The card goes when the program ends, after the real-time driver has stopped, with the
  // frames owed up to then handed over.
  machine.add_shutdown_hook([&machine, sound, after = std::move(after_last_frames)] {
    std::lock_guard g(machine.lock());
    sound->card->sync();
    machine.ports().detach(sound->card.get());
    if (after) after();
  });
  return sound->sink.get();
}

}  // namespace zembrot
