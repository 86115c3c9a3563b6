// The ZEMBROT_AUDIO setting: which sink the machine's sound goes to.
#include "platform/host/native/audio_setting.h"

#include "platform/host/audio/wav_sink.h"
#include "platform/host/sdl/sdl_audio_sink.h"
#include "platform/machine/printable.h"

namespace zembrot {

// Turns the text of a setting into an open sink in two steps. The parse looks only at the text and
// opens nothing; make_audio_sink() then switches on the parsed kind and builds the sink. `sink`
// owns the object, and `device` and `recording` point into it, so they last only as long as it
// does.
bool parse_audio_setting(const std::string& setting, AudioSetting* out, std::string* error) {
  *out = {};
  if (setting.empty() || setting == "auto") return true;
  if (setting == "none") {
    out->kind = AudioSetting::Kind::kNone;
    return true;
  }
  const std::string wav_prefix = "wav:";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "wav:a.wav" gives the path "a.wav".
  if (setting.rfind(wav_prefix, 0) == 0) {
    out->kind = AudioSetting::Kind::kWav;
    out->path = setting.substr(wav_prefix.size());
    if (out->path.empty()) {
      if (error) *error = "ZEMBROT_AUDIO: wav: needs a file name (wav:PATH)";
      return false;
    }
    // Standard output carries the programs' console text, which would end up inside the
    // recording's data; a file named "-" is still ./-.
    if (out->path == "-") {
      if (error) {
        *error =
            "ZEMBROT_AUDIO: wav:- would mix the recording with the console text on standard "
            "output; name a file (wav:PATH)";
      }
      return false;
    }
    return true;
  }
  if (error) {
    *error = "ZEMBROT_AUDIO: unknown value '" + printable(setting) +
             "' (expected auto, none or wav:PATH)";
  }
  return false;
}

BuiltAudioSink make_audio_sink(const std::string& setting, std::string* error,
                               std::string* notice) {
  AudioSetting parsed;
  if (!parse_audio_setting(setting, &parsed, error)) return {};
  BuiltAudioSink built;
  switch (parsed.kind) {
    case AudioSetting::Kind::kAuto: {
      std::string reason;
      if (auto device = SdlAudioSink::open(true, &reason)) {
        // The plain pointer has to be taken before the move, which leaves `device` null.
        built.device = device.get();
        built.sink = std::move(device);
        return built;
      }
      // Cuts the seven characters of the prefix, so that the reason reads on inside the brackets
      // of the notice.
      if (reason.rfind("audio: ", 0) == 0) reason.erase(0, 7);
      if (notice) {
        *notice = "no sound device (" + reason +
                  "); going on without sound (ZEMBROT_AUDIO=none skips the search and this line)";
      }
      // A missing device still gives a sink, because callers take a null one for a refused
      // setting.
      built.sink = std::make_unique<NullSink>();
      return built;
    }
    case AudioSetting::Kind::kNone:
      built.sink = std::make_unique<NullSink>();
      return built;
    case AudioSetting::Kind::kWav: {
      auto wav = std::make_unique<WavSink>(parsed.path, 0);
      if (!wav->ok()) {
        if (error) *error = "ZEMBROT_AUDIO: " + wav->error();
        return {};
      }
      built.recording = wav.get();
      built.sink = std::move(wav);
      return built;
    }
  }
  return {};
}

}  // namespace zembrot
