// The ROM services of the small PC's screen, keyboard and mouse: the video BIOS (INT 10h: mode
// set 03h/13h, block colour load 1012h, the VGA check 12h/BL=36h), the keyboard BIOS (INT 16h
// 00h and 01h over the BIOS data area's buffer) and the mouse driver (INT 33h 0, 3, 4, 7, 8).
// The driver's state and the host's requests live in the machine's device area beside the VGA,
// so parent and child see one driver. A host (window or headless) is told of mode sets and
// brings its input up to date at every input query.
#pragma once

#include <cstdint>

#include "platform/devices/vga/vga.h"
#include "platform/machine/machine.h"

namespace zembrot {

constexpr uint8_t kVideoBiosVector = 0x10;
constexpr uint8_t kKeyboardBiosVector = 0x16;
constexpr uint8_t kMouseDriverVector = 0x33;

// INT 10h.
constexpr uint8_t kVideoSetMode = 0x00;  // AH; AL = mode, bit 7 keeps display memory
constexpr uint8_t kVideoModeKeepMemory = 0x80;
constexpr uint8_t kVideoPalette = 0x10;  // AH; AL = 12h: block of colour registers
constexpr uint8_t kVideoPaletteSetBlock = 0x12;
constexpr uint8_t kVideoAlternateSelect = 0x12;  // AH; BL = 36h: video refresh control
constexpr uint8_t kVideoRefreshControl = 0x36;
constexpr uint8_t kVideoFunctionSupported = 0x12;  // AL answered by a VGA BIOS
constexpr uint32_t kTextModeMemory = 0xB8000;
constexpr uint32_t kTextModeCells = 80 * 25;
constexpr uint16_t kBlankTextCell = 0x0720;  // space, light grey on black

// INT 16h (AH).
constexpr uint8_t kKeyboardRead = 0x00;
constexpr uint8_t kKeyboardStatus = 0x01;

// INT 33h (AX).
constexpr uint16_t kMouseReset = 0;
constexpr uint16_t kMouseGetPositionAndButtons = 3;
constexpr uint16_t kMouseSetPosition = 4;
constexpr uint16_t kMouseSetHorizontalRange = 7;
constexpr uint16_t kMouseSetVerticalRange = 8;
constexpr uint16_t kMouseInstalled = 0xFFFF;
constexpr uint16_t kMouseButtonCount = 3;
constexpr uint16_t kMouseLeft = 1u << 0, kMouseRight = 1u << 1, kMouseMiddle = 1u << 2;

// The mouse driver and the host's requests, at kInputStateOffset of the device area.
struct InputState {
  static constexpr uint32_t kMagic = 0x31534E49;  // "INS1"
  uint32_t magic;
  int16_t mouse_x, mouse_y;  // in screen pixels, always within the ranges
  uint16_t mouse_buttons;    // bit 0 left, 1 right, 2 middle
  int16_t x_min, x_max, y_min, y_max;
  uint16_t reserved;
  // Set (through std::atomic_ref, from any thread) when the host wants the programs to leave:
  // the window was closed, or a signal came. From then on the keyboard has an Escape for every
  // program that looks for a key: see keyboard_bios.
  uint32_t quit;
  // Non-zero when the host stopped a run; the process that booted the machine exits with it.
  uint32_t stop_code;
  // While leaving: set when a read has just taken the host's Escape, so that the next status
  // check finds the buffer empty (a loop that empties the buffer then ends).
  uint32_t quit_escape_taken;
};
constexpr uint32_t kInputStateOffset = 0x1000;
static_assert(kInputStateOffset >= sizeof(VgaRegisters));
static_assert(kInputStateOffset + sizeof(InputState) <= kDeviceAreaBytes);

VgaRegisters& vga_registers(Machine& m);
InputState& input_state(Machine& m);
bool quit_requested(InputState& s);
void request_quit(InputState& s);

// The driver's position after a move to (x, y): clamped into the ranges.
void mouse_move_to(InputState& s, int x, int y);

enum class InputQuery { kMousePoll, kKeyCheck, kKeyWait };

class BiosHost {
 public:
  virtual ~BiosHost() = default;
  // The BIOS has set `mode`; the VGA registers and display memory are already reset.
  virtual void mode_set(uint8_t mode) = 0;
  // A program asks for input (kKeyWait: INT 16h 00h finds the buffer empty and waits). The host
  // brings keys, pointer and buttons up to date before the answer; it may wait a little for
  // host events, letting go of the machine lock meanwhile.
  virtual void input_query(InputQuery query) = 0;
  // Whether a VGA picture can be shown (a display for the window, or headless video).
  virtual bool display_available() = 0;
};

struct BiosServices {
  Machine& machine;
  BiosHost* host;  // null: no display and no keyboard or mouse input
};

// Lays out fresh shared state (text mode, default colours, empty keyboard buffer, the mouse at
// the screen's centre): done once by the process that boots the machine.
void init_bios_state(Machine& m);
// Places INT 10h, 16h and 33h in this process's ROM. `services` must outlive the machine's use.
void install_bios(BiosServices& services);
// Takes them out again (the host that placed them is going).
void uninstall_bios(Machine& m);

// What a screen host places on the machine: the VGA on the port bus (its retrace bit from
// `retrace`, or from the program's reads when null) and the BIOS services in ROM, with `host`
// told of mode sets and input queries.
class PcServices {
 public:
  PcServices(Machine& m, BiosHost* host, RetraceClock* retrace)
      : m_(m), vga_(vga_registers(m), retrace), services_{m, host} {}
  void install() {
    m_.ports().attach(&vga_, kVgaFirstPort, kVgaLastPort);
    install_bios(services_);
  }
  void uninstall() {
    m_.ports().detach(&vga_);
    uninstall_bios(m_);
  }

 private:
  Machine& m_;
  Vga vga_;
  BiosServices services_;
};

}  // namespace zembrot
