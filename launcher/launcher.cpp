// The launcher's main sequence, steps 1 to 19, and its fatal stop.
#include "launcher/launcher.h"

#include <memory>

#include "launcher/card/card_init.h"
#include "launcher/launcher_data.h"
#include "launcher/player/player.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_calls.h"

namespace zembrot::launcher {

namespace {

constexpr uint16_t kMachineStatusProtectionEnable = 0x0001;

constexpr uint8_t kMouseInterrupt = 0x33;
constexpr uint16_t kMouseReset = 0x0000;  // AX = 0 afterwards: no driver

constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint16_t kVideoRefreshOn = 0x1200;  // AH = 12h, AL = 0 (refresh on)
constexpr uint8_t kVideoRefreshControl = 0x36;
constexpr uint8_t kVgaAnswer = 0x12;

constexpr uint8_t kOpenForReading = 0;

void print(Machine& m, const LauncherState& s, Text t) {
  dos::print_string(m, s.data_segment, text_offset(t));
}

// One console text, the player service taken off vector 0xFF once it is on, exit 255. No path
// that ends here has started the player, so the timer is never touched.
[[noreturn]] void fatal_stop(Machine& m, LauncherState& s, Text t) {
  remove_player_service(m, s.service);
  print(m, s, t);
  dos::exit(m, kExitFatal);
}

Text loader_text(uint16_t code) {
  switch (code) {
    case kLoaderOpenFailed:
      return Text::kModuleNotFound;
    case kLoaderNoMemory:
      return Text::kNotEnoughLowMemory;
    case kLoaderReadFailed:
    default:
      // Any code the loader does not document is a failed load all the same.
      return Text::kErrorWhileLoading;
  }
}

void fill_execution_block(Machine& m, const LauncherState& s) {
  uint32_t block = Machine::linear(s.data_segment, kExecutionBlockOffset);
  // Environment segment 0: the reader gets a copy of the launcher's environment.
  m.write16(block + 0, 0);
  m.write32(block + 2, FarPtr{kCommandTailOffset, s.data_segment}.packed());
  m.write32(block + 6, FarPtr{kPspFcb1, s.program_segment_prefix}.packed());
  m.write32(block + 10, FarPtr{kPspFcb2, s.program_segment_prefix}.packed());
}

// Runs the reader and waits for it. DOS does not keep the stack across the call, so the pair
// is stored before and reloaded after it, each time with interrupts disabled. Neither the
// call's result nor the reader's exit code is looked at: kept on purpose (docs/faithful.md).
void run_reader(ProgramContext& ctx, LauncherState& s) {
  Machine& m = ctx.machine;
  m.cli();
  s.saved_stack_segment = ctx.start.ss;
  s.saved_stack_offset = ctx.start.sp;
  m.sti();
  fill_execution_block(m, s);
  s.name_to_execute = kReaderNameOffset;
  (void)dos::execute(m, s.data_segment, s.name_to_execute, s.data_segment, kExecutionBlockOffset);
  m.cli();
  ctx.start.ss = s.saved_stack_segment;
  ctx.start.sp = s.saved_stack_offset;
  m.sti();
}

}  // namespace

void run_launcher(ProgramContext& ctx, LauncherState& s) {
  Machine& m = ctx.machine;
  s.data_segment = static_cast<uint16_t>(ctx.start.psp + 0x10);
  place_launcher_data(m, s.data_segment);
  // Handlers get their far addresses once, before anything can call them.
  player_install(m, s.player);
  prepare_player_service(m, s.service, s.player);

  // The paragraph just above the stack must lie low enough.
  uint32_t above_stack = uint32_t{ctx.start.ss} + ctx.start.sp / 16u + 1u;
  if (above_stack >= kLowMemoryLimit) fatal_stop(m, s, Text::kNotEnoughLowMemory);

  // Shrink the program's block to its image; the rest is for the module and the reader.
  s.program_segment_prefix = dos::get_psp(m);
  if (!dos::resize(m, s.program_segment_prefix, kImageParagraphs)) {
    fatal_stop(m, s, Text::kInternalPlayerError);
  }

  // Refuse virtual-8086 mode under a memory manager first, then anything before the 80386.
  if (m.smsw() & kMachineStatusProtectionEnable) fatal_stop(m, s, Text::kCpuInV86Mode);
  if (!m.processor_is_386_or_later()) fatal_stop(m, s, Text::kCpuNot386);

  // Mouse driver reset: AX stays 0 when no driver answers.
  Regs mouse;
  mouse.set_ax(kMouseReset);
  m.int86(kMouseInterrupt, mouse);
  if (mouse.ax() == 0) fatal_stop(m, s, Text::kNoMouse);

  // Video refresh control: only a VGA BIOS answers AL = 12h.
  Regs video;
  video.set_ax(kVideoRefreshOn);
  video.set_bl(kVideoRefreshControl);
  m.int86(kVideoInterrupt, video);
  if (video.al() != kVgaAnswer) fatal_stop(m, s, Text::kNoVga);

  // From here on every exit takes the service off vector 0xFF again.
  install_player_service(m, s.service);

  // The card's configuration: whatever it finds, the sequence goes on; without a card there is no
  // music.
  card::sound_card_configuration(m, s.player, s.card, s.data_segment);

  // The card in its initial state (20 voices, all stopped) and the song at its start.
  card_initialisation(m, s.player);
  song_position_reset(s.player);

  // The reader must be there before the module is loaded.
  auto reader = dos::open(m, s.data_segment, kReaderNameOffset, kOpenForReading);
  if (!reader) fatal_stop(m, s, Text::kNoExefile);
  dos::close(m, *reader);

  // "Loading" and the module load; a failed load puts its text on the same line.
  print(m, s, Text::kLoadingData);
  if (!module_load(m, s.player, FarPtr{kModuleNameOffset, s.data_segment},
                   FarPtr{kHeaderBufferOffset, s.data_segment})) {
    fatal_stop(m, s, loader_text(s.player.loader_error_code));
  }

  // Ends the loading line, as two single characters.
  dos::print_char(m, '\r');
  dos::print_char(m, '\n');

  // The residency marker tells the reader that it runs under the launcher; then the reader.
  set_residency_marker(m, s.marker);
  run_reader(ctx, s);

  // The way back, in this order: the music stops, the patterns' memory goes back to DOS, the
  // marker's word gets its old value and the service leaves vector 0xFF.
  stop_playback(m, s.player);
  module_memory_release(m, s.player);
  restore_residency_marker(m, s.marker);
  remove_player_service(m, s.service);

  // A normal end.
  dos::exit(m, kExitNormal);
}

int launcher_main(ProgramContext& ctx) {
  // The state lives for the whole run: the service and the timer routine point into it.
  auto state = std::make_unique<LauncherState>();
  run_launcher(ctx, *state);
}

}  // namespace zembrot::launcher
