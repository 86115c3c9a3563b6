// The launcher's sound card with the output that ZEMBROT_AUDIO names: the audio device (at the
// host's volume), a recording that ends the run when it cannot be written, or none.
#include "platform/host/native/sound_card_setting.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/host/audio/host_volume.h"
#include "platform/host/audio/sound_card.h"
#include "platform/host/audio/wav_sink.h"
#include "platform/host/native/audio_setting.h"
#include "platform/host/sdl/sdl_audio_sink.h"
#include "platform/machine/host_files.h"

namespace zembrot {

bool install_sound_card(Machine& machine, std::string* error) {
  const std::string setting = host::environment("ZEMBROT_AUDIO").value_or("auto");
  std::string audio_error;
  if (!machine.profile().gus_port) {
    // No card on this machine, so no sound at all: the setting is checked, but no audio device
    // is opened and no file is written.
    AudioSetting parsed;
    if (!parse_audio_setting(setting, &parsed, &audio_error)) {
      *error = audio_error;
      return false;
    }
    return true;
  }
  std::string notice;
  BuiltAudioSink built = make_audio_sink(setting, &audio_error, &notice);
  if (!built.sink) {
    *error = audio_error;
    return false;
  }
  if (!notice.empty())
    std::fprintf(stderr, "%s: %s\n", machine.program_name().c_str(), notice.c_str());
  WavSink* recording = built.recording;
  SdlAudioSink* device = built.device;
  // Says once why the recording stopped and ends the run with its own exit code.
  auto stopped = std::make_shared<bool>(false);
  auto stop = [&machine, recording, stopped] {
    if (*stopped) return;
    *stopped = true;
    std::fprintf(stderr, "%s: the recording stopped: %s (exit %d)\n",
                 machine.program_name().c_str(), recording->error().c_str(),
                 kRecordingFailedExitCode);
    machine.override_exit_code(kRecordingFailedExitCode);
    machine.request_quit();
  };
  std::function<void()> close_recording;
  // The last frames and the final header: an error here still fails the run.
  if (recording)
    close_recording = [recording, stop] {
      if (!recording->close()) stop();
    };
  install_sound_card_with(machine, std::move(built.sink), close_recording);
  // After each step of time (the card has synced first): a recording that failed ends the run.
  if (recording)
    machine.add_time_listener([recording, stop] {
      if (!recording->ok()) stop();
    });
  // The window's volume keys and ZEMBROT_VOLUME set the device's level (never the card's).
  if (device && host_volume(machine).magic == HostVolume::kMagic)
    device->set_level_source(&host_volume(machine).output_percent);
  return true;
}

}  // namespace zembrot
