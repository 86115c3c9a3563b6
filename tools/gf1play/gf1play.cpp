// gf1play SCRIPT OUT.wav: plays a text script of timed port accesses on a fresh GF1 card and
// writes what the card outputs as a 16-bit stereo WAV file at the chip's mixing rate.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cli/cli.h"
#include "tools/cli/files.h"
#include "tools/gf1play/gf1_script.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;
constexpr uint32_t kCardMemory = 1024 * 1024;

const char kDescription[] =
    "Plays SCRIPT, a list of timed port accesses, on a fresh GF1 card (1 MiB of card memory,\n"
    "base port 0x220) and writes the card's output to OUT.wav as 16-bit stereo PCM at the\n"
    "chip's mixing rate when the script ends (617,400 / active voices frames per second).\n"
    "OUT.wav '-' is standard output (the values read then go to standard error).\n";

const char kNotes[] =
    "Script lines:\n"
    "  <time> out8  <port> <value>   write a byte to base + port\n"
    "  <time> out16 <port> <value>   one 16-bit write (at 104 its high byte reaches 105)\n"
    "  <time> in8   <port>           read a byte; printed as '<line>: <time> in8 <port> = "
    "<value>'\n"
    "  <time> in16  <port>           read a 16-bit word; printed likewise\n"
    "  <time> end                    the last line: the recording stops at <time>\n"
    "<time> is in microseconds of emulated time (decimals allowed, down to 0.000001), never\n"
    "smaller than the line before; <port> is a hexadecimal offset from the base (0-f or\n"
    "100-10f); <value> is hexadecimal (a 0x prefix is allowed). '#' starts a comment.\n"
    "Each access happens at its instant: everything the chip outputs before it is rendered\n"
    "first. The chip comes up held in reset with its line output off, so a script starts it:\n"
    "  0 out8 103 4c   # register select: reset\n"
    "  0 out8 105 01   # run\n"
    "  0 out8 105 07   # run, DAC on, interrupts on\n"
    "  0 out8 0 01     # mix control: line output on\n"
    "\n"
    "Exit codes: 0 done; 1 the WAV file could not be written; 2 bad arguments or a malformed\n"
    "script line (its number is printed on standard error).\n";

const zembrot::cli::Tool kTool{"gf1play", {"[OPTIONS] SCRIPT OUT.wav"}, kDescription, kNotes};

}  // namespace

int main(int argc, char** argv) {
  const zembrot::cli::Parsed parsed = zembrot::cli::parse(argc, argv, kTool, {});
  if (parsed.exit_code) return *parsed.exit_code;
  if (parsed.args.positional.size() != 2)
    return zembrot::cli::usage_error(kTool.name, "needs SCRIPT and OUT.wav");
  const std::string& script_path = parsed.args.positional[0];
  const std::string& out_path = parsed.args.positional[1];
  std::vector<uint8_t> text;
  std::string error;
  if (!zembrot::cli::read_input(script_path, zembrot::cli::kGf1Script, &text, &error) ||
      !zembrot::cli::output_apart(out_path, {script_path}, &error) ||
      !zembrot::cli::wav_replaceable(out_path, &error)) {
    std::fprintf(stderr, "gf1play: %s\n", error.c_str());
    return kExitBadInput;
  }
  zembrot::Gf1Script script;
  if (!zembrot::parse_gf1_script(
          std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &script,
          &error)) {
    std::fprintf(stderr, "gf1play: %s: %s\n", zembrot::cli::shown(script_path).c_str(),
                 error.c_str());
    return kExitBadInput;
  }
  // The WAV is written beside OUT.wav and renamed over it once it is whole.
  const bool to_stdout = zembrot::cli::is_stdio(out_path);
  zembrot::cli::ReplacedFile file(out_path);
  if (!to_stdout && !file.open(&error)) {
    std::fprintf(stderr, "gf1play: %s\n", error.c_str());
    return kExitFailed;
  }
  // With the WAV on standard output, the values read go to standard error instead.
  std::FILE* reads = zembrot::cli::is_stdio(out_path) ? stderr : stdout;
  auto print_read = [reads](const zembrot::ScriptRead& r) {
    const bool wide = r.access->op == zembrot::ScriptOp::kIn16;
    std::fprintf(reads, "%d: %llu.%06llu %s %x = %0*x\n", r.access->line,
                 static_cast<unsigned long long>(r.access->time_ps / 1'000'000),
                 static_cast<unsigned long long>(r.access->time_ps % 1'000'000),
                 wide ? "in16" : "in8", r.access->offset, wide ? 4 : 2, r.value);
  };
  if (!zembrot::play_gf1_script(script, to_stdout ? out_path : file.side_path(), kCardMemory,
                                print_read, &error) ||
      (!to_stdout && !file.commit(&error))) {
    std::fprintf(stderr, "gf1play: %s\n", error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}
