// SPDX-License-Identifier: MIT
// The installers of the host the programs run on: the browser's page in a WebAssembly build,
// the desktop's window (or headless host) and sound device everywhere else.
#pragma once

#ifdef __EMSCRIPTEN__
#include "platform/host/web/web_host.h"
#else
#include "platform/host/native/sound_card_setting.h"
#include "platform/host/native/video_host.h"
#endif

namespace zembrot::programs {

#ifdef __EMSCRIPTEN__
inline constexpr HostInstaller kVideoInput = install_web_video_input;
inline constexpr HostInstaller kSoundCard = install_web_sound_card;
#else
inline constexpr HostInstaller kVideoInput = install_video_input;
inline constexpr HostInstaller kSoundCard = install_sound_card;
#endif

}  // namespace zembrot::programs
