// modrender [--rate N] [--native] FILE OUT.wav [SECONDS]: plays a module through the real
// playback clock, player and GF1 stand-in in emulated time, as fast as the processor allows,
// into a 16-bit stereo WAV file (48,000 frames per second unless told otherwise); OUT.wav "-"
// is standard output.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "launcher/player/player.h"
#include "launcher/player/player_host.h"
#include "platform/host/audio/wav_sink.h"
#include "tools/cli/cli.h"
#include "tools/cli/files.h"

namespace {

constexpr int kDefaultRate = 48000;
constexpr double kDefaultSeconds = 60;
constexpr uint64_t kStepPs = zembrot::kPicosPerSecond / 10;  // progress every 0.1 s of music

const zembrot::cli::Tool kTool{
    "modrender",
    {"[OPTIONS] FILE OUT.wav [SECONDS]"},
    "Plays the module FILE through the playback clock, the player and the GF1 stand-in in\n"
    "emulated time, as fast as the processor allows, and writes SECONDS of it (60 unless told,\n"
    "0 to 86400) to OUT.wav as 16-bit stereo PCM. OUT.wav '-' is standard output.\n",
    "A file without a module signature the player knows is played all the same, as a 15-sample\n"
    "module, with a warning. Exit codes: 0 done; 1 the module or the WAV file failed; 2 a bad\n"
    "command line.\n"};

const zembrot::cli::Option kOptions[] = {
    {"rate", 'r', "N", "frames per second of the WAV file, 1000 to 384000 (48000)"},
    {"native", 0, nullptr, "keep the chip's own mixing rate, unconverted"},
};

}  // namespace

int main(int argc, char** argv) {
  using namespace zembrot;
  const cli::Parsed parsed = cli::parse(argc, argv, kTool, kOptions);
  if (parsed.exit_code) return *parsed.exit_code;
  const cli::Args& args = parsed.args;
  double seconds = kDefaultSeconds;
  int rate = kDefaultRate;
  if (args.has("rate")) {
    long r = 0;
    if (!cli::parse_int(args.value_or("rate", ""), 1000, 384000, &r))
      return cli::usage_error(kTool.name, "--rate takes a whole number from 1000 to 384000");
    rate = static_cast<int>(r);
  }
  if (args.has("native")) rate = 0;
  if (args.positional.size() < 2 || args.positional.size() > 3)
    return cli::usage_error(kTool.name, "needs FILE and OUT.wav, and at most SECONDS");
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  if (args.positional.size() == 3 && !cli::parse_number(args.positional[2], 0, 86400, &seconds))
    return cli::usage_error(
        kTool.name, "SECONDS must be a number from 0 to 86400, not '" + args.positional[2] + "'");

  // Every input is read and checked before the output is touched, and the WAV is written
  // beside OUT and renamed over it at the end: swapped operands or a failed run never cost a
  // file.
  std::string error;
  if (!cli::check_input(in, cli::kModuleFile, &error) || !cli::output_apart(out, {in}, &error) ||
      !cli::wav_replaceable(out, &error)) {
    std::fprintf(stderr, "modrender: %s\n", error.c_str());
    return 1;
  }
  const std::string warning = module_signature_warning(in);
  if (!warning.empty()) std::fprintf(stderr, "modrender: %s\n", warning.c_str());
  // The card plays into nothing while the module goes up into its memory: the file starts
  // where playback starts, as the player's start service sets it going.
  auto host = make_player_host(nullptr);
  if (!load_module_file(*host, in, &error)) {
    std::fprintf(stderr, "modrender: %s\n", error.c_str());
    return 1;
  }
  cli::ReplacedFile file(out);
  if (!cli::is_stdio(out) && !file.open(&error)) {
    std::fprintf(stderr, "modrender: %s\n", error.c_str());
    return 1;
  }
  WavSink wav(cli::is_stdio(out) ? out : file.side_path(), rate);
  if (!wav.ok()) {
    std::fprintf(stderr, "modrender: %s\n", wav.error().c_str());
    return 1;
  }
  Machine& m = host->machine();
  PlayerState& p = host->player;
  player_install(m, p);
  {
    std::lock_guard interrupts_off(m.lock());
    host->card->sync();
    host->card->set_sink(&wav);
  }
  const int file_rate = rate > 0 ? rate : static_cast<int>(std::lround(host->chip->frame_rate()));
  const auto file_frames = static_cast<uint64_t>(std::llround(seconds * file_rate));
  wav.set_length(file_frames);
  // The chip's rate goes into the header before any frame does, so that even a file of no
  // frames names it.
  wav.write(nullptr, 0, host->chip->frame_rate());
  start_playback(m, p);

  const bool terminal = isatty(STDERR_FILENO) != 0;
  const auto began = std::chrono::steady_clock::now();
  const uint64_t start_ps = m.clock().now_ps;
  const uint64_t end_ps = start_ps + static_cast<uint64_t>(seconds * kPicosPerSecond);
  bool shown = false;
  for (uint64_t now = start_ps; now < end_ps;) {
    now = std::min(now + kStepPs, end_ps);
    m.run_until(now);
    if (terminal) {
      double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      if (elapsed > 1.0 || shown) {
        std::fprintf(stderr, "\rmodrender: %.1f of %.1f s",
                     static_cast<double>(now - start_ps) / 1e12, seconds);
        shown = true;
      }
    }
  }
  if (shown) std::fprintf(stderr, "\n");
  stop_playback(m, p);
  if (!wav.close()) {
    std::fprintf(stderr, "modrender: %s\n", wav.error().c_str());
    return 1;
  }
  if (!cli::is_stdio(out) && !file.commit(&error)) {
    std::fprintf(stderr, "modrender: %s\n", error.c_str());
    return 1;
  }
  // Every sample that met a 16-bit rail was held there, never wrapped: in the chip's mix, at
  // the line output or in the rate conversion.
  const uint64_t clipped =
      host->chip->clipped_samples() + host->card->clipped_samples() + wav.clipped_samples();
  // Beside a WAV on standard output, the summary goes to standard error.
  std::fprintf(cli::is_stdio(out) ? stderr : stdout,
               "modrender: %s: %llu frames at %d Hz (%.3f s), %llu samples clipped\n",
               cli::shown(out).c_str(), static_cast<unsigned long long>(wav.frames_written()),
               wav.header_rate(), static_cast<double>(wav.frames_written()) / wav.header_rate(),
               static_cast<unsigned long long>(clipped));
  return 0;
}
