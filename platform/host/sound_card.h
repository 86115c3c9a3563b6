// Places the GF1 stand-in on the machine at the profile's port (gus=, gusram=) with the audio
// output that ZEMBROT_AUDIO chooses (auto, none, wav:PATH): a host installer of the launcher.
#pragma once

#include <string>

#include "platform/machine.h"

namespace zembrot {

bool install_sound_card(Machine& machine, std::string* error);

}  // namespace zembrot
