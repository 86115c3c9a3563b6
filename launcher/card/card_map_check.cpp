// SPDX-License-Identifier: MIT
// The launcher's port and register map against the emulated chip's: the launcher names the
// card's registers as a program of its time did, the device as the chip's own description does,
// and the build stops here when the two disagree on a number or a bit.
#include <initializer_list>

#include "launcher/card/card_access.h"
#include "platform/devices/gf1/gf1.h"

namespace zembrot::card {
namespace {

struct Same {
  unsigned launcher, chip;
};
constexpr bool agree(std::initializer_list<Same> pairs) {
  for (const Same& p : pairs)
    if (p.launcher != p.chip) return false;
  return true;
}

static_assert(agree({
                  {kMixControl, gf1::kPortMixControl},
                  {kIrqStatus, gf1::kPortIrqStatus},
                  {kVoiceSelect, gf1::kPortVoiceSelect},
                  {kRegisterSelect, gf1::kPortRegisterSelect},
                  {kDataLow, gf1::kPortDataLow},
                  {kDataHigh, gf1::kPortDataHigh},
                  {kDramData, gf1::kPortDramData},
              }),
              "the launcher and the chip disagree on a port");

static_assert(agree({
                  {kVoiceControl, gf1::kRegVoiceControl},
                  {kFrequencyControl, gf1::kRegFrequency},
                  {kStartHigh, gf1::kRegStartHigh},
                  {kStartLow, gf1::kRegStartLow},
                  {kEndHigh, gf1::kRegEndHigh},
                  {kEndLow, gf1::kRegEndLow},
                  {kRampRate, gf1::kRegRampRate},
                  {kRampStart, gf1::kRegRampStart},
                  {kRampEnd, gf1::kRegRampEnd},
                  {kCurrentVolume, gf1::kRegVolume},
                  {kCurrentHigh, gf1::kRegCurrentHigh},
                  {kCurrentLow, gf1::kRegCurrentLow},
                  {kPan, gf1::kRegPan},
                  {kVolumeControl, gf1::kRegVolumeControl},
                  {kActiveVoices, gf1::kRegActiveVoices},
                  {kDramDmaControl, gf1::kRegDmaControl},
                  {kDramAddressLow, gf1::kRegDramAddressLow},
                  {kDramAddressHigh, gf1::kRegDramAddressHigh},
                  {kTimerControl, gf1::kRegTimerControl},
                  {kSamplingControl, gf1::kRegSamplingControl},
                  {kReset, gf1::kRegReset},
                  {kReadCurrentHigh, gf1::kRegCurrentHigh | gf1::kRegRead},
                  {kReadCurrentLow, gf1::kRegCurrentLow | gf1::kRegRead},
                  {kIrqSource, gf1::kRegIrqSource | gf1::kRegRead},
              }),
              "the launcher and the chip disagree on a register number");

// The values the launcher writes mean to the chip what the launcher says they mean.
static_assert(agree({
                  {kVoiceStopped, gf1::kVcStopped | gf1::kVcStop},
                  {kVoicePlayOnce, 0},
                  {kVoiceLoop, gf1::kVcLoop},
                  {kRampStopped, gf1::kRcStopped | gf1::kRcStop},
                  {kRampUp, 0},
                  {kRampDown, gf1::kRcDown},
              }),
              "a voice or ramp control value does not mean what the launcher says");
static_assert((kActiveVoiceBits & gf1::ActiveVoicesRegister::kCountMask) == 0 &&
                  gf1::ActiveVoicesRegister::count(kActiveVoiceBits | (kVoicesInUse - 1)) ==
                      kVoicesInUse,
              "the active-voices value the launcher writes is not its voice count");

}  // namespace
}  // namespace zembrot::card
