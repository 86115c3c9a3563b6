// The GF1 wavetable synthesiser as a pure device: its ports, global and voice registers, card
// memory, and a renderer that mixes the active voices into 16-bit stereo frames at the chip's own
// rate (617,400 / active voices per second). It knows nothing of time sources, hosts or files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace zembrot {

namespace gf1 {

// Ports, as offsets from the card's base port.
constexpr uint16_t kPortMixControl = 0x000;
constexpr uint16_t kPortIrqStatus = 0x006;
constexpr uint16_t kPortVoiceSelect = 0x102;
constexpr uint16_t kPortRegisterSelect = 0x103;
constexpr uint16_t kPortDataLow = 0x104;
constexpr uint16_t kPortDataHigh = 0x105;
constexpr uint16_t kPortDramData = 0x107;

// Mix control bits (base + 0).
constexpr uint8_t kMixLineInOff = 0x01;
constexpr uint8_t kMixLineOutOff = 0x02;
// The latch as the card comes up: line in and line out off, latches enabled.
constexpr uint8_t kMixPowerUp = 0x0B;

// Voice registers (write numbers; reads use the number + kRegRead).
constexpr uint8_t kRegVoiceControl = 0x00;
constexpr uint8_t kRegFrequency = 0x01;
constexpr uint8_t kRegStartHigh = 0x02;
constexpr uint8_t kRegStartLow = 0x03;
constexpr uint8_t kRegEndHigh = 0x04;
constexpr uint8_t kRegEndLow = 0x05;
constexpr uint8_t kRegRampRate = 0x06;
constexpr uint8_t kRegRampStart = 0x07;
constexpr uint8_t kRegRampEnd = 0x08;
constexpr uint8_t kRegVolume = 0x09;
constexpr uint8_t kRegCurrentHigh = 0x0A;
constexpr uint8_t kRegCurrentLow = 0x0B;
constexpr uint8_t kRegPan = 0x0C;
constexpr uint8_t kRegVolumeControl = 0x0D;
constexpr uint8_t kRegActiveVoices = 0x0E;
constexpr uint8_t kRegIrqSource = 0x0F;  // read as 0x8F
constexpr uint8_t kRegRead = 0x80;

// Global registers.
constexpr uint8_t kRegDmaControl = 0x41;
constexpr uint8_t kRegDmaAddress = 0x42;
constexpr uint8_t kRegDramAddressLow = 0x43;
constexpr uint8_t kRegDramAddressHigh = 0x44;
constexpr uint8_t kRegTimerControl = 0x45;
constexpr uint8_t kRegTimer1Count = 0x46;
constexpr uint8_t kRegTimer2Count = 0x47;
constexpr uint8_t kRegSamplingFrequency = 0x48;
constexpr uint8_t kRegSamplingControl = 0x49;
constexpr uint8_t kRegJoystickTrim = 0x4B;
constexpr uint8_t kRegReset = 0x4C;

// Voice control (0x00) bits.
constexpr uint8_t kVcStopped = 0x01;  // set by the chip at the end of a one-shot
constexpr uint8_t kVcStop = 0x02;     // written to stop the voice
constexpr uint8_t kVc16Bit = 0x04;    // 16-bit sample words
constexpr uint8_t kVcLoop = 0x08;     // jump back to start at the end
constexpr uint8_t kVcBidi = 0x10;     // reverse at the boundaries (with kVcLoop)
constexpr uint8_t kVcIrqEnable = 0x20;
constexpr uint8_t kVcBackward = 0x40;  // direction: decreasing addresses
constexpr uint8_t kVcIrqPending = 0x80;

// Volume control (0x0D) bits; same layout, plus the rollover bit of the address generator.
constexpr uint8_t kRcStopped = 0x01;
constexpr uint8_t kRcStop = 0x02;
constexpr uint8_t kRcRollover = 0x04;
constexpr uint8_t kRcLoop = 0x08;
constexpr uint8_t kRcBidi = 0x10;
constexpr uint8_t kRcIrqEnable = 0x20;
constexpr uint8_t kRcDown = 0x40;
constexpr uint8_t kRcIrqPending = 0x80;

// Reset register (0x4C) bits.
constexpr uint8_t kResetRun = 0x01;
constexpr uint8_t kResetDacEnable = 0x02;
constexpr uint8_t kResetIrqEnable = 0x04;

// IRQ status port (base + 6) bits.
constexpr uint8_t kIrqStatusWavetable = 0x20;
constexpr uint8_t kIrqStatusRamp = 0x40;

constexpr int kVoices = 32;
constexpr uint32_t kMaxMemory = 1u << 20;  // 20 address bits
constexpr uint32_t kAddressMask = kMaxMemory - 1;
constexpr uint32_t kFractionBits = 9;
constexpr uint32_t kPositionMask = (1u << (20 + kFractionBits)) - 1;  // 20.9 fixed point
constexpr uint32_t kServicesPerSecond = 617'400;  // voice services; one frame = one pass
constexpr int kPowerUpActiveVoices = 14;
constexpr uint16_t kMaxVolume12 = 0xFFF;

// Register 0x0E, active voices: bits 4..0 hold the count less one; reads return bits 7..5 set.
struct ActiveVoicesRegister {
  static constexpr uint8_t kCountMask = 0x1F;
  static constexpr uint8_t kReadBits = 0xE0;
  static constexpr int count(uint8_t value) { return (value & kCountMask) + 1; }
  static constexpr uint8_t read_value(int count) {
    return static_cast<uint8_t>(kReadBits | ((count - 1) & kCountMask));
  }
};

// The address register pairs (start 0x02/0x03, end 0x04/0x05, current 0x0A/0x0B) split a 20.9
// position: the high register's bits 12..0 are address bits 19..7 (position bits 28..16), the
// low register is position bits 15..0 (address bits 6..0 in its bits 15..9, then the fraction).
struct AddressRegisters {
  static constexpr uint32_t kHighMask = 0x1FFF;
  static constexpr uint32_t kHighShift = 16;
  static constexpr uint32_t kLowMask = 0xFFFF;
  // Start and end keep only four fraction bits (low register bits 8..5).
  static constexpr uint16_t kBoundLowMask = 0xFFE0;

  static constexpr uint16_t high(uint32_t position) {
    return static_cast<uint16_t>(position >> kHighShift & kHighMask);
  }
  static constexpr uint16_t low(uint32_t position) {
    return static_cast<uint16_t>(position & kLowMask);
  }
  static constexpr uint32_t with_high(uint32_t position, uint16_t value) {
    return (position & kLowMask) | (value & kHighMask) << kHighShift;
  }
  static constexpr uint32_t with_low(uint32_t position, uint16_t value) {
    return (position & ~kLowMask) | value;
  }
};

// Register 0x06, ramp rate: bits 7..6 the scale (a step every 1, 8, 64 or 512 frames), bits
// 5..0 the step added to or taken from the 12-bit volume.
struct RampRate {
  uint8_t value;
  constexpr int increment() const { return value & 0x3F; }
  constexpr int scale() const { return value >> 6; }
  constexpr uint32_t period_frames() const { return 1u << (3 * scale()); }
};

// The 16-bit volume register (0x09) keeps its 12-bit volume in bits 15..4; the ramp bounds
// (0x07, 0x08) are the top eight of those twelve bits.
constexpr uint16_t volume12_of_register(uint16_t value) {
  return static_cast<uint16_t>(value >> 4);
}
constexpr uint16_t register_of_volume12(uint16_t volume12) {
  return static_cast<uint16_t>(volume12 << 4);
}
constexpr int volume12_of_bound(uint8_t bound) {
  return bound << 4;
}

// The gain the chip applies for a 12-bit volume, as a 16.16 fraction of full scale.
uint32_t volume_gain_q16(uint16_t volume12);

// The ways the renderer can mix a playing 8-bit voice: plain C++, four frames a step with
// SSE2, or eight a step with AVX2. They give the same output bit for bit; the fastest one this
// processor runs is taken unless a test or benchmark asks for another.
enum class MixPath : uint8_t { kScalar, kSse2, kAvx2 };
bool mix_path_available(MixPath path);
MixPath fastest_mix_path();
const char* mix_path_name(MixPath path);

}  // namespace gf1

// One voice as the chip holds it. Positions are 20.9 fixed point (card address << 9 | fraction).
struct Gf1Voice {
  uint8_t control = gf1::kVcStopped | gf1::kVcStop;
  uint16_t frequency = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t position = 0;
  uint8_t ramp_rate = 0;
  uint8_t ramp_start = 0;
  uint8_t ramp_end = 0;
  uint16_t volume12 = 0;  // current volume, bits 15..4 of register 0x09
  uint8_t pan = 7;
  uint8_t volume_control = gf1::kRcStopped | gf1::kRcStop;
  uint16_t ramp_countdown = 0;  // frames until the next ramp step (scales 1..3)
};

class Gf1 {
 public:
  explicit Gf1(uint32_t memory_bytes = 1024 * 1024);

  // Puts the chip back as it came up with the same memory size: every register at its power-up
  // value and card memory all zero again. Only the pages written since construction or the last
  // reset are cleared, so a chip that took a few hundred bytes is reset without sweeping 1 MiB.
  void power_on_reset();

  uint8_t in8(uint16_t offset);
  // Inline: the card hands on every write of a pass, the sample upload's included.
  void out8(uint16_t offset, uint8_t value) {
    switch (offset) {
      case gf1::kPortMixControl:
        mix_control_ = value;
        break;
      case gf1::kPortVoiceSelect:
        voice_select_ = value;
        break;
      case gf1::kPortRegisterSelect:
        register_select_ = value;
        break;
      case gf1::kPortDataLow:
        // A byte here only fills the latch; the register is written when its high byte arrives.
        data_latch_ = static_cast<uint16_t>((data_latch_ & 0xFF00) | value);
        break;
      case gf1::kPortDataHigh:
        data_latch_ = static_cast<uint16_t>((data_latch_ & 0x00FF) | value << 8);
        take_register(data_latch_);
        break;
      case gf1::kPortDramData:
        poke(dram_address_, value);
        break;
      default:
        break;
    }
  }
  uint16_t in16(uint16_t offset);
  void out16(uint16_t offset, uint16_t value) {
    if (offset == gf1::kPortDataLow) {  // the data port takes a register's word whole
      data_latch_ = value;
      take_register(value);
      return;
    }
    out8(offset, static_cast<uint8_t>(value));
    out8(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
  }
  // Whether a byte (or a word) written now to port `offset` leaves every frame the chip makes
  // from now on, and every interrupt it raises, as it would be had the write come later: a
  // write to the voice or register number, to the card memory address, or to card memory while
  // nothing can hear it. Such a write needs no output brought up to its instant first.
  bool write_goes_unheard(uint16_t offset, bool word) {
    switch (offset) {
      case gf1::kPortVoiceSelect:
      case gf1::kPortRegisterSelect:
        return true;
      case gf1::kPortDataLow:
        if (!word) return true;  // the byte only fills the data latch
        [[fallthrough]];
      case gf1::kPortDataHigh:
        return register_select_ == gf1::kRegDramAddressLow ||
               register_select_ == gf1::kRegDramAddressHigh;
      case gf1::kPortDramData:
        return memory_unheard();
      default:
        return false;
    }
  }

  // Mixes `frames` output frames (interleaved left, right) and advances every active voice.
  void render(int16_t* stereo, size_t frames);

  uint32_t frame_rate_millihz() const {
    return static_cast<uint32_t>(uint64_t{gf1::kServicesPerSecond} * 1000 / active_voices_);
  }
  double frame_rate() const {
    return static_cast<double>(gf1::kServicesPerSecond) / active_voices_;
  }

  // Inspection for tests and tools.
  int active_voices() const { return active_voices_; }
  const Gf1Voice& voice(int index) const { return voices_[static_cast<size_t>(index & 31)]; }
  uint32_t memory_size() const { return installed_; }
  uint8_t peek(uint32_t address) const { return memory_[address & gf1::kAddressMask]; }
  // As a write through the DRAM data port (inline: the sample upload makes one a byte). Memory
  // that was never written reads 0 (power-up contents are undefined on a card; 0 keeps a voice
  // parked on unwritten memory silent). Addresses at or above the installed size reach no
  // memory: writes are dropped and reads give 0. They do not alias onto lower banks.
  void poke(uint32_t address, uint8_t value) {
    address &= gf1::kAddressMask;
    if (address >= installed_) return;
    memory_[address] = value;
    written_pages_[address >> kPageShift >> 6] |= uint64_t{1} << (address >> kPageShift & 63);
    // The byte past the top mirrors address 0, the partner the interpolation of the last byte
    // wraps round to, so that the fetch needs no address mask.
    if (address == 0) memory_[gf1::kMaxMemory] = value;
    held_valid_ = 0;  // a held voice may rest on this byte
    held_sum_ = {};
  }
  // One byte of card memory as the upload's five writes put it: select the low address
  // register and write its word `address_low`, select the high one and write `address_high` to
  // the data high port, write `value` to the DRAM data port.
  struct MemoryByte {
    uint16_t address_low;
    uint8_t address_high;
    uint8_t value;
  };
  // Bytes in a row, each as its five writes would put it, for as long as `next(MemoryByte*)`
  // gives one: the chip's registers end as the last byte's writes leave them. Inline, with the
  // chip's state in locals, as the sample upload takes thousands of bytes this way.
  template <typename Next>
  void write_memory_bytes(Next&& next) {
    MemoryByte b;
    if (!next(&b)) return;
    uint8_t* const memory = memory_.data();
    const uint32_t installed = installed_;
    MemoryByte last;
    uint32_t page = UINT32_MAX;  // the last page marked written
    do {
      last = b;
      const uint32_t address = (b.address_high & 0x0Fu) << 16 | b.address_low;  // 20 bits
      if (address < installed) {
        memory[address] = b.value;
        if (address >> kPageShift != page) {
          page = address >> kPageShift;
          written_pages_[page >> 6] |= uint64_t{1} << (page & 63);
        }
        if (address == 0) memory[gf1::kMaxMemory] = b.value;
      }
    } while (next(&b));
    register_select_ = gf1::kRegDramAddressHigh;
    data_latch_ = static_cast<uint16_t>((last.address_low & 0x00FF) | last.address_high << 8);
    dram_address_ = (last.address_high & 0x0Fu) << 16 | last.address_low;
    held_valid_ = 0;  // a held voice may rest on these bytes
    held_sum_ = {};
  }
  uint8_t reset_register() const { return reset_; }
  uint8_t mix_control() const { return mix_control_; }
  bool output_enabled() const;
  // Output samples (left and right count apart) whose mix lay beyond the 16-bit rails.
  uint64_t clipped_samples() const { return clipped_samples_; }

  // Chooses how 8-bit voices are mixed and the mix is clipped; false (and no change) if this
  // build or processor lacks that path. The choice outlives power_on_reset().
  bool set_mix_path(gf1::MixPath path);
  gf1::MixPath mix_path() const { return mix_path_; }

 private:
  static constexpr size_t kChunkFrames = 256;
  static constexpr uint32_t kPageShift = 12;
  static constexpr size_t kPages = size_t{gf1::kMaxMemory} >> kPageShift;

  // A power-up chip of `installed` bytes round card memory that is already all zero.
  struct AdoptMemory {};
  // Card memory comes zeroed from the allocator (fresh pages from the system for a buffer
  // this large), so that its pages are touched only where bytes are written: most of 1 MiB
  // stays untouched and costs nothing to set up.
  template <typename T>
  struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(size_t n) {
      if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
    void deallocate(T* p, size_t) { std::free(p); }
    // Value-initialised elements are already zero.
    template <typename U>
    void construct(U*) {}
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    bool operator==(const ZeroedAllocator&) const = default;
  };
  using Memory = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;
  Gf1(uint32_t installed, Memory&& zeroed_memory, AdoptMemory);

  // No active voice moves or ramps and each sits at a volume that makes no sound (or the chip
  // is held in reset): nothing the chip puts out depends on card memory. Kept until a voice
  // register or the reset register is written.
  bool memory_unheard() {
    if (unheard_ == Unheard::kUnknown)
      unheard_ = find_memory_unheard() ? Unheard::kYes : Unheard::kNo;
    return unheard_ == Unheard::kYes;
  }
  bool find_memory_unheard() const;
  void write_register(uint16_t value);  // the selected register, the latch's full value
  // The same, with the card memory address (which the sample upload sets for every byte) taken
  // here without a call.
  void take_register(uint16_t value) {
    if (register_select_ == gf1::kRegDramAddressLow) {
      dram_address_ = (dram_address_ & 0xF0000) | value;
    } else if (register_select_ == gf1::kRegDramAddressHigh) {
      dram_address_ = (dram_address_ & 0x0FFFF) | (value >> 8 & 0x0Fu)
                                                      << 16;  // upper nibble unused
    } else {
      write_register(value);
    }
  }
  uint16_t read_register(bool acknowledge);
  void enter_reset();
  // Whether voice `index` sits still; if so its value is kept and added to the held sum.
  bool hold(int index);
  // The voice's kept value is no longer valid: taken out of the sum.
  void drop_held(int index);
  void render_voice(Gf1Voice& v, size_t frames);
  template <bool kSixteenBit>
  void mix_span(Gf1Voice& v, size_t first, size_t count, bool moving);
  template <bool kSixteenBit>
  void mix_ramping_every_frame(Gf1Voice& v, size_t first, size_t count, bool moving);
  void wave_boundary(Gf1Voice& v);
  void ramp_step(Gf1Voice& v);
  void raise_irq(int voice, bool wave);

  // Always 1 MiB and one byte (a mirror of address 0), then kMemoryTail bytes that stay 0 so
  // that a 16-byte load at any address reads inside the buffer; bytes above the installed size
  // stay 0.
  static constexpr size_t kMemoryTail = 15;
  Memory memory_;
  uint32_t installed_;
  // One bit per 4 KiB page of card memory written since power-up.
  std::array<uint64_t, kPages / 64> written_pages_{};
  uint8_t mix_control_ = gf1::kMixPowerUp;
  uint8_t voice_select_ = 0;
  uint8_t register_select_ = 0;
  uint16_t data_latch_ = 0;
  uint32_t dram_address_ = 0;
  uint8_t reset_ = 0;  // comes up held in reset, DAC off
  uint8_t dma_control_ = 0;
  uint8_t timer_control_ = 0;
  uint8_t sampling_control_ = 0;
  int active_voices_ = gf1::kPowerUpActiveVoices;
  uint32_t wave_irq_pending_ = 0;  // one bit per voice
  uint32_t ramp_irq_pending_ = 0;
  uint64_t clipped_samples_ = 0;
  gf1::MixPath mix_path_ = gf1::fastest_mix_path();
  std::array<Gf1Voice, gf1::kVoices> voices_{};
  // The chunk's mix: the left samples, then the right ones (apart, so that a voice's left and
  // right products need no interleaving; they are interleaved once, when the chunk is clipped).
  alignas(32) std::array<int32_t, kChunkFrames * 2> mix_{};
  std::array<int32_t, kChunkFrames> block_{};  // one voice's interpolated samples of a span
  // What each voice that sits still adds to every frame, valid where its bit is set.
  struct Held {
    int32_t left;
    int32_t right;
  };
  std::array<Held, gf1::kVoices> held_{};
  uint32_t held_valid_ = 0;
  Held held_sum_{};  // of the voices whose bit is set
  enum class Unheard : uint8_t { kUnknown, kYes, kNo };
  Unheard unheard_ = Unheard::kUnknown;
};

}  // namespace zembrot
