// The page keys' buttons and the clicks made for them.
#include "platform/host/input/page_keys.h"

#include <algorithm>
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/devices/vga/vga.h"
#include "platform/host/input/pc_keys.h"

namespace zembrot {
namespace {

// Composes the displayed picture into `screen`; false when it is not a mode 13h picture.
bool compose_screen(Machine& m, uint8_t* screen) {
  VgaRegisters& regs = vga_registers(m);
  // In any other mode `screen` is left as it was, so a caller must test the result before it reads
  // pixels.
  if (regs.mode != kVideoMode13h) return false;
  Vga::compose(regs, m.memory() + kVgaWindowLinear, screen);
  return true;
}

// Where the running program keeps the text it shows, or null.
const uint8_t* shown_text(Machine& m, uint32_t bytes) {
  const ProgramScreen* p = m.program_screen();
  if (!p || p->shown_text_offset == 0) return nullptr;
  uint32_t at = Machine::linear(m.psp(), 0) + p->shown_text_offset;
  // The offset comes from the program's description, so the whole range of `bytes` must fit in
  // memory before a pointer is given out; a caller may read that many bytes and no more.
  if (at + bytes > kMemoryBytes) return nullptr;
  return m.memory() + at;
}

// Whether row `row` of the text window holds some text: its pixels (but those of the program's
// pointer, at the driver's position) are not all of one colour.
bool row_has_text(const ProgramScreen& p, const InputState& input, const uint8_t* screen, int row) {
  const ScreenRect& w = p.text_window;
  int top = w.y + row * p.row_height;
  std::optional<uint8_t> seen;
  for (int y = std::max(top, 0); y < std::min(top + p.row_height, kScreenHeight); ++y) {
    for (int x = std::max<int>(w.x, 0); x < std::min<int>(w.x + w.width, kScreenWidth); ++x) {
      bool pointer = x >= input.mouse_x && x < input.mouse_x + p.pointer_width &&
                     y >= input.mouse_y && y < input.mouse_y + p.pointer_height;
      // Without this skip the pointer's own pixels would make an empty row under it look like
      // text.
      if (pointer) continue;
      uint8_t c = screen[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)];
      // The first pixel not under the pointer sets the colour for the rest. A row with no such
      // pixel, being off the screen or wholly covered, counts as empty.
      if (!seen) seen = c;
      if (c != *seen) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<PageButton> page_button_of_key(uint16_t pc_key) {
  const std::pair<PcKey, PageButton> keys[] = {
      {PcKey::kLeft, PageButton::kPrevPage},  {PcKey::kPgUp, PageButton::kPrevPage},
      {PcKey::kRight, PageButton::kNextPage}, {PcKey::kPgDn, PageButton::kNextPage},
      {PcKey::kUp, PageButton::kPrevArticle}, {PcKey::kDown, PageButton::kNextArticle},
      {PcKey::kHome, PageButton::kIndex},
  };
  // The whole code is compared, scan code and character together, and only the codes without
  // modifiers are in the table.
  for (auto [key, button] : keys)
    if (pc_key == pc_key_code(key)) return button;
  return std::nullopt;
}

std::optional<std::pair<int, int>> page_button_label(Machine& m, PageButton button,
                                                     uint8_t* screen) {
  const ProgramScreen* program = m.program_screen();
  if (!program || !compose_screen(m, screen)) return std::nullopt;
  const ScreenRect& r = program->buttons[static_cast<size_t>(button)];
  // The scan goes down line by line and from left to right, so the topmost label pixel wins, and
  // the leftmost on its line. Clipping keeps a face that lies partly off the screen from reading
  // outside the picture.
  for (int y = std::max<int>(r.y, 0); y < std::min<int>(r.y + r.height, kScreenHeight); ++y) {
    for (int x = std::max<int>(r.x, 0); x < std::min<int>(r.x + r.width, kScreenWidth); ++x) {
      uint8_t c = screen[static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)];
      if (c >= program->label_first && c <= program->label_last) return std::pair{x, y};
    }
  }
  return std::nullopt;
}

std::optional<PageButton> page_button_at(const ProgramScreen& screen, int x, int y) {
  // Where faces overlap, the button with the lowest value wins.
  for (int b = 0; b < kPageButtonCount; ++b)
    if (screen.buttons[static_cast<size_t>(b)].contains(x, y)) return static_cast<PageButton>(b);
  return std::nullopt;
}

bool PageClicker::push(const PageAction& action) {
  if (count_ == kMaxWaiting) return false;
  // The queue is a ring: with `first_` 6 and `count_` 3, the action goes into slot 9 % 8 = 1.
  queue_[static_cast<size_t>((first_ + count_) % kMaxWaiting)] = action;
  ++count_;
  return true;
}

void PageClicker::watch_list(Machine& m) {
  const ProgramScreen* p = m.program_screen();
  // The address of the description tells one program's screen from another's. Later polls for the
  // same screen stop here, so an article shown since then cannot replace the list's text.
  if (!p || p == list_of_) return;
  list_of_ = p;
  if (const uint8_t* text = shown_text(m, kListCheckBytes))
    std::memcpy(list_text_.data(), text, kListCheckBytes);
}

bool PageClicker::shows_list(Machine& m) const {
  const uint8_t* text = shown_text(m, kListCheckBytes);
  return text && list_of_ == m.program_screen() &&
         std::memcmp(text, list_text_.data(), kListCheckBytes) == 0;
}

std::optional<std::pair<int, int>> PageClicker::line_after(Machine& m, int step,
                                                           uint8_t* screen) const {
  const ProgramScreen* p = m.program_screen();
  if (!p || p->row_height <= 0 || !compose_screen(m, screen)) return std::nullopt;
  const InputState& input = input_state(m);
  const ScreenRect& w = p->text_window;
  // A part of a row left over at the bottom of the window is not counted; the test above keeps the
  // divisor from being zero.
  int rows = w.height / p->row_height;
  // From the pointer's line; from outside the window, Down finds the first line, Up the last.
  int row = step > 0 ? -1 : rows;
  // With the window at y 20 and rows of 10, a pointer at y 35 is on row 1, and Down starts looking
  // at row 2. From outside, -1 plus 1 gives row 0, and `rows` minus 1 the last.
  if (input.mouse_y >= w.y && input.mouse_y < w.y + rows * p->row_height)
    row = (input.mouse_y - w.y) / p->row_height;
  // The search steps over empty rows and does not wrap round: past either end there is no line.
  for (row += step; row >= 0 && row < rows; row += step)
    if (row_has_text(*p, input, screen, row)) return std::pair{w.x, w.y + row * p->row_height};
  return std::nullopt;
}

std::optional<bool> PageClicker::start(Machine& m, const PageAction& action, uint8_t* screen) {
  InputState& input = input_state(m);
  current_ = action;
  bit_ = kMouseLeft;
  bool moved = false;
  switch (action.kind) {
    case PageAction::Kind::kLine:
      if (shows_list(m)) {
        // A move of the pointer alone: nothing to click.
        std::optional<std::pair<int, int>> line = line_after(m, action.step, screen);
        if (!line) return std::nullopt;
        mouse_move_to(input, line->first, line->second);
        // `active_` stays false, so the move takes one query and the next waiting action can start
        // on the following one.
        return true;
      }
      [[fallthrough]];
    case PageAction::Kind::kButton: {
      // No button on the screen now: the action does nothing. Labels found belong to the
      // running program's screen.
      if (labels_of_ != m.program_screen()) {
        labels_ = {};
        labels_of_ = m.program_screen();
      }
      auto& label = labels_[static_cast<size_t>(action.button)];
      // Only a label that was found is kept; after a failed search the next press of the button
      // looks again.
      if (!label) label = page_button_label(m, action.button, screen);
      if (!label) return std::nullopt;
      mouse_move_to(input, label->first, label->second);
      moved = true;
      break;
    }
    case PageAction::Kind::kPoint:
      mouse_move_to(input, action.x, action.y);
      moved = true;
      break;
    case PageAction::Kind::kAtPointer:
      break;
    case PageAction::Kind::kRight:
      bit_ = kMouseRight;
      break;
  }
  // From here `step` drives the click: phase 0 presses the button, 1 lets go of it and 2 ends the
  // action. `wait_` puts queries between the move and the press, so that the program can read the
  // new position first.
  active_ = true;
  phase_ = 0;
  wait_ = kQueriesBeforeDown;
  return moved;
}

PageClicker::Step PageClicker::step(Machine& m, bool hold_ok, uint8_t* screen) {
  InputState& input = input_state(m);
  // An action with nothing to do uses up no query: the loop drops it and tries the next, until one
  // starts or the queue is empty.
  while (!active_) {
    if (count_ == 0) return {false, false, false};
    PageAction a = queue_[static_cast<size_t>(first_)];
    first_ = (first_ + 1) % kMaxWaiting;
    --count_;
    if (std::optional<bool> moved = start(m, a, screen)) return {true, *moved, false};
  }
  // For a click that starts on query 1, queries 2 and 3 pass here, 4 presses, 5 and 6 hold, 7 lets
  // go if `hold_ok`, 8 to 11 pass and 12 ends it.
  if (wait_ > 0) {
    --wait_;
    return {true, false, false};
  }
  switch (phase_) {
    case 0:
      // Only this click's bit is set here and cleared later, so the other button's state is kept.
      input.mouse_buttons = static_cast<uint16_t>(input.mouse_buttons | bit_);
      phase_ = 1;
      wait_ = kQueriesHeld;
      return {true, true, true};
    case 1:
      // The phase does not change, so each further query asks again until the button may come up.
      if (!hold_ok) return {true, false, false};
      input.mouse_buttons = static_cast<uint16_t>(input.mouse_buttons & ~bit_);
      phase_ = 2;
      wait_ = kQueriesAfterUp;
      return {true, true, false};
    default:
      // This must come before the call of `step` below, whose loop takes a waiting action only
      // when none is active.
      active_ = false;
      if (current_.park) {
        // The mouse driver's ranges still apply: with the maxima 312 and 192 that the test sets,
        // the pointer stops there and not at 319, 199.
        mouse_move_to(input, kScreenWidth - 1, kScreenHeight - 1);
        return {true, true, false};
      }
      // Done: the next waiting action, if any, starts on this query.
      return step(m, hold_ok, screen);
  }
}

}  // namespace zembrot
