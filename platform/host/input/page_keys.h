// Reading with the keyboard and by touch, a host departure: while the program reads the mouse,
// the page keys, the wheel, taps and swipes become clicks on the reader's picture buttons or its
// lines, made through the mouse driver as a user's own click is (the pointer goes to the spot,
// the button goes down, stays down for a moment, comes up). The host knows the screen only as
// the running program describes it (platform/machine/program_screen.h): a button is clicked on
// the first pixel of the displayed picture inside its face with a label colour, which is where
// the reader counts a click as a button press, and the keyboard's way through the contents
// moves the reader's own pointer from one line of text to the next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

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

// The button whose face holds the screen pixel (x, y), if any.
std::optional<PageButton> page_button_at(const ProgramScreen& screen, int x, int y);

// What the host does for the user, one action at a time on the program's input queries.
struct PageAction {
  enum class Kind : uint8_t {
    kButton,     // a left click on the label of `button`
    kPoint,      // a left click at (x, y)
    kAtPointer,  // a left click where the pointer is when the action starts
    kRight,      // a right click where the pointer is
    kLine,       // on the list, the pointer to the next line of text (`step` +1) or the one
                 // before (-1); on any other page a click on `button`
  };
  Kind kind = Kind::kButton;
  PageButton button = PageButton::kPrevPage;
  int16_t x = 0, y = 0;
  int8_t step = 0;
  // Afterwards the pointer goes off the text window, to the screen's far corner (once the user
  // has touched the screen, the pointer is not left drawn where the finger was).
  bool park = false;
};

// Clicks made on the program's input queries, one at a time, a few waiting.
class PageClicker {
 public:
  // Input queries of each phase, as an input script's click has them.
  static constexpr int kQueriesBeforeDown = 2, kQueriesHeld = 2, kQueriesAfterUp = 4;
  static constexpr int kMaxWaiting = 8;
  // How many bytes at the start of the shown text tell the list from the other texts: fewer
  // than any list holds, since a list read again over a longer text leaves that text's bytes
  // after its own.
  static constexpr uint32_t kListCheckBytes = 64;

  // Queues an action; false when too many are waiting (it is dropped, as a full keyboard buffer
  // drops a key).
  bool push(const PageAction& action);
  bool push(PageButton button) { return push(PageAction{PageAction::Kind::kButton, button}); }
  bool busy() const { return active_ || count_ > 0; }
  struct Step {
    bool used;     // the query belonged to an action (an input script waits meanwhile)
    bool changed;  // the pointer or the buttons changed for the program
    bool pressed;  // a mouse button went down on this query
  };
  // One input query: the action under way moves on one step, or the next waiting one starts.
  // `hold_ok` says whether the button has been shown down long enough to let go (a window waits
  // for the picture to be seen). `screen` is room for the displayed picture.
  Step step(Machine& m, bool hold_ok, uint8_t* screen);

  // A mouse poll of the program: the first one of a program that describes its screen finds
  // its list shown, and the text kept for it is remembered.
  void watch_list(Machine& m);
  // Whether the text shown now is the list the program opened on.
  bool shows_list(Machine& m) const;

 private:
  // Starts `action`: nothing when there is nothing to do for it (no such button or line on the
  // screen), else whether the pointer moved.
  std::optional<bool> start(Machine& m, const PageAction& action, uint8_t* screen);
  std::optional<std::pair<int, int>> line_after(Machine& m, int step, uint8_t* screen) const;

  // Each button's label pixel once found: later the program's own pointer may cover it.
  std::array<std::optional<std::pair<int, int>>, kPageButtonCount> labels_{};
  const ProgramScreen* labels_of_ = nullptr;
  // The start of the list's text, kept at the program's first mouse poll.
  std::array<uint8_t, kListCheckBytes> list_text_{};
  const ProgramScreen* list_of_ = nullptr;
  std::array<PageAction, kMaxWaiting> queue_{};
  int first_ = 0, count_ = 0;
  bool active_ = false;
  PageAction current_{};
  uint16_t bit_ = 0;  // the mouse button of the click under way
  int phase_ = 0, wait_ = 0;
};

}  // namespace zembrot
