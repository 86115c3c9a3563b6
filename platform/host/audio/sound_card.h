// Places the GF1 stand-in on the machine at the profile's port (gus=, gusram=) with the audio
// output a host chooses: the desktop's from ZEMBROT_AUDIO (platform/host/native/
// sound_card_setting.h), the browser's Web Audio.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/machine/audio_sink.h"
#include "platform/machine/machine.h"

namespace zembrot {

// The card at the profile's port, its frames going to `sink` (time is paced by the sink when it
// says so); returns the sink, which lives until the program's end. When the program ends, the
// card hands over its last frames and leaves the bus, then `after_last_frames` runs (a recording
// closes its file there). Nothing is placed, and null returned, when the profile has no card.
AudioSink* install_sound_card_with(Machine& machine, std::unique_ptr<AudioSink> sink,
                                   std::function<void()> after_last_frames = {});

}  // namespace zembrot
