// The page keys' buttons and the clicks made for them.
#include "platform/host/input/page_keys.h"

#include <algorithm>

#include "platform/bios/bios.h"
#include "platform/devices/vga/vga.h"

namespace zembrot {
namespace {

// PC scan codes of the keys (their character byte is 0).
constexpr uint8_t kScanHome = 0x47, kScanUp = 0x48, kScanPageUp = 0x49, kScanLeft = 0x4B,
                  kScanRight = 0x4D, kScanDown = 0x50, kScanPageDown = 0x51;

}  // namespace

std::optional<PageButton> page_button_of_key(uint16_t pc_key) {
  if ((pc_key & 0xFF) != 0) return std::nullopt;
  switch (pc_key >> 8) {
    case kScanLeft:
    case kScanPageUp:
      return PageButton::kPrevPage;
    case kScanRight:
    case kScanPageDown:
      return PageButton::kNextPage;
    case kScanUp:
      return PageButton::kPrevArticle;
    case kScanDown:
      return PageButton::kNextArticle;
    case kScanHome:
      return PageButton::kIndex;
    default:
      return std::nullopt;
  }
}

std::optional<std::pair<int, int>> page_button_label(Machine& m, PageButton button,
                                                     uint8_t* screen) {
  const ProgramScreen* program = m.program_screen();
  VgaRegisters& regs = vga_registers(m);
  if (!program || regs.mode != kVideoMode13h) return std::nullopt;
  Vga::compose(regs, m.memory() + kVgaWindowLinear, screen);
  const ScreenRect& r = program->buttons[static_cast<size_t>(button)];
  for (int y = std::max<int>(r.y, 0); y < std::min<int>(r.y + r.height, kScreenHeight); ++y) {
    for (int x = std::max<int>(r.x, 0); x < std::min<int>(r.x + r.width, kScreenWidth); ++x) {
      uint8_t c = screen[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)];
      if (c >= program->label_first && c <= program->label_last) return std::pair{x, y};
    }
  }
  return std::nullopt;
}

bool PageClicker::push(PageButton button) {
  if (count_ == kMaxWaiting) return false;
  queue_[static_cast<size_t>((first_ + count_) % kMaxWaiting)] = button;
  ++count_;
  return true;
}

PageClicker::Step PageClicker::step(Machine& m, bool hold_ok, uint8_t* screen) {
  InputState& input = input_state(m);
  while (!active_) {
    if (count_ == 0) return {false, false};
    PageButton b = queue_[static_cast<size_t>(first_)];
    first_ = (first_ + 1) % kMaxWaiting;
    --count_;
    // No button on the screen now: that key does nothing. Labels found belong to the running
    // program's screen.
    if (labels_of_ != m.program_screen()) {
      labels_ = {};
      labels_of_ = m.program_screen();
    }
    auto& label = labels_[static_cast<size_t>(b)];
    if (!label) label = page_button_label(m, b, screen);
    if (label) {
      mouse_move_to(input, label->first, label->second);
      active_ = true;
      phase_ = 0;
      wait_ = kQueriesBeforeDown;
      return {true, true};
    }
  }
  if (wait_ > 0) {
    --wait_;
    return {true, false};
  }
  switch (phase_) {
    case 0:
      input.mouse_buttons = static_cast<uint16_t>(input.mouse_buttons | kMouseLeft);
      phase_ = 1;
      wait_ = kQueriesHeld;
      return {true, true};
    case 1:
      if (!hold_ok) return {true, false};
      input.mouse_buttons = static_cast<uint16_t>(input.mouse_buttons & ~kMouseLeft);
      phase_ = 2;
      wait_ = kQueriesAfterUp;
      return {true, true};
    default:
      // Done: the next waiting click, if any, starts on this query.
      active_ = false;
      return step(m, hold_ok, screen);
  }
}

}  // namespace zembrot
