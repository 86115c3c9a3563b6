// SPDX-License-Identifier: MIT
// The user's hands on the small PC, one session for every host (the desktop's window or headless
// run, the browser's page): keys and the wheel go to the keyboard buffer or become the page
// keys' clicks, the pointer and buttons go to the mouse driver with quick taps latched, fingers
// on a touch screen become taps, swipes and long presses, and an input script is interleaved
// with those clicks at the program's input queries. A host hands its events on here and, at
// each input query, calls `begin_query` before it takes them and `end_query` after.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/bios/bios.h"
#include "platform/host/input/input_script.h"
#include "platform/host/input/page_keys.h"
#include "platform/machine/machine.h"

namespace zembrot {

// The host's mouse buttons as the program sees them. A button that went down is reported down
// to a few mouse polls, even when it came up again before the program asked (a quick tap; the
// first poll may find the pointer moving, which a program handles before the buttons).
class ButtonLatch {
 public:
  static constexpr int kPolls = 3;

  // The host's buttons are now `b`; returns the buttons the program sees from now on.
  uint16_t host_buttons(uint16_t b) {
    if (uint16_t pressed = b & ~host_) {
      latched_ = static_cast<uint16_t>(latched_ | pressed);
      polls_ = 0;
    }
    host_ = b;
    return static_cast<uint16_t>(b | latched_);
  }
  // A mouse poll: keeps a latched press in `mouse_buttons` for its polls, then lets go of it.
  void poll(uint16_t& mouse_buttons) {
    if (!latched_) return;
    if (polls_ < kPolls) {
      ++polls_;
      mouse_buttons = static_cast<uint16_t>(mouse_buttons | latched_);
    } else {
      latched_ = 0;
      polls_ = 0;
      mouse_buttons = host_;
    }
  }

 private:
  uint16_t host_ = 0, latched_ = 0;
  int polls_ = 0;
};

class InputSession {
 public:
  using Clock = std::chrono::steady_clock;
  // The program reads the mouse when it asked for it among its last few input queries (the
  // reader's main loop asks for the mouse and the keyboard by turns; its title only for keys).
  static constexpr int kMouseReaderQueries = 4;
  // A poll that finds nothing new this many times in a row lets the host wait for its events.
  static constexpr int kIdleQueriesBeforeWait = 2;
  // A page key's click shows its button down at least this long where it can be seen.
  static constexpr auto kClickShownFor = std::chrono::milliseconds(80);
  // Touch, in screen pixels (320 x 200): a finger that moves no further than kTapSlop is a tap,
  // or held kLongPress a long press; one that moves kSwipeMin sideways, more than twice as far
  // as up or down, a swipe.
  static constexpr int kTapSlop = 8;
  static constexpr int kSwipeMin = 40;
  static constexpr auto kLongPress = std::chrono::milliseconds(500);

  // `page_keys`: the page keys and the wheel click the reader's buttons (else every key goes to
  // the program). `show_clicks`: the picture is seen, so a click is held for kClickShownFor
  // (headless, the queries alone time it). `shot`: where the script's shots go.
  InputSession(Machine& m, bool page_keys, bool show_clicks, std::optional<InputScript> script,
               ScriptPlayer::ShotFn shot);

  // ---- the host's events ----
  // While a program that describes its screen reads the mouse, a page key is a click on its
  // button, Enter and Space a click where the pointer is, and on the list Up and Down move the
  // pointer from line to line; otherwise (and without page keys) every key goes to the
  // program.
  void key(uint16_t pc_key);
  // > 0 away from the user (the previous page), < 0 towards (the next).
  void wheel(int steps);
  void pointer(int x, int y);
  void buttons(uint16_t mouse_buttons);
  // A finger at screen pixel (x, y) at `when` (its events may be taken a little later).
  // Gestures take effect at the next input query: while the program reads the mouse, a tap on
  // a picture button's face presses that button, a tap elsewhere is a click where it lands, a
  // swipe to the left turns to the next page and to the right to the previous one, and a long
  // press or a tap of two fingers is the right button; while it waits for keys, a tap is the
  // key it waits for. After a tap or swipe the pointer goes off the text window.
  enum class TouchPhase : uint8_t { kDown, kMove, kUp, kCancel };
  void touch(TouchPhase phase, int finger, int x, int y, Clock::time_point when);

  // ---- an input query of the program ----
  void begin_query(InputQuery query, Clock::time_point now = Clock::now());
  struct Outcome {
    bool changed;  // the pointer, the buttons or the keys changed for the program
    bool idle;     // neither a click nor the script took this query
  };
  // After the host took its events (`events_changed`: they changed something): the latch, the
  // click under way, then the script's next command, which waits while a click runs as it
  // would wait for a click of its own.
  Outcome end_query(InputQuery query, bool events_changed, Clock::time_point now = Clock::now());
  // Whether a host that found nothing new (`changed` false) should now wait for its events:
  // twice in a row, or at once when the program waits for a key.
  bool should_wait(InputQuery query, bool changed);

  bool reads_mouse() const { return queries_since_mouse_poll_ < kMouseReaderQueries; }
  const ScriptPlayer* script() const { return script_ ? &*script_ : nullptr; }

 private:
  bool page_keys_apply() const;
  PageClicker::Step step_clicker(Clock::time_point now);
  void take_gestures(Clock::time_point now);

  struct Finger {
    int id = -1;
    int x0 = 0, y0 = 0, x = 0, y = 0;
  };
  // The fingers on the screen since the first came down, until the last is lifted.
  struct Gesture {
    bool active = false;
    Clock::time_point start{};
    std::array<Finger, 2> fingers{};
    int down = 0;             // fingers on the screen now
    int most = 0;             // the most that were on it at once
    bool moved = false;       // a finger went further than a tap's
    bool long_press = false;  // made already
  };
  // A finished gesture, waiting for the program's next input query.
  struct Deed {
    enum class Kind : uint8_t { kTap, kSwipeLeft, kSwipeRight, kRightClick };
    Kind kind;
    int x, y;
    Clock::time_point when;
  };
  static constexpr int kMaxDeeds = 4;
  void add_deed(Deed::Kind kind, int x, int y, Clock::time_point when);

  Machine& m_;
  bool page_keys_;
  bool show_clicks_;
  std::optional<ScriptPlayer> script_;
  ScriptPlayer::ShotFn shot_;
  PageClicker clicker_;
  ButtonLatch latch_;
  int queries_since_mouse_poll_ = kMouseReaderQueries;
  int idle_queries_ = 0;
  Clock::time_point click_down_at_{};
  std::array<uint8_t, kScreenBytes> click_screen_{};
  // Since when the program reads the mouse: a gesture made before then is not for it.
  Clock::time_point mouse_read_since_{};
  Gesture gesture_;
  std::array<Deed, kMaxDeeds> deeds_{};
  int deed_count_ = 0;
  bool touch_seen_ = false;
};

}  // namespace zembrot
