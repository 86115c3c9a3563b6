// The resident music player's operations: the module load and release, the playback clock with
// its timer interrupt routine, the player tick (pattern sequencer and effects) and the two
// voice output passes that carry each tick to the GF1 voices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/player/player_state.h"
#include "platform/devices/timer/timer_chip.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"

namespace zembrot {

// The playback clock's timer divisor: 1,193,182 / 1193 = 1000.15 interrupts per second, and
// the emulated time between two of them.
constexpr uint16_t kPlaybackDivisor = 1193;
constexpr uint64_t kPlaybackInterruptPs = kPicosPerSecond * kPlaybackDivisor / kPitInputHz;

// Song position reset, the sequencer's starting point: row counter 64 (so the first tick
// reads a new row), order position 0, speed 6, tick countdown 1.
void song_position_reset(PlayerState& p);

// Module loader. `name` points at the NUL-terminated module name, `header` at a 1084-byte
// buffer, both in the caller's image in machine memory. Returns true on success; on failure
// p.loader_error_code says why (a LoaderError).
bool module_load(Machine& m, PlayerState& p, FarPtr name, FarPtr header);
// Where the loader finds the sample lengths (big-endian words) in a module file's first `size`
// bytes: their byte offsets go to `offsets` (room for 31), the count is returned.
size_t module_sample_length_fields(const uint8_t* data, size_t size, size_t* offsets);

// Where a 31-sample module keeps its four-letter signature, and whether the loader knows the
// four bytes found there (M.K., FLT4, 6CHN, 8CHN, OCTA). A file without one is loaded as a
// 15-sample module.
constexpr uint32_t kModuleSignatureOffset = 1080;
bool module_signature_known(const uint8_t* four_bytes);

// Gives the pattern block back to DOS (after playback has stopped).
void module_memory_release(Machine& m, PlayerState& p);

// Playback clock. player_install places the timer interrupt routine in the program's code once
// at program start (installing takes memory; the routine itself allocates nothing).
void player_install(Machine& m, PlayerState& p);
void start_playback(Machine& m, PlayerState& p);
void stop_playback(Machine& m, PlayerState& p);
// R whole player ticks per second (12..102 from the tempo command).
void set_tick_rate(PlayerState& p, uint16_t ticks_per_second);
// The timer interrupt routine (vector 8) as installed; `context` is the PlayerState. It sends
// the end of interrupt, runs playback_clock_step and hands every 55th interrupt to the BIOS.
void timer_interrupt_routine(Machine& m, Regs& regs, void* context);

// What one timer interrupt did for the player.
enum class ClockWork : uint8_t {
  kNothing,      // the accumulator moved on, no work was due
  kTick,         // a player tick (the accumulator carried)
  kRampDown,     // the ramp-down pass, 4 interrupts after a tick
  kVoiceUpdate,  // the voice update pass, 5 interrupts after a tick
  kCountedOnly,  // arrived while the previous one was still at work: only counted
};
// The player's share of one timer interrupt: the accumulator, and the tick or the pass that falls
// due. The one entry to the sequencer and the voice passes for every driver: the timer routine
// (so the magazine and modrender), and modtrace and the fuzz driver, which step it themselves.
ClockWork playback_clock_step(Machine& m, PlayerState& p);
// The clock as start_playback leaves it (50 ticks per second, accumulator empty, neither pass
// due before the first tick), without the timer chip, the vector or the card.
void reset_playback_clock(PlayerState& p);

// One player tick: the row step or the tick step of every channel, with its effects.
void player_tick(Machine& m, PlayerState& p);

// Voice output: the ramp-down pass (4th interrupt after a tick) and the voice update pass (5th).
void ramp_down_pass(Machine& m, PlayerState& p);
void voice_update_pass(Machine& m, PlayerState& p);

}  // namespace zembrot
