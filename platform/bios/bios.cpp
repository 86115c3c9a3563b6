// The video BIOS, keyboard BIOS and mouse driver of the small PC.
#include "platform/bios/bios.h"

#include <algorithm>
#include <cstring>

#include "platform/bios/keyboard_buffer.h"
#include "platform/machine/atomic_ref.h"

namespace zembrot {
namespace {

constexpr uint32_t kZeroFlag = kFlagZero;

void set_zero_flag(Regs& r, bool on) {
  r.flags = static_cast<uint16_t>(on ? (r.flags | kZeroFlag) : (r.flags & ~kZeroFlag));
}

void set_mode(BiosServices& s, uint8_t requested) {
  Machine& m = s.machine;
  uint8_t mode = requested & static_cast<uint8_t>(~kVideoModeKeepMemory);
  if (mode != kVideoModeText && mode != kVideoMode13h) return;  // no other mode on this card
  bool keep = (requested & kVideoModeKeepMemory) != 0;
  VgaRegisters& vga = vga_registers(m);
  Vga::reset(vga, mode);
  if (!keep) {
    if (mode == kVideoMode13h) {
      std::memset(m.memory() + kVgaWindowLinear, 0, kVgaWindowBytes);
    } else {
      for (uint32_t i = 0; i < kTextModeCells; ++i)
        m.write16(kTextModeMemory + i * 2, kBlankTextCell);
    }
  }
  if (s.host) s.host->mode_set(mode);
}

// AX = 1012h: CX colours from BX, three bytes each at ES:DX; the DAC's index wraps after 255.
void set_colour_block(Machine& m, const Regs& r) {
  uint32_t count = r.cx();
  const uint8_t* table = m.span(r.es, r.dx(), count * 3);
  if (!table) return;  // a table that runs off the end of memory: nothing is loaded
  VgaRegisters& vga = vga_registers(m);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t colour = static_cast<uint8_t>(r.bx() + i);
    for (int c = 0; c < 3; ++c) vga.dac[colour * 3 + c] = table[i * 3 + c] & kDacComponentMask;
  }
}

void video_bios(Machine& m, Regs& r, void* context) {
  auto& s = *static_cast<BiosServices*>(context);
  switch (r.ah()) {
    case kVideoSetMode:
      set_mode(s, r.al());
      break;
    case kVideoPalette:
      if (r.al() == kVideoPaletteSetBlock) set_colour_block(m, r);
      break;
    case kVideoAlternateSelect:
      // A VGA BIOS answers the refresh control with 12h; anything older leaves AL alone.
      if (r.bl() == kVideoRefreshControl && m.profile().vga &&
          (!s.host || s.host->display_available()))
        r.set_al(kVideoFunctionSupported);
      break;
    default:
      break;
  }
}

void keyboard_bios(Machine& m, Regs& r, void* context) {
  auto& s = *static_cast<BiosServices*>(context);
  InputState& input = input_state(m);
  switch (r.ah()) {
    case kKeyboardStatus: {
      if (s.host) s.host->input_query(InputQuery::kKeyCheck);
      std::optional<uint16_t> key = keyboard_peek(m);
      if (!key && quit_requested(input)) {
        // Leaving: the host types Escape into an empty buffer, except once right after a read
        // took one, so that a program which empties the buffer ("while a key is there, read
        // it") gets to the end of that loop and then finds the next Escape where it waits.
        if (input.quit_escape_taken) {
          input.quit_escape_taken = 0;
        } else {
          keyboard_push(m, kKeyEscape);
          key = kKeyEscape;
        }
      }
      set_zero_flag(r, !key);
      if (key) r.set_ax(*key);
      break;
    }
    case kKeyboardRead: {
      if (s.host) s.host->input_query(InputQuery::kKeyCheck);
      for (;;) {
        if (quit_requested(input)) {
          // Leaving: what is in the buffer comes first, then Escape, and a read never waits.
          r.set_ax(keyboard_pop(m).value_or(kKeyEscape));
          input.quit_escape_taken = 1;
          break;
        }
        if (std::optional<uint16_t> key = keyboard_pop(m)) {
          r.set_ax(*key);
          break;
        }
        if (!s.host) {
          r.set_ax(0);  // no keyboard at all: nothing will ever come
          break;
        }
        s.host->input_query(InputQuery::kKeyWait);
      }
      break;
    }
    default:
      break;
  }
}

void mouse_driver(Machine& m, Regs& r, void* context) {
  auto& s = *static_cast<BiosServices*>(context);
  InputState& input = input_state(m);
  if (!m.profile().mouse) {
    if (r.ax() == kMouseReset) r.set_ax(0);  // no driver answers
    return;
  }
  switch (r.ax()) {
    case kMouseReset:
      input.x_min = 0;
      input.x_max = kScreenWidth - 1;
      input.y_min = 0;
      input.y_max = kScreenHeight - 1;
      mouse_move_to(input, kScreenWidth / 2, kScreenHeight / 2);
      r.set_ax(kMouseInstalled);
      r.set_bx(kMouseButtonCount);
      break;
    case kMouseGetPositionAndButtons:
      if (s.host) s.host->input_query(InputQuery::kMousePoll);
      r.set_bx(input.mouse_buttons);
      r.set_cx(static_cast<uint16_t>(input.mouse_x));
      r.set_dx(static_cast<uint16_t>(input.mouse_y));
      break;
    case kMouseSetPosition:
      mouse_move_to(input, static_cast<int16_t>(r.cx()), static_cast<int16_t>(r.dx()));
      break;
    case kMouseSetHorizontalRange:
    case kMouseSetVerticalRange: {
      // A driver takes the two limits in either order.
      auto a = static_cast<int16_t>(r.cx()), b = static_cast<int16_t>(r.dx());
      int16_t low = std::min(a, b), high = std::max(a, b);
      if (r.ax() == kMouseSetHorizontalRange) {
        input.x_min = low;
        input.x_max = high;
      } else {
        input.y_min = low;
        input.y_max = high;
      }
      mouse_move_to(input, input.mouse_x, input.mouse_y);
      break;
    }
    default:
      break;
  }
}

}  // namespace

VgaRegisters& vga_registers(Machine& m) {
  return *reinterpret_cast<VgaRegisters*>(m.device_area() + kVgaRegistersOffset);
}

InputState& input_state(Machine& m) {
  return *reinterpret_cast<InputState*>(m.device_area() + kInputStateOffset);
}

bool quit_requested(InputState& s) {
  return atomic_ref<uint32_t>(s.quit).load(std::memory_order_relaxed) != 0;
}

void request_quit(InputState& s) {
  atomic_ref<uint32_t>(s.quit).store(1, std::memory_order_relaxed);
}

void mouse_move_to(InputState& s, int x, int y) {
  s.mouse_x = static_cast<int16_t>(std::clamp<int>(x, s.x_min, s.x_max));
  s.mouse_y = static_cast<int16_t>(std::clamp<int>(y, s.y_min, s.y_max));
}

void init_bios_state(Machine& m) {
  Vga::reset(vga_registers(m), kVideoModeText);
  vga_registers(m).status_reads = 0;
  InputState& input = input_state(m);
  input = InputState{};
  input.magic = InputState::kMagic;
  input.x_max = kScreenWidth - 1;
  input.y_max = kScreenHeight - 1;
  mouse_move_to(input, kScreenWidth / 2, kScreenHeight / 2);
  keyboard_reset(m);
}

void install_bios(BiosServices& services) {
  Machine& m = services.machine;
  m.set_rom_handler(kVideoBiosVector, video_bios, &services);
  m.set_rom_handler(kKeyboardBiosVector, keyboard_bios, &services);
  m.set_rom_handler(kMouseDriverVector, mouse_driver, &services);
}

void uninstall_bios(Machine& m) {
  for (uint8_t v : {kVideoBiosVector, kKeyboardBiosVector, kMouseDriverVector})
    m.set_rom_handler(v, nullptr, nullptr);
}

}  // namespace zembrot
