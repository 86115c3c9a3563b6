// The browser's screen, keyboard, mouse and sound for the machine, behind the same interfaces as
// the native hosts: the VGA and BIOS services placed on the machine, the picture drawn on the
// page's canvas at each display refresh, the page's key and pointer events handed to the
// keyboard BIOS and mouse driver, an input script (ZEMBROT_INPUT, as natively) whose shots go to
// the page, and the GF1's output handed to Web Audio. There are no threads in the page: the
// host moves emulated time itself at the programs' input queries and retrace waits, paced by
// the audio queue, and gives way to the browser there.
#pragma once

#include <string>

#include "platform/machine/machine.h"

namespace zembrot {

// Host installers (HostInstaller of platform/runner/program.h) of the page's programs.
bool install_web_video_input(Machine& machine, std::string* error);
bool install_web_sound_card(Machine& machine, std::string* error);

// Tells the page that the run has ended with `exit_code` (the launcher's DOS exit code).
void web_run_finished(int exit_code);

}  // namespace zembrot
