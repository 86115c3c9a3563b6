// Places the GF1 stand-in on the machine at the profile's port (gus=, gusram=) with the audio
// output that ZEMBROT_AUDIO chooses (auto, none, wav:PATH): a host installer of the launcher.
// A host with an output of its own (the browser's) places the card with that sink instead.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/machine/audio_sink.h"
#include "platform/machine/machine.h"

namespace zembrot {

// A `wav:` recording that cannot be written ends the run: one line on standard error, the
// programs leave as after a closed window, and the launcher exits with this code.
constexpr int kRecordingFailedExitCode = 4;

bool install_sound_card(Machine& machine, std::string* error);

// The card at the profile's port, its frames going to `sink` (time is paced by the sink when it
// says so); returns the sink, which lives until the program's end. When the program ends, the
// card hands over its last frames and leaves the bus, then `after_last_frames` runs (a recording
// closes its file there). Nothing is placed, and null returned, when the profile has no card.
AudioSink* install_sound_card_with(Machine& machine, std::unique_ptr<AudioSink> sink,
                                   std::function<void()> after_last_frames = {});

}  // namespace zembrot
