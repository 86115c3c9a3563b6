// SPDX-License-Identifier: MIT
// The host's volume: what the user set (0..100), whether the music is muted, and the share of
// the card's output that the sound device plays (0..100, 0 when muted). It belongs to the host's
// audio, not to the PC: the card's registers and a recording never see it. It lives in the
// machine's device area, beside the VGA and the BIOS state, so that the window of either
// program (each can be a host process of its own) sets the launcher's sound device.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/machine/atomic_ref.h"
#include "platform/machine/machine.h"

namespace zembrot {

struct HostVolume {
  static constexpr uint32_t kMagic = 0x314C4F56;  // "VOL1"
  static constexpr int kStep = 10;                // percent a volume key moves it
  uint32_t magic;
  uint32_t percent;
  uint32_t muted;
  // What the device plays, read by its callback from any thread (through atomic_ref).
  uint32_t output_percent;
};
constexpr uint32_t kHostVolumeOffset = 0x2000;  // in the device area
static_assert(kHostVolumeOffset + sizeof(HostVolume) <= kDeviceAreaBytes);

inline HostVolume& host_volume(Machine& m) {
  return *reinterpret_cast<HostVolume*>(m.device_area() + kHostVolumeOffset);
}

// Hands the level to the device.
inline void publish_host_volume(HostVolume& v) {
  atomic_ref<uint32_t>(v.output_percent).store(v.muted ? 0 : v.percent, std::memory_order_relaxed);
}

// Lays out the volume at `percent`, not muted: done once by the process that lays out the
// machine's shared state.
inline void init_host_volume(Machine& m, int percent) {
  HostVolume& v = host_volume(m);
  v = HostVolume{HostVolume::kMagic, static_cast<uint32_t>(std::clamp(percent, 0, 100)), 0, 0};
  publish_host_volume(v);
}

// A volume key: -1 quieter and +1 louder by kStep (either ends a mute), 0 mute on or off.
inline void step_host_volume(HostVolume& v, int step) {
  if (step == 0) {
    v.muted = !v.muted;
  } else {
    v.percent = static_cast<uint32_t>(
        std::clamp(static_cast<int>(v.percent) + step * HostVolume::kStep, 0, 100));
    v.muted = 0;
  }
  publish_host_volume(v);
}

}  // namespace zembrot
