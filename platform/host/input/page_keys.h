// Reading with the keyboard, a host departure: while the program reads the mouse, the page keys
// and the mouse wheel become clicks on the reader's picture buttons, made through the mouse
// driver as a user's own click is (the pointer goes to the button's label, the left button goes
// down, stays down for a moment, comes up). The host knows the buttons only as the running
// program describes its screen (platform/machine/program_screen.h); the pixel it clicks is the
// first of the displayed picture inside the button's face with a label colour, which is where
// the reader counts a click as a button press.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/machine/machine.h"
#include "platform/machine/program_screen.h"

namespace zembrot {

// The button a PC key stands for: Left and PgUp the left arrow, Right and PgDn the right arrow,
// Up the previous article, Down the next article, Home the Index button. Other keys: nothing.
std::optional<PageButton> page_button_of_key(uint16_t pc_key);

// The pixel of the displayed picture (mode 13h, composed into `screen`, kScreenBytes) that a
// click on `button` goes to, or nothing when the running program describes no screen or the
// screen shows no label there.
std::optional<std::pair<int, int>> page_button_label(Machine& m, PageButton button,
                                                     uint8_t* screen);

// Clicks made on the program's input queries, one at a time, a few waiting.
class PageClicker {
 public:
  // Input queries of each phase, as an input script's click has them.
  static constexpr int kQueriesBeforeDown = 2, kQueriesHeld = 2, kQueriesAfterUp = 4;
  static constexpr int kMaxWaiting = 8;

  // Queues a click on `button`; false when too many are waiting (the click is dropped, as a
  // full keyboard buffer drops a key).
  bool push(PageButton button);
  bool busy() const { return active_ || count_ > 0; }
  struct Step {
    bool used;     // the query belonged to a click (an input script waits meanwhile)
    bool changed;  // the pointer or the buttons changed for the program
  };
  // One input query: the click under way moves on one step, or the next waiting one starts.
  // `hold_ok` says whether the button has been shown down long enough to let go (a window waits
  // for the picture to be seen). `screen` is room for the displayed picture.
  Step step(Machine& m, bool hold_ok, uint8_t* screen);

 private:
  // Each button's label pixel once found: later the program's own pointer may cover it.
  std::array<std::optional<std::pair<int, int>>, kPageButtonCount> labels_{};
  const ProgramScreen* labels_of_ = nullptr;
  std::array<PageButton, kMaxWaiting> queue_{};
  int first_ = 0, count_ = 0;
  bool active_ = false;
  int phase_ = 0, wait_ = 0;
};

}  // namespace zembrot
