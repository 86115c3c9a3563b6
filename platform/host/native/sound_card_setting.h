// SPDX-License-Identifier: MIT
// The launcher's sound card on the desktop: the GF1 stand-in at the profile's port with the
// output that ZEMBROT_AUDIO chooses (auto, none, wav:PATH), as a host installer.
#pragma once

#include <string>

#include "platform/machine/machine.h"

namespace zembrot {

// A `wav:` recording that cannot be written ends the run: one line on standard error, the
// programs leave as after a closed window, and the launcher exits with this code.
constexpr int kRecordingFailedExitCode = 4;

bool install_sound_card(Machine& machine, std::string* error);

}  // namespace zembrot
