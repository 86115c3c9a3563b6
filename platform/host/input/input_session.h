// SPDX-License-Identifier: MIT
// The user's hands on the small PC, one session for every host (the desktop's window or headless
// run, the browser's page): keys and the wheel go to the keyboard buffer or become the page
// keys' clicks, the pointer and buttons go to the mouse driver with quick taps latched, and an
// input script is interleaved with those clicks at the program's input queries. A host hands
// its events on here and, at each input query, calls `begin_query` before it takes them and
// `end_query` after.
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

  // `page_keys`: the page keys and the wheel click the reader's buttons (else every key goes to
  // the program). `show_clicks`: the picture is seen, so a click is held for kClickShownFor
  // (headless, the queries alone time it). `shot`: where the script's shots go.
  InputSession(Machine& m, bool page_keys, bool show_clicks, std::optional<InputScript> script,
               ScriptPlayer::ShotFn shot);

  // ---- the host's events ----
  // While a program that describes its screen reads the mouse, a page key is a click on its
  // button; otherwise (and without page keys) every key goes to the program.
  void key(uint16_t pc_key);
  // > 0 away from the user (the previous page), < 0 towards (the next).
  void wheel(int steps);
  void pointer(int x, int y);
  void buttons(uint16_t mouse_buttons);

  // ---- an input query of the program ----
  void begin_query(InputQuery query);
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
};

}  // namespace zembrot
