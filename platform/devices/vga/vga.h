// The VGA of the small PC: the colour table (DAC) ports, the CRT controller's start address, the
// input status register's retrace bit, and the 320 x 200 picture that mode 13h shows from the
// 64 KiB window at 0xA000. The registers live in the machine's shared device area, so every
// process on the machine sees one VGA.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/machine/port_bus.h"

namespace zembrot {

// Ports.
constexpr uint16_t kVgaDacReadIndexPort = 0x3C7;   // write: index for reading; read: DAC state
constexpr uint16_t kVgaDacWriteIndexPort = 0x3C8;  // index for writing (also readable)
constexpr uint16_t kVgaDacDataPort = 0x3C9;        // red, green, blue of the current index
constexpr uint16_t kVgaCrtcIndexPort = 0x3D4;      // 16-bit writes: index low, value high
constexpr uint16_t kVgaCrtcDataPort = 0x3D5;
constexpr uint16_t kVgaInputStatusPort = 0x3DA;
constexpr uint16_t kVgaFirstPort = kVgaDacReadIndexPort;
constexpr uint16_t kVgaLastPort = kVgaInputStatusPort;

// CRT controller registers.
constexpr uint8_t kCrtcStartAddressHigh = 0x0C;
constexpr uint8_t kCrtcStartAddressLow = 0x0D;
constexpr uint8_t kCrtcRegisterCount = 0x19;

// Input status register 1.
constexpr uint8_t kInputStatusDisplayDisabled = 1u << 0;  // horizontal or vertical blanking
constexpr uint8_t kInputStatusVerticalRetrace = 1u << 3;

// DAC state as port 0x3C7 reports it: the last index written was for reading or for writing.
constexpr uint8_t kDacStateWriting = 0x00;
constexpr uint8_t kDacStateReading = 0x03;
constexpr uint8_t kDacComponentMask = 0x3F;  // six bits per component

// A colour table component as the 8 bits a host shows: its six bits scaled by 255 / 63,
// rounded, so that 63 is full brightness.
constexpr uint8_t dac_to_8bit(uint8_t component) {
  return static_cast<uint8_t>(((component & kDacComponentMask) * 255 + 31) / 63);
}
// The inverse, rounded to the nearest level; exact for every value dac_to_8bit gives.
constexpr uint8_t dac_from_8bit(uint8_t v) {
  return static_cast<uint8_t>((v * 63 + 127) / 255);
}

// Video modes the BIOS sets.
constexpr uint8_t kVideoModeText = 0x03;
constexpr uint8_t kVideoMode13h = 0x13;

constexpr uint32_t kVgaWindowLinear = 0xA0000;
constexpr uint32_t kVgaWindowBytes = 0x10000;
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr uint32_t kScreenBytes = kScreenWidth * kScreenHeight;
constexpr uint32_t kDacBytes = 256 * 3;
// In mode 13h the CRT controller counts its start address in 4-byte units.
constexpr uint32_t kMode13hStartUnitBytes = 4;

// The VGA's registers as they lie at offset 0 of the machine's device area. Plain bytes only:
// the record is shared memory that parent and child map alike.
struct VgaRegisters {
  static constexpr uint32_t kMagic = 0x31414756;  // "VGA1"
  uint32_t magic;
  uint8_t mode;                 // 0x03 or 0x13, as the BIOS last set it
  uint8_t dac_write_index;      // the colour the next write to 0x3C9 goes to
  uint8_t dac_write_component;  // 0 red, 1 green, 2 blue
  uint8_t dac_read_index;
  uint8_t dac_read_component;
  uint8_t dac_state;  // kDacStateWriting or kDacStateReading
  uint8_t crtc_index;
  uint8_t reserved;
  uint8_t crtc[kCrtcRegisterCount];
  uint8_t reserved2[7];
  uint8_t dac[kDacBytes];  // red, green, blue per colour, 0..63
  uint32_t status_reads;   // reads of 0x3DA, for the read-driven retrace
};
static_assert(std::is_trivially_copyable_v<VgaRegisters>);
constexpr uint32_t kVgaRegistersOffset = 0;  // in the device area
static_assert(sizeof(VgaRegisters) <= 0x1000, "the VGA takes the first 4 KiB of the device area");

// Says whether the display is in vertical retrace now. Without one the retrace bit follows the
// program's own reads of the input status register.
class RetraceClock {
 public:
  virtual ~RetraceClock() = default;
  virtual bool in_vertical_retrace() = 0;
};

// The display's timing, for a retrace clock that follows real time: mode 13h refreshes at 70 Hz,
// and the retrace bit is set for the first part of every frame.
constexpr auto kVgaFramePeriod = std::chrono::nanoseconds(1'000'000'000 / 70);
constexpr auto kVgaRetraceLength = std::chrono::microseconds(1000);

// The read-driven retrace: the bit stays for this many reads, then toggles, so a wait for the
// next retrace takes at most four reads and a headless run no longer than its work needs.
constexpr uint32_t kReadsPerRetracePhase = 2;

// The standard colours that the BIOS loads on a mode set: 16 colours, 16 greys, 9 groups of 24
// hues (three brightnesses at three saturations), 8 black.
std::array<uint8_t, kDacBytes> vga_default_palette();

class Vga : public PortDevice {
 public:
  // `regs` is the shared record; `clock` (may be null) paces the retrace bit.
  explicit Vga(VgaRegisters& regs, RetraceClock* clock = nullptr) : regs_(regs), clock_(clock) {}

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  // A 16-bit write to 0x3D4 is the port bus's pair of byte writes: the index from the low byte,
  // then the register at 0x3D5 from the high byte, as the CRT controller decodes it.

  void set_retrace_clock(RetraceClock* clock) { clock_ = clock; }
  VgaRegisters& registers() { return regs_; }
  const VgaRegisters& registers() const { return regs_; }

  // Fresh registers for a mode set: default colours, start address 0, DAC indices 0.
  static void reset(VgaRegisters& regs, uint8_t mode);
  // The start address as a byte offset into the 64 KiB window.
  static uint32_t display_start_bytes(const VgaRegisters& regs);
  // The 320 x 200 colour indices the display shows: from the start address on, wrapping within
  // the 64 KiB window as the VGA's display memory does.
  static void compose(const VgaRegisters& regs, const uint8_t* window, uint8_t* pixels);

  // The 256 colours of a colour table (`dac`, kDacBytes) as red, green, blue and an opaque
  // alpha byte each, through dac_to_8bit: the colours the window, the page and every
  // screenshot show.
  static std::array<uint8_t, 256 * 4> rgba_colours(const uint8_t* dac) {
    std::array<uint8_t, 256 * 4> rgba{};
    for (uint32_t c = 0; c < 256; ++c) {
      for (uint32_t k = 0; k < 3; ++k) rgba[4 * c + k] = dac_to_8bit(dac[3 * c + k]);
      rgba[4 * c + 3] = 0xFF;
    }
    return rgba;
  }
  // A composed picture (kScreenBytes colour indices) through the colour table `dac`, four bytes
  // a pixel into `rgba` as rgba_colours gives them.
  static void to_rgba(const uint8_t* pixels, const uint8_t* dac, uint8_t* rgba) {
    const std::array<uint8_t, 256 * 4> colours = rgba_colours(dac);
    for (uint32_t i = 0; i < kScreenBytes; ++i)
      std::memcpy(rgba + 4 * i, colours.data() + 4 * pixels[i], 4);
  }

 private:
  VgaRegisters& regs_;
  RetraceClock* clock_;
};

}  // namespace zembrot
