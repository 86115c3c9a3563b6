// The ZEMBROT_AUDIO setting: which host sink (platform/machine/audio_sink.h) the machine's sound
// goes to. The SDL2 device, a WAV file and "nowhere" implement it; the setting picks one.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/audio_sink.h"

namespace zembrot {

// A ZEMBROT_AUDIO value, parsed: "auto" (or empty: the audio device when one opens, else none,
// silently), "none", or "wav:PATH" (a WAV file at the chip's rate; not "-", as standard output
// holds the console text).
struct AudioSetting {
  enum class Kind { kAuto, kNone, kWav };
  Kind kind = Kind::kAuto;
  std::string path;  // kWav only
};

// Parses a ZEMBROT_AUDIO value; an invalid one gives false and a one-line message in *error.
bool parse_audio_setting(const std::string& setting, AudioSetting* out, std::string* error);

class SdlAudioSink;
class WavSink;

// The sink a setting built, and which kind it is: the audio device has a level to set, a
// recording has errors to report.
struct BuiltAudioSink {
  std::unique_ptr<AudioSink> sink;  // null when the setting was refused
  SdlAudioSink* device = nullptr;   // the sink, when it is the audio device
  WavSink* recording = nullptr;     // the sink, when it is a WAV recording
};

// Builds the sink a ZEMBROT_AUDIO value names. An invalid value or an unwritable file gives no
// sink and a one-line message in *error. "auto" without a device gives no sound, with the
// reason in *notice for one line to the user.
BuiltAudioSink make_audio_sink(const std::string& setting, std::string* error,
                               std::string* notice = nullptr);

}  // namespace zembrot
