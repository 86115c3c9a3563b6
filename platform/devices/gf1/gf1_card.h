// The GF1 card on the machine's port bus: it decodes full port numbers around its base port and
// keeps the chip's output in step with emulated time, rendering the frames owed up to the
// instant of every access before it applies the access.
#pragma once

#include <array>
#include <cstdint>

#include "platform/devices/gf1/gf1.h"
#include "platform/devices/gf1/line_coupling.h"
#include "platform/machine/audio_sink.h"
#include "platform/machine/clock.h"
#include "platform/machine/port_bus.h"

namespace zembrot {
class Machine;
}

namespace zembrot {

class Gf1Card final : public PortDevice {
 public:
  static constexpr uint16_t kDefaultBase = 0x220;
  // The card answers at base + 0x000..0x00F and base + 0x100..0x10F.
  static constexpr uint16_t kLowSpan = 0x010;
  static constexpr uint16_t kHighFirst = 0x100;
  static constexpr uint16_t kHighSpan = 0x010;

  Gf1Card(Gf1& chip, const EmuClock& clock, AudioSink* sink_or_null, uint16_t base = kDefaultBase);

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  uint16_t in16(uint16_t port) override;
  void out16(uint16_t port, uint16_t value) override;
  // The card memory upload's thousands of writes in a row, each as out8 or out16 would take it.
  size_t out_run(const PortWrite* writes, size_t count, EmuClock& clock, uint64_t step_ps,
                 const PortBus& bus) override;

  // Places the card on the machine: its two port ranges on the port bus, and a time listener
  // that renders up to the present whenever the machine moves time on. The card must outlive
  // the machine's use of it (detach it from the ports before it goes).
  void attach_to(Machine& machine);

  // Renders up to the clock's present without touching the chip's registers, and hands the
  // sink every frame made so far.
  void sync();

  // From now on the frames go to `sink_or_null`; those made so far go to the old sink first.
  void set_sink(AudioSink* sink_or_null);

  uint16_t base() const { return base_; }
  // Samples that the line output's coupling took beyond the 16-bit rails (the chip's own
  // clipping is counted by the chip).
  uint64_t clipped_samples() const { return coupling_.clipped_samples(); }
  uint64_t frames_rendered() const { return total_frames_; }

 private:
  static constexpr size_t kChunkFrames = 512;

  // The offset from the base of a port this card decodes, or -1.
  int offset_of(uint16_t port) const;
  // Until the next frame starts there is nothing to make: most port accesses of a pass come
  // microseconds apart, well inside one frame, and cost only these two compares.
  void render_to_now() {
    if (chip_.active_voices() == active_voices_ && clock_.now_ps <= quiet_until_ps_) return;
    render_owed();
  }
  void render_owed();
  // Writes that may change what the chip makes: rendered up to their instant first.
  [[gnu::noinline]] void heard_out8(uint16_t offset, uint8_t value);
  [[gnu::noinline]] void heard_out16(uint16_t offset, uint16_t value);
  void flush();
  void note_next_frame();
  void rebase_if_rate_changed();

  Gf1& chip_;
  const EmuClock& clock_;
  AudioSink* sink_;
  uint16_t base_;
  // Frames since `origin_ps_` are counted at the rate the chip had from then on; a change of
  // rate moves the origin to the start of the first frame not yet rendered.
  uint64_t origin_ps_;
  uint64_t frames_since_origin_ = 0;
  uint32_t rate_millihz_;
  int active_voices_;
  uint64_t total_frames_ = 0;
  std::array<int16_t, kChunkFrames * 2> chunk_{};
  uint64_t quiet_until_ps_;    // no frame is due at or before this instant
  size_t pending_frames_ = 0;  // frames in chunk_ not yet given to the sink
  LineCoupling coupling_;
};

}  // namespace zembrot
