// The GF1 synthesiser: port decoding, the register file of the 32 voices and the global
// registers, card memory, and the per-frame voice model (interpolated fetch, volume, pan, address
// generator with its end compare and loop, volume ramps) behind render().
#include "platform/devices/gf1/gf1.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/devices/gf1/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The eight-frame mixer is built for any x86-64 processor and runs where the processor has AVX2.
#define ZEMBROT_GF1_AVX2 ZEMBROT_X86_VECTORS
#if ZEMBROT_GF1_AVX2
#include <immintrin.h>
#endif

namespace zembrot {

namespace gf1 {

namespace {

// 12-bit volumes at or below the one the system parks idle voices at (0x1500 in the register,
// about -88 dB) give no output at all. The curve would leave about +-1.3 LSB of a full-scale
// byte there; the software treats that value as silence, and an idle voice resting on a
// non-zero memory byte must not leave a DC offset, so the floor is placed at that volume.
constexpr uint16_t kSilentVolume12 = volume12_of_register(0x1500);

constexpr uint32_t kPanSteps = 15;

constexpr uint8_t kDmaTerminalCount = 0x40;  // read-and-clear flag in 0x41 and 0x49
constexpr uint8_t kIrqSourceNone = 0xE0;
constexpr uint8_t kIrqSourceAlways = 0x20;
constexpr uint8_t kIrqSourceNoWave = 0x80;
constexpr uint8_t kIrqSourceNoRamp = 0x40;
constexpr uint8_t kOpenBus = 0xFF;

constexpr int16_t clamp16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

}  // namespace

// The chip's volume is piecewise linear inside each octave: exponent E (bits 11..8 of the
// 12-bit value) picks the octave and the mantissa M (bits 7..0) steps linearly through it,
// gain = (1 + M/256) * 2^(E-16). This is the curve the vendor's own linear-to-log table inverts
// exactly; the smooth exponential that emulators use sits up to half a dB below it mid-octave.
uint32_t volume_gain_q16(uint16_t volume12) {
  volume12 &= kMaxVolume12;
  if (volume12 <= kSilentVolume12) return 0;
  const uint32_t exponent = volume12 >> 8;
  const uint32_t mantissa = volume12 & 0xFF;
  return ((256 + mantissa) << exponent) >> 8;
}

}  // namespace gf1

using namespace gf1;

Gf1::Gf1(uint32_t memory_bytes)
    : memory_(kMaxMemory + 1 + kMemoryTail), installed_(std::min(memory_bytes, kMaxMemory)) {}

Gf1::Gf1(uint32_t installed, Memory&& zeroed_memory, AdoptMemory)
    : memory_(std::move(zeroed_memory)), installed_(installed) {}

void Gf1::power_on_reset() {
  for (size_t word = 0; word < written_pages_.size(); ++word) {
    for (uint64_t bits = written_pages_[word]; bits != 0; bits &= bits - 1) {
      const size_t page = word * 64 + static_cast<size_t>(std::countr_zero(bits));
      std::fill_n(memory_.begin() + static_cast<std::ptrdiff_t>(page << kPageShift),
                  size_t{1} << kPageShift, uint8_t{0});
    }
  }
  memory_[kMaxMemory] = 0;
  // Every register from the constructor's own initialisers, round the memory just cleared.
  const MixPath path = mix_path_;
  *this = Gf1(installed_, std::move(memory_), AdoptMemory{});
  mix_path_ = path;
}

bool Gf1::set_mix_path(MixPath path) {
  if (!mix_path_available(path)) return false;
  mix_path_ = path;
  return true;
}

bool Gf1::output_enabled() const {
  return (reset_ & kResetRun) && (reset_ & kResetDacEnable) && !(mix_control_ & kMixLineOutOff);
}

uint8_t Gf1::in8(uint16_t offset) {
  switch (offset) {
    case kPortIrqStatus: {
      uint8_t status = 0;
      if (wave_irq_pending_) status |= kIrqStatusWavetable;
      if (ramp_irq_pending_) status |= kIrqStatusRamp;
      return status;
    }
    case kPortVoiceSelect:
      return voice_select_;
    case kPortRegisterSelect:
      return register_select_;
    case kPortDataLow:
      return static_cast<uint8_t>(read_register(false));
    case kPortDataHigh:
      return static_cast<uint8_t>(read_register(true) >> 8);
    case kPortDramData:
      return memory_[dram_address_ & kAddressMask];
    default:
      return kOpenBus;  // write-only or unused ports, including mix control
  }
}

uint16_t Gf1::in16(uint16_t offset) {
  if (offset == kPortDataLow) return read_register(true);
  const uint8_t low = in8(offset);
  return static_cast<uint16_t>(low | in8(static_cast<uint16_t>(offset + 1)) << 8);
}

void Gf1::raise_irq(int voice, bool wave) {
  const uint32_t bit = 1u << voice;
  if (wave) {
    wave_irq_pending_ |= bit;
  } else {
    ramp_irq_pending_ |= bit;
  }
}

void Gf1::enter_reset() {
  // Held in reset the chip stops every voice and ramp and silences it; card memory is kept.
  for (Gf1Voice& v : voices_) {
    v.control = kVcStopped | kVcStop;
    v.volume_control = kRcStopped | kRcStop;
    v.volume12 = 0;
    v.pan = 7;
  }
  active_voices_ = kPowerUpActiveVoices;
  dma_control_ = 0;
  timer_control_ = 0;
  sampling_control_ = 0;
  wave_irq_pending_ = 0;
  ramp_irq_pending_ = 0;
  held_valid_ = 0;
  held_sum_ = {};
  unheard_ = Unheard::kUnknown;
}

bool Gf1::find_memory_unheard() const {
  if (!(reset_ & kResetRun)) return true;
  for (int i = 0; i < active_voices_; ++i) {
    const Gf1Voice& v = voices_[static_cast<size_t>(i)];
    const bool still =
        (v.control & (kVcStopped | kVcStop)) && (v.volume_control & (kRcStopped | kRcStop));
    if (!still || volume_gain_q16(v.volume12) != 0) return false;
  }
  return true;
}

void Gf1::write_register(uint16_t value) {
  const int index = voice_select_ & (kVoices - 1);  // five voice number bits are decoded
  Gf1Voice& v = voices_[static_cast<size_t>(index)];
  const auto byte = static_cast<uint8_t>(value >> 8);  // 8-bit registers take the high byte
  const uint32_t bit = 1u << index;
  drop_held(index);  // whatever the register, the voice's held value is made afresh
  if (register_select_ <= kRegIrqSource || register_select_ == kRegReset) {
    unheard_ = Unheard::kUnknown;
  }
  switch (register_select_) {
    case kRegVoiceControl:
      v.control = byte & ~kVcIrqPending;
      // Writing the pending bit together with the enable raises an interrupt; else it clears.
      if ((byte & kVcIrqPending) && (byte & kVcIrqEnable)) {
        wave_irq_pending_ |= bit;
      } else {
        wave_irq_pending_ &= ~bit;
      }
      break;
    case kRegFrequency:
      v.frequency = value;
      break;
    case kRegStartHigh:
      v.start = AddressRegisters::with_high(v.start, value);
      break;
    case kRegStartLow:
      v.start = AddressRegisters::with_low(v.start, value & AddressRegisters::kBoundLowMask);
      break;
    case kRegEndHigh:
      v.end = AddressRegisters::with_high(v.end, value);
      break;
    case kRegEndLow:
      v.end = AddressRegisters::with_low(v.end, value & AddressRegisters::kBoundLowMask);
      break;
    case kRegRampRate:
      v.ramp_rate = byte;
      break;
    case kRegRampStart:
      v.ramp_start = byte;
      break;
    case kRegRampEnd:
      v.ramp_end = byte;
      break;
    case kRegVolume:
      v.volume12 = volume12_of_register(value);
      break;
    case kRegCurrentHigh:
      v.position = AddressRegisters::with_high(v.position, value);
      break;
    case kRegCurrentLow:
      v.position = AddressRegisters::with_low(v.position, value);
      break;
    case kRegPan:
      v.pan = byte & 0x0F;
      break;
    case kRegVolumeControl:
      v.volume_control = byte & ~kRcIrqPending;
      v.ramp_countdown = static_cast<uint16_t>(RampRate{v.ramp_rate}.period_frames());
      if ((byte & kRcIrqPending) && (byte & kRcIrqEnable)) {
        ramp_irq_pending_ |= bit;
      } else {
        ramp_irq_pending_ &= ~bit;
      }
      break;
    case kRegActiveVoices:
      // Five bits count the voices; counts below 14 are taken as written (the rate rises), as
      // observed on later cards, rather than forced up to 14.
      active_voices_ = ActiveVoicesRegister::count(byte);
      // Voices past the new count add nothing any more.
      held_valid_ = 0;
      held_sum_ = {};
      break;
    case kRegDmaControl:
      dma_control_ = byte;
      break;
    case kRegDramAddressLow:
      dram_address_ = (dram_address_ & 0xF0000) | value;
      break;
    case kRegDramAddressHigh:
      dram_address_ = (dram_address_ & 0x0FFFF) | (byte & 0x0Fu) << 16;  // upper nibble unused
      break;
    case kRegTimerControl:
      timer_control_ = byte;
      break;
    case kRegSamplingControl:
      sampling_control_ = byte;
      break;
    case kRegReset:
      // Entering reset clears DAC and interrupt enable; any write with the run bit set takes
      // all three bits as written, also the one that takes the chip out of reset.
      if (!(byte & kResetRun)) {
        enter_reset();
        reset_ = 0;
      } else {
        reset_ = byte & (kResetRun | kResetDacEnable | kResetIrqEnable);
      }
      break;
    default:
      break;  // unknown and read-only register numbers are ignored
  }
}

uint16_t Gf1::read_register(bool acknowledge) {
  const int index = voice_select_ & (kVoices - 1);
  const Gf1Voice& v = voices_[static_cast<size_t>(index)];
  const uint32_t bit = 1u << index;
  auto byte = [](uint32_t b) { return static_cast<uint16_t>((b & 0xFF) << 8); };
  switch (register_select_) {
    case kRegRead | kRegVoiceControl:
      return byte(v.control | ((wave_irq_pending_ & bit) ? kVcIrqPending : 0));
    case kRegRead | kRegFrequency:
      return v.frequency;
    case kRegRead | kRegStartHigh:
      return AddressRegisters::high(v.start);
    case kRegRead | kRegStartLow:
      return AddressRegisters::low(v.start);
    case kRegRead | kRegEndHigh:
      return AddressRegisters::high(v.end);
    case kRegRead | kRegEndLow:
      return AddressRegisters::low(v.end);
    case kRegRead | kRegRampRate:
      return byte(v.ramp_rate);
    case kRegRead | kRegRampStart:
      return byte(v.ramp_start);
    case kRegRead | kRegRampEnd:
      return byte(v.ramp_end);
    case kRegRead | kRegVolume:
      return register_of_volume12(v.volume12);
    case kRegRead | kRegCurrentHigh:
      return AddressRegisters::high(v.position);
    case kRegRead | kRegCurrentLow:
      return AddressRegisters::low(v.position);
    case kRegRead | kRegPan:
      return byte(v.pan);
    case kRegRead | kRegVolumeControl:
      return byte(v.volume_control | ((ramp_irq_pending_ & bit) ? kRcIrqPending : 0));
    case kRegRead | kRegActiveVoices:
      return byte(ActiveVoicesRegister::read_value(active_voices_));
    case kRegRead | kRegIrqSource: {
      // One pending voice event per read, with its voice number; the lowest voice goes first.
      const uint32_t pending = wave_irq_pending_ | ramp_irq_pending_;
      if (!pending) return byte(kIrqSourceNone);
      const int first = std::countr_zero(pending);
      const uint32_t first_bit = 1u << first;
      uint32_t source = kIrqSourceAlways | static_cast<uint32_t>(first);
      if (!(wave_irq_pending_ & first_bit)) source |= kIrqSourceNoWave;
      if (!(ramp_irq_pending_ & first_bit)) source |= kIrqSourceNoRamp;
      if (acknowledge) {
        wave_irq_pending_ &= ~first_bit;
        ramp_irq_pending_ &= ~first_bit;
      }
      return byte(source);
    }
    case kRegDmaControl: {
      const uint8_t value = dma_control_;
      if (acknowledge) dma_control_ &= ~kDmaTerminalCount;
      return byte(value);
    }
    case kRegSamplingControl: {
      const uint8_t value = sampling_control_;
      if (acknowledge) sampling_control_ &= ~kDmaTerminalCount;
      return byte(value);
    }
    case kRegDramAddressLow:
      return static_cast<uint16_t>(dram_address_);
    case kRegDramAddressHigh:
      return byte(dram_address_ >> 16);
    case kRegTimerControl:
      return byte(timer_control_);
    case kRegReset:
      return byte(reset_);
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Rendering. Each frame, every active voice in turn: the sample under its position (before the
// frame's step) times its volume and pan goes into the mix; then a running voice steps and meets
// its boundary rules, then a running ramp steps. Voices are rendered in spans of frames in which
// nothing but the position moves, so the inner loop has no boundary tests.

namespace {

struct SpanGains {
  int32_t left;
  int32_t right;
};

// Linear pan law: left (15 - p) / 15, right p / 15. It is the best supported model of the
// chip, and it makes mirror-image pan positions (6 and 9) exact mirrors.
SpanGains span_gains(const Gf1Voice& v) {
  const auto gain = static_cast<int32_t>(volume_gain_q16(v.volume12));
  const auto right_steps = static_cast<int32_t>(v.pan);
  return {gain * (static_cast<int32_t>(kPanSteps) - right_steps) / static_cast<int32_t>(kPanSteps),
          gain * right_steps / static_cast<int32_t>(kPanSteps)};
}

// 8-bit data: the signed byte is the high byte of the 16-bit sample. Addresses are 20 bits,
// and the byte after the top one mirrors address 0.
inline int32_t sample8(const uint8_t* mem, uint32_t address) {
  assert(address <= kMaxMemory);
  return static_cast<int8_t>(mem[address]);
}

// 16-bit data: word address A lives at byte address (A & 0xC0000) | (A & 0x1FFFF) << 1, so a
// 16-bit sample never leaves its 256 KiB bank.
inline int32_t sample16(const uint8_t* mem, uint32_t address) {
  address &= kAddressMask;
  const uint32_t byte_address = (address & 0xC0000) | ((address & 0x1FFFF) << 1);
  const uint32_t low = mem[byte_address];
  const uint32_t high = mem[(byte_address + 1) & kAddressMask];
  return static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
}

// Linear interpolation between the sample at the position and the next one, always, with the
// full 9-bit fraction. The partner of the last byte of a loop is the byte after the loop end,
// not the loop start: the chip fetches address + 1 whatever the loop registers say. Result in
// 16-bit sample units.
template <bool kSixteenBit>
inline int32_t fetch(const uint8_t* mem, uint32_t position) {
  const uint32_t address = position >> kFractionBits;
  const auto fraction = static_cast<int32_t>(position & ((1u << kFractionBits) - 1));
  if constexpr (kSixteenBit) {
    const int32_t s0 = sample16(mem, address);
    const int32_t s1 = sample16(mem, address + 1);
    return s0 + (((s1 - s0) * fraction) >> kFractionBits);
  } else {
    const int32_t s0 = sample8(mem, address);
    const int32_t s1 = sample8(mem, address + 1);
    // (s0 * 512 + (s1 - s0) * fraction) / 2 is the interpolated byte times 256.
    return ((s0 << kFractionBits) + (s1 - s0) * fraction) >> 1;
  }
}

// 8-bit voices mixed several frames a step, for as many whole steps as `count` holds; each
// returns how many frames it mixed, and the scalar path does the rest. Each frame is exactly
// the scalar path's, in 16-bit multiply-adds:
// - the byte pair under the position, placed as the high bytes of two 16-bit lanes, is
//   (256 s0, 256 s1), and (256 s0, 256 s1) x (512 - f, f) is 256 (s0 * 512 + (s1 - s0) * f),
//   so an arithmetic shift by 9 gives the scalar path's sample x (a power-of-two floor of a
//   power-of-two floor is one floor);
// - the weights (512 - f, f) come from a running pair (~p, p) of the position's low 16 bits in
//   the two halves of a lane, stepped with 16-bit adds that keep the halves apart: masked to 9
//   bits it is (511 - f, f), and 1 more in the low half gives the weights;
// - the gain g is split as g = 2h + b (h below 2^15, b 0 or 1), so that (x, x) x (h, h + b) is
//   x * g, which stays inside 32 bits since x fits 16 bits and g is below 2^16.
#if defined(__SSE2__)
struct Weights {
  // The running pair for position p, and what a step of d adds to it.
  static uint32_t seed(uint32_t p) { return (p & 0xFFFF) << 16 | (~p & 0xFFFF); }
  static uint32_t advance(uint32_t d) { return (d & 0xFFFF) << 16 | ((0u - d) & 0xFFFF); }
};

inline int32_t gain_pair(int32_t g) {
  const int32_t h = g >> 1;
  return h | (h + (g & 1)) << 16;
}

// The byte under a position and the one after it, as one 16-bit lane value.
inline int16_t pair_at(const uint8_t* mem, uint32_t p) {
  assert((p >> kFractionBits) < kMaxMemory);
  uint16_t w;
  std::memcpy(&w, mem + (p >> kFractionBits), sizeof w);
  return static_cast<int16_t>(w);  // the same 16 bits, as the lane insert takes them
}

// Four frames a step.
size_t mix4_sse2(const uint8_t* mem, uint32_t pos, uint32_t step, size_t count, SpanGains gains,
                 int32_t* left, int32_t* right) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i fraction_mask = _mm_set1_epi16((1 << kFractionBits) - 1);
  const __m128i low_one = _mm_set1_epi32(1);
  const __m128i left_gain = _mm_set1_epi32(gain_pair(gains.left));
  const __m128i right_gain = _mm_set1_epi32(gain_pair(gains.right));
  auto seed = [&](uint32_t k) { return static_cast<int>(Weights::seed(pos + k * step)); };
  __m128i running = _mm_set_epi32(seed(3), seed(2), seed(1), seed(0));
  const __m128i advance = _mm_set1_epi32(static_cast<int>(Weights::advance(4 * step)));
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i bytes = _mm_cvtsi32_si128(pair_at(mem, pos));  // lanes 1 to 3 are written next
    bytes = _mm_insert_epi16(bytes, pair_at(mem, pos + step), 1);
    bytes = _mm_insert_epi16(bytes, pair_at(mem, pos + 2 * step), 2);
    bytes = _mm_insert_epi16(bytes, pair_at(mem, pos + 3 * step), 3);
    pos += 4 * step;
    const __m128i samples = _mm_unpacklo_epi8(zero, bytes);
    const __m128i weights = _mm_add_epi16(_mm_and_si128(running, fraction_mask), low_one);
    running = _mm_add_epi16(running, advance);
    const __m128i x = _mm_srai_epi32(_mm_madd_epi16(samples, weights), 9);
    const __m128i twice = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xA0), 0xA0);  // (x, x)
    const __m128i l = _mm_srai_epi32(_mm_madd_epi16(twice, left_gain), 16);
    const __m128i r = _mm_srai_epi32(_mm_madd_epi16(twice, right_gain), 16);
    auto* out_l = reinterpret_cast<__m128i*>(left + i);
    auto* out_r = reinterpret_cast<__m128i*>(right + i);
    _mm_storeu_si128(out_l, _mm_add_epi32(_mm_loadu_si128(out_l), l));
    _mm_storeu_si128(out_r, _mm_add_epi32(_mm_loadu_si128(out_r), r));
  }
  return i;
}
#endif

#if ZEMBROT_GF1_AVX2
// The most a voice may step per frame for the eight-frame mixer: eight frames then read at most
// 16 bytes in a row (the fraction before the first frame, 7 steps, and the partner byte).
constexpr uint32_t kWindowStepLimit = 1024;

// Eight frames a step, for voices that step at most kWindowStepLimit: the 16 bytes from the
// lowest address of the eight are loaded once, and a byte shuffle picks each frame's pair from
// them (the padding after card memory keeps the load inside the buffer). Mixes every frame, or
// none for faster voices.
__attribute__((target("avx2"))) size_t mix8_avx2(const uint8_t* mem, uint32_t pos, uint32_t step,
                                                 size_t count, SpanGains gains, int32_t* left,
                                                 int32_t* right) {
  const bool down = static_cast<int32_t>(step) < 0;
  if ((down ? 0u - step : step) > kWindowStepLimit) return 0;
  const __m256i fraction_mask = _mm256_set1_epi16((1 << kFractionBits) - 1);
  const __m256i low_one = _mm256_set1_epi32(1);
  // Going up the first frame has the lowest address, going down the last one.
  const __m256i lowest = _mm256_set1_epi32(down ? 7 : 0);
  constexpr char z = -128;  // a shuffle index that gives a zero byte
  // The offset r in the low byte of each lane becomes the indices (zero, r, zero, r + 1).
  const __m256i spread = _mm256_setr_epi8(z, 0, z, 0, z, 4, z, 4, z, 8, z, 8, z, 12, z, 12,  //
                                          z, 0, z, 0, z, 4, z, 4, z, 8, z, 8, z, 12, z, 12);
  const __m256i pair_indices = _mm256_set1_epi32(0x01800080);
  // The low 16 bits of each lane, twice.
  const __m256i twice = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13,  //
                                         0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
  const __m256i left_gain = _mm256_set1_epi32(gain_pair(gains.left));
  const __m256i right_gain = _mm256_set1_epi32(gain_pair(gains.right));
  __m256i positions =
      _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(pos)),
                       _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(step)),
                                          _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  // Weights::seed of each lane's position.
  __m256i running = _mm256_or_si256(
      _mm256_slli_epi32(positions, 16),
      _mm256_srli_epi32(_mm256_xor_si256(_mm256_slli_epi32(positions, 16), _mm256_set1_epi32(-1)),
                        16));
  const __m256i advance_position = _mm256_set1_epi32(static_cast<int>(8 * step));
  const __m256i advance = _mm256_set1_epi32(static_cast<int>(Weights::advance(8 * step)));
  // The next eight frames' left and right values; `first` is the lane with the lowest address.
  auto next_eight = [&](__m256i first_lane, __m256i * l, __m256i * r)
      __attribute__((target("avx2"))) {
    const __m256i address = _mm256_srli_epi32(positions, kFractionBits);
    positions = _mm256_add_epi32(positions, advance_position);
    const __m256i first = _mm256_permutevar8x32_epi32(address, first_lane);
    const auto from = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(first)));
    assert(from < kMaxMemory);
    const __m256i window =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mem + from)));
    const __m256i offsets = _mm256_sub_epi32(address, first);  // 0 to 14
    const __m256i indices = _mm256_add_epi32(_mm256_shuffle_epi8(offsets, spread), pair_indices);
    const __m256i samples = _mm256_shuffle_epi8(window, indices);
    const __m256i weights = _mm256_add_epi16(_mm256_and_si256(running, fraction_mask), low_one);
    running = _mm256_add_epi16(running, advance);
    const __m256i x = _mm256_srai_epi32(_mm256_madd_epi16(samples, weights), 9);
    const __m256i xx = _mm256_shuffle_epi8(x, twice);
    *l = _mm256_srai_epi32(_mm256_madd_epi16(xx, left_gain), 16);
    *r = _mm256_srai_epi32(_mm256_madd_epi16(xx, right_gain), 16);
  };
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i l, r;
    next_eight(lowest, &l, &r);
    auto* out_l = reinterpret_cast<__m256i*>(left + i);
    auto* out_r = reinterpret_cast<__m256i*>(right + i);
    _mm256_storeu_si256(out_l, _mm256_add_epi32(_mm256_loadu_si256(out_l), l));
    _mm256_storeu_si256(out_r, _mm256_add_epi32(_mm256_loadu_si256(out_r), r));
  }
  if (i < count) {
    // A short last step: its lanes past the span are computed and dropped. Going down, those
    // lanes may have wrapped below address 0, so the lowest address is the last frame's.
    const size_t n = count - i;
    __m256i l, r;
    next_eight(down ? _mm256_set1_epi32(static_cast<int>(n - 1)) : lowest, &l, &r);
    alignas(32) int32_t last_l[8];
    alignas(32) int32_t last_r[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(last_l), l);
    _mm256_store_si256(reinterpret_cast<__m256i*>(last_r), r);
    for (size_t k = 0; k < n; ++k) {
      left[i + k] += last_l[k];
      right[i + k] += last_r[k];
    }
  }
  return count;
}

#endif

// Frames until the address generator can next meet a boundary (at least 1).
size_t frames_to_wave_event(const Gf1Voice& v) {
  const uint32_t step = v.frequency >> 1;
  const uint32_t pos = v.position;
  if (!(v.control & kVcBackward)) {
    if (pos >= v.end) return 1;
    if (step == 0) return std::numeric_limits<size_t>::max();
    return (v.end - pos + step - 1) / step;
  }
  if (pos <= v.start) return 1;
  if (step == 0) return std::numeric_limits<size_t>::max();
  // Going down, the position may wrap below 0 before it reaches start; stop there too, so the
  // compare after the span sees the wrapped value as the chip does.
  const size_t to_start = (pos - v.start + step - 1) / step;
  const size_t to_wrap = pos / step + 1;
  return std::min(to_start, to_wrap);
}

}  // namespace

namespace gf1 {

bool mix_path_available(MixPath path) {
  switch (path) {
    case MixPath::kScalar:
      return true;
    case MixPath::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case MixPath::kAvx2: {
#if ZEMBROT_GF1_AVX2
      return cpu_has_avx2();
#else
      return false;
#endif
    }
  }
  return false;
}

MixPath fastest_mix_path() {
  for (const MixPath path : {MixPath::kAvx2, MixPath::kSse2}) {
    if (mix_path_available(path)) return path;
  }
  return MixPath::kScalar;
}

const char* mix_path_name(MixPath path) {
  switch (path) {
    case MixPath::kScalar:
      return "scalar";
    case MixPath::kSse2:
      return "sse2";
    case MixPath::kAvx2:
      return "avx2";
  }
  return "?";
}

}  // namespace gf1

template <bool kSixteenBit>
void Gf1::mix_span(Gf1Voice& v, size_t first, size_t count, bool moving) {
  const SpanGains g = span_gains(v);
  // Frequency bit 0 is not used. A voice playing backwards steps down through memory; the span
  // never takes it below address 0, so the unsigned sum below stays in range until the end.
  uint32_t step = moving ? (v.frequency >> 1) : 0;
  if (v.control & kVcBackward) step = 0u - step;
  uint32_t pos = v.position;
  assert(first + count <= kChunkFrames);
  int32_t* left = mix_.data() + first;
  int32_t* right = left + kChunkFrames;
  if ((g.left | g.right) == 0) {
    v.position = (pos + step * static_cast<uint32_t>(count)) & kPositionMask;
    return;
  }
  const uint8_t* mem = memory_.data();
  if (step == 0) {
    // A stopped voice keeps sounding the (interpolated) sample under its position at its
    // current volume, as the chip does; this is why the software ramps down before it moves or
    // stops a voice, and why a finished one-shot rests on a copy of its last byte.
    const int32_t s = fetch<kSixteenBit>(mem, pos);
    const int32_t l = (s * g.left) >> 16;
    const int32_t r = (s * g.right) >> 16;
    for (size_t i = 0; i < count; ++i) {
      left[i] += l;
      right[i] += r;
    }
    return;
  }
  // 8-bit voices go eight or four frames a step; what is left (and every 16-bit voice) is
  // fetched into a block first, so that the loop applying volume and pan has no memory gathers
  // in it and the compiler can vectorise it.
  if constexpr (!kSixteenBit) {
    size_t done = 0;
#if ZEMBROT_GF1_AVX2
    if (mix_path_ == MixPath::kAvx2) done = mix8_avx2(mem, pos, step, count, g, left, right);
#endif
#if defined(__SSE2__)
    if (mix_path_ != MixPath::kScalar && count - done >= 4) {
      done += mix4_sse2(mem, pos + step * static_cast<uint32_t>(done), step, count - done, g,
                        left + done, right + done);
    }
#endif
    pos += step * static_cast<uint32_t>(done);
    left += done;
    right += done;
    count -= done;
  }
  int32_t* block = block_.data();
  for (size_t i = 0; i < count; ++i) {
    block[i] = fetch<kSixteenBit>(mem, pos);
    pos += step;
  }
  for (size_t i = 0; i < count; ++i) {
    left[i] += (block[i] * g.left) >> 16;
    right[i] += (block[i] * g.right) >> 16;
  }
  v.position = pos & kPositionMask;
}

void Gf1::wave_boundary(Gf1Voice& v) {
  const int index = static_cast<int>(&v - voices_.data());
  const bool irq = v.control & kVcIrqEnable;
  const uint32_t pos = v.position;
  if (!(v.control & kVcBackward)) {
    // End compare: the boundary is met when the position reaches or passes the end address
    // (the vendor documents the interrupt at "equals"), so a step landing exactly on the end
    // never plays the end byte as a whole sample.
    if (pos < v.end) return;
    if (v.control & kVcLoop) {
      if (v.control & kVcBidi) {
        v.control ^= kVcBackward;
        v.position = (v.end - (pos - v.end)) & kPositionMask;
      } else {
        v.position = (v.start + (pos - v.end)) & kPositionMask;  // the overshoot is carried
      }
    } else if (!(v.volume_control & kRcRollover)) {
      v.control |= kVcStopped;  // the stop bit as written stays as it is
      v.position = v.end;
    }
  } else {
    // Going down the compare is unsigned: a position that wrapped below 0 misses start.
    if (pos > v.start) return;
    if (v.control & kVcLoop) {
      if (v.control & kVcBidi) {
        v.control ^= kVcBackward;
        v.position = (v.start + (v.start - pos)) & kPositionMask;
      } else {
        v.position = (v.end - (v.start - pos)) & kPositionMask;
      }
    } else if (!(v.volume_control & kRcRollover)) {
      v.control |= kVcStopped;
      v.position = v.start;
    }
  }
  if (irq) raise_irq(index, true);
}

// One ramp step. Only the bound in the direction of travel is checked, so a ramp that starts
// beyond it lands on it at the first step (an upward ramp from above its end bound drops to
// the bound; a downward one from below its start bound jumps up to it), and one that starts on
// the far side of the other bound ramps through it. Emulators agree on this; the vendor's
// software avoids the case by writing the current volume to the start bound first.
void Gf1::ramp_step(Gf1Voice& v) {
  const int index = static_cast<int>(&v - voices_.data());
  const int increment = RampRate{v.ramp_rate}.increment();
  const int low = volume12_of_bound(v.ramp_start);
  const int high = volume12_of_bound(v.ramp_end);
  int volume = v.volume12;
  bool hit = false;
  if (!(v.volume_control & kRcDown)) {
    volume += increment;
    if (volume >= high) {
      hit = true;
      if (!(v.volume_control & kRcLoop)) {
        v.volume_control |= kRcStopped;
        volume = high;
      } else if (v.volume_control & kRcBidi) {
        v.volume_control ^= kRcDown;
        volume = high - (volume - high);
      } else {
        volume = low + (volume - high);
      }
    }
  } else {
    volume -= increment;
    if (volume <= low) {
      hit = true;
      if (!(v.volume_control & kRcLoop)) {
        v.volume_control |= kRcStopped;
        volume = low;
      } else if (v.volume_control & kRcBidi) {
        v.volume_control ^= kRcDown;
        volume = low + (low - volume);
      } else {
        volume = high - (low - volume);
      }
    }
  }
  v.volume12 = static_cast<uint16_t>(std::clamp<int>(volume, 0, kMaxVolume12));
  // A ramp that stops rests exactly on the bound it met.
  assert(!(v.volume_control & kRcStopped) || v.volume12 == low || v.volume12 == high);
  if (hit && (v.volume_control & kRcIrqEnable)) raise_irq(index, false);
}

namespace {

// Ramp steps from the present volume that meet neither bound, so that each only moves the
// volume by the increment (SIZE_MAX: the ramp never meets its bound).
size_t plain_ramp_steps(const Gf1Voice& v) {
  const int increment = RampRate{v.ramp_rate}.increment();
  const int volume = v.volume12;
  if (!(v.volume_control & kRcDown)) {
    const int high = volume12_of_bound(v.ramp_end);
    if (volume >= high) return 0;
    return increment == 0 ? SIZE_MAX : static_cast<size_t>((high - 1 - volume) / increment);
  }
  const int low = volume12_of_bound(v.ramp_start);
  if (volume <= low) return 0;
  return increment == 0 ? SIZE_MAX : static_cast<size_t>((volume - low - 1) / increment);
}

}  // namespace

// `count` frames of a voice whose ramp steps every frame, none of the steps between them
// meeting a bound and no frame but the last reaching a loop or end address: each frame as a
// one-frame span would mix it, at the volume of its own step, without a span's set-up each.
// The step after the last frame is left to the caller (ramp_step), as after a span.
template <bool kSixteenBit>
void Gf1::mix_ramping_every_frame(Gf1Voice& v, size_t first, size_t count, bool moving) {
  assert(count >= 1 && first + count <= kChunkFrames);
  uint32_t step = moving ? (v.frequency >> 1) : 0;
  if (v.control & kVcBackward) step = 0u - step;
  const int increment = RampRate{v.ramp_rate}.increment();
  const int change = (v.volume_control & kRcDown) ? -increment : increment;
  const uint8_t* mem = memory_.data();
  int32_t* left = mix_.data() + first;
  int32_t* right = left + kChunkFrames;
  uint32_t pos = v.position;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) v.volume12 = static_cast<uint16_t>(v.volume12 + change);
    const SpanGains g = span_gains(v);
    if ((g.left | g.right) != 0) {
      const int32_t s = fetch<kSixteenBit>(mem, pos);
      left[i] += (s * g.left) >> 16;
      right[i] += (s * g.right) >> 16;
    }
    pos = (pos + step) & kPositionMask;
  }
  v.position = pos;
}

void Gf1::render_voice(Gf1Voice& v, size_t frames) {
  size_t done = 0;
  while (done < frames) {
    const bool moving = !(v.control & (kVcStopped | kVcStop));
    const bool ramping = !(v.volume_control & (kRcStopped | kRcStop));
    size_t span = frames - done;
    if (moving) span = std::min(span, frames_to_wave_event(v));
    uint32_t period = 0;
    // A ramp that steps every frame (the player's ramps before a note) would make a span of
    // every frame; the frames up to the step that meets a bound go together instead, each at
    // its own step's volume, and only the step after the last is left for below.
    bool every_frame = false;
    if (ramping) {
      period = RampRate{v.ramp_rate}.period_frames();
      if (v.ramp_countdown == 0 || v.ramp_countdown > period) {
        v.ramp_countdown = static_cast<uint16_t>(period);
      }
      const size_t plain = period == 1 ? plain_ramp_steps(v) : 0;
      every_frame = plain > 0 && span > 1;
      if (every_frame) {
        span = plain >= span ? span : plain + 1;  // plain may be SIZE_MAX: no bound ahead
      } else {
        span = std::min<size_t>(span, v.ramp_countdown);
      }
    }
    assert(span > 0 && done + span <= frames);
    const bool wide = v.control & kVc16Bit;
    if (every_frame) {
      wide ? mix_ramping_every_frame<true>(v, done, span, moving)
           : mix_ramping_every_frame<false>(v, done, span, moving);
    } else {
      wide ? mix_span<true>(v, done, span, moving) : mix_span<false>(v, done, span, moving);
    }
    done += span;
    if (moving) wave_boundary(v);
    assert(v.position <= kPositionMask);
    if (ramping) {
      v.ramp_countdown = every_frame ? 0 : static_cast<uint16_t>(v.ramp_countdown - span);
      if (v.ramp_countdown == 0) {
        ramp_step(v);
        v.ramp_countdown = static_cast<uint16_t>(period);
      }
    }
  }
}

namespace {

// The mix (left samples at `left`, right ones at `right`) plus the still voices' values,
// interleaved and held at the 16-bit rails; returns how many samples met a rail. With SSE2 four
// frames go at a time: the saturating pack holds them at the rails exactly as the scalar clamp
// does, and two compares find the ones that met a rail.
#if ZEMBROT_GF1_AVX2
// Eight frames a step of what clip_to_16_bits does; returns the frames done (a multiple of 8)
// and adds the samples that met a rail to `clipped`.
__attribute__((target("avx2"))) size_t clip8_avx2(const int32_t* left, const int32_t* right,
                                                  int32_t held_left, int32_t held_right,
                                                  int16_t* stereo, size_t frames,
                                                  uint64_t* clipped) {
  const __m256i add_left = _mm256_set1_epi32(held_left);
  const __m256i add_right = _mm256_set1_epi32(held_right);
  const __m256i high = _mm256_set1_epi32(std::numeric_limits<int16_t>::max());
  const __m256i low = _mm256_set1_epi32(std::numeric_limits<int16_t>::min());
  __m256i rails = _mm256_setzero_si256();  // minus the count of samples that met a rail
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m256i l =
        _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + i)), add_left);
    const __m256i r = _mm256_add_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + i)), add_right);
    // Within each 128-bit half the unpacks give frames (0, 1) and (2, 3), then (4, 5) and
    // (6, 7); the pack keeps the halves apart, so frames 0 to 3 land in the low half.
    const __m256i lo = _mm256_unpacklo_epi32(l, r);
    const __m256i hi = _mm256_unpackhi_epi32(l, r);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(stereo + 2 * i), _mm256_packs_epi32(lo, hi));
    rails = _mm256_add_epi32(
        rails, _mm256_or_si256(_mm256_cmpgt_epi32(l, high), _mm256_cmpgt_epi32(low, l)));
    rails = _mm256_add_epi32(
        rails, _mm256_or_si256(_mm256_cmpgt_epi32(r, high), _mm256_cmpgt_epi32(low, r)));
  }
  alignas(32) int32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), rails);
  int64_t sum = 0;
  for (int32_t lane : lanes) sum += lane;
  *clipped += static_cast<uint64_t>(-sum);
  return i;
}
#endif

uint64_t clip_to_16_bits(const int32_t* left, const int32_t* right, int32_t held_left,
                         int32_t held_right, int16_t* stereo, size_t frames, gf1::MixPath path) {
  uint64_t clipped = 0;
  size_t i = 0;
#if ZEMBROT_GF1_AVX2
  if (path == gf1::MixPath::kAvx2)
    i = clip8_avx2(left, right, held_left, held_right, stereo, frames, &clipped);
#else
  (void)path;
#endif
#if defined(__SSE2__)
  const __m128i add_left = _mm_set1_epi32(held_left);
  const __m128i add_right = _mm_set1_epi32(held_right);
  const __m128i high = _mm_set1_epi32(std::numeric_limits<int16_t>::max());
  const __m128i low = _mm_set1_epi32(std::numeric_limits<int16_t>::min());
  __m128i rails = _mm_setzero_si128();  // minus the count of samples that met a rail, per lane
  for (; path != gf1::MixPath::kScalar && i + 4 <= frames; i += 4) {
    const __m128i l =
        _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i)), add_left);
    const __m128i r =
        _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i)), add_right);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(stereo + 2 * i),
                     _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
    rails = _mm_add_epi32(rails, _mm_or_si128(_mm_cmpgt_epi32(l, high), _mm_cmplt_epi32(l, low)));
    rails = _mm_add_epi32(rails, _mm_or_si128(_mm_cmpgt_epi32(r, high), _mm_cmplt_epi32(r, low)));
  }
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), rails);
  clipped += static_cast<uint64_t>(-(int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3]));
#endif
  for (; i < frames; ++i) {
    const int32_t l = left[i] + held_left;
    const int32_t r = right[i] + held_right;
    stereo[2 * i] = clamp16(l);
    stereo[2 * i + 1] = clamp16(r);
    clipped += (stereo[2 * i] != l) + (stereo[2 * i + 1] != r);
  }
  return clipped;
}

}  // namespace

// A voice whose address generator and ramp are both stopped adds the same value to every frame.
// The value stays the same until the voice's registers or card memory are written, so it is
// kept from one chunk to the next, and so is the sum of all such values.
bool Gf1::hold(int index) {
  const uint32_t bit = 1u << index;
  assert(!(held_valid_ & bit));
  const Gf1Voice& v = voices_[static_cast<size_t>(index)];
  if (!(v.control & (kVcStopped | kVcStop)) || !(v.volume_control & (kRcStopped | kRcStop))) {
    return false;
  }
  const SpanGains g = span_gains(v);
  int32_t l = 0, r = 0;
  if ((g.left | g.right) != 0) {
    const int32_t s = (v.control & kVc16Bit) ? fetch<true>(memory_.data(), v.position)
                                             : fetch<false>(memory_.data(), v.position);
    l = (s * g.left) >> 16;
    r = (s * g.right) >> 16;
  }
  held_[static_cast<size_t>(index)] = {l, r};
  held_valid_ |= bit;
  held_sum_.left += l;
  held_sum_.right += r;
  return true;
}

void Gf1::drop_held(int index) {
  const uint32_t bit = 1u << index;
  if (!(held_valid_ & bit)) return;
  held_valid_ &= ~bit;
  held_sum_.left -= held_[static_cast<size_t>(index)].left;
  held_sum_.right -= held_[static_cast<size_t>(index)].right;
}

void Gf1::render(int16_t* stereo, size_t frames) {
  if (!(reset_ & kResetRun)) {
    // Held in reset nothing runs and nothing sounds.
    std::memset(stereo, 0, frames * 2 * sizeof(int16_t));
    return;
  }
  // With the DAC off or the line output switched off the voices still run; only the output
  // is silent.
  const bool audible = output_enabled();
  assert(active_voices_ >= 1 && active_voices_ <= kVoices);
  while (frames > 0) {
    const size_t n = std::min(frames, kChunkFrames);
    // Most voices sit still between notes: their values are summed once, and only the voices
    // that move or ramp are mixed frame by frame.
    const uint32_t active = active_voices_ == kVoices ? ~0u : (1u << active_voices_) - 1;
    assert((held_valid_ & ~active) == 0);
    bool mixed = false;
    for (uint32_t rest = active & ~held_valid_; rest != 0; rest &= rest - 1) {
      const int i = std::countr_zero(rest);
      if (hold(i)) continue;
      Gf1Voice& v = voices_[static_cast<size_t>(i)];
      if (!mixed) {
        std::fill_n(mix_.begin(), n, 0);
        std::fill_n(mix_.begin() + kChunkFrames, n, 0);
        mixed = true;
      }
      render_voice(v, n);
    }
    const int32_t held_left = held_sum_.left;
    const int32_t held_right = held_sum_.right;
    if (!audible) {
      std::memset(stereo, 0, n * 2 * sizeof(int16_t));
    } else if (!mixed) {
      const int16_t left = clamp16(held_left);
      const int16_t right = clamp16(held_right);
      clipped_samples_ += n * ((left != held_left) + (right != held_right));
      for (size_t i = 0; i < n; ++i) {
        stereo[2 * i] = left;
        stereo[2 * i + 1] = right;
      }
    } else {
      // Voices add up with no scaling by their number and clip hard at the 16-bit rails.
      clipped_samples_ += clip_to_16_bits(mix_.data(), mix_.data() + kChunkFrames, held_left,
                                          held_right, stereo, n, mix_path_);
    }
    stereo += 2 * n;
    frames -= n;
  }
}

}  // namespace zembrot
