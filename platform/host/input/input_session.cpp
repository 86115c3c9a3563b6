// SPDX-License-Identifier: MIT
// The input session both hosts share.
#include "platform/host/input/input_session.h"

#include <algorithm>
#include <cstdlib>

#include "platform/bios/keyboard_buffer.h"
#include "platform/host/input/pc_keys.h"

namespace zembrot {

InputSession::InputSession(Machine& m, bool page_keys, bool show_clicks,
                           std::optional<InputScript> script, ScriptPlayer::ShotFn shot)
    : m_(m), page_keys_(page_keys), show_clicks_(show_clicks), shot_(std::move(shot)) {
  // Without a script the player stays empty, and end_query() goes straight to reporting idle when
  // no click is under way.
  if (script) script_.emplace(std::move(*script));
}

// Asked anew for each key and wheel turn, so the same key can turn a page at one moment and go to
// the program's keyboard buffer at another.
bool InputSession::page_keys_apply() const {
  return page_keys_ && reads_mouse() && m_.program_screen();
}

void InputSession::key(uint16_t pc_key) {
  if (page_keys_apply()) {
    using Kind = PageAction::Kind;
    if (pc_key == pc_key_code(PcKey::kEnter) || pc_key == pc_key_code(PcKey::kSpace)) {
      clicker_.push(PageAction{Kind::kAtPointer, {}, 0, 0, 0, touch_seen_});
      return;
    }
    if (std::optional<PageButton> b = page_button_of_key(pc_key)) {
      // Up and Down share the button lookup but are queued as a line step of -1 or +1; other keys
      // with a page button press that button.
      if (pc_key == pc_key_code(PcKey::kUp) || pc_key == pc_key_code(PcKey::kDown)) {
        int8_t step = pc_key == pc_key_code(PcKey::kUp) ? -1 : 1;
        clicker_.push(PageAction{Kind::kLine, *b, 0, 0, step});
      } else {
        clicker_.push(*b);
      }
      return;
    }
  }
  // Reached when page keys do not apply and also when they do but this key has no page meaning, so
  // the program still gets it.
  keyboard_push(m_, pc_key);
}

void InputSession::wheel(int steps) {
  if (!page_keys_apply()) return;
  // Turning by a positive count goes back. A count of 0 also picks a button here, but the loop
  // then runs zero times.
  PageButton b = steps > 0 ? PageButton::kPrevPage : PageButton::kNextPage;
  // A fast spin is cut to what the clicker lets wait: wheel(-3) asks for the next page three
  // times, or fewer if the limit is lower.
  for (int i = 0; i < std::min(std::abs(steps), PageClicker::kMaxWaiting); ++i) clicker_.push(b);
}

void InputSession::pointer(int x, int y) {
  mouse_move_to(input_state(m_), x, y);
}

void InputSession::buttons(uint16_t mouse_buttons) {
  // The program is given what the latch returns, not the host's raw state; end_query() tells the
  // latch what each mouse poll saw.
  input_state(m_).mouse_buttons = latch_.host_buttons(mouse_buttons);
}

// Only records: the finger events build up one gesture, and lifting the last finger turns it into
// at most one deed. The clicks themselves are queued later, by take_gestures() during an input
// query.
void InputSession::touch(TouchPhase phase, int finger, int x, int y, Clock::time_point when) {
  touch_seen_ = true;
  Gesture& g = gesture_;
  if (phase == TouchPhase::kCancel) {
    g = Gesture{};
    return;
  }
  if (phase == TouchPhase::kDown) {
    if (!g.active) g = Gesture{true, when};
    // Fingers beyond the array are not followed but still count in `down` and `most`, so the
    // gesture ends only when they too are lifted.
    if (g.down < static_cast<int>(g.fingers.size()))
      g.fingers[static_cast<size_t>(g.down)] = Finger{finger, x, y, x, y};
    g.most = std::max(g.most, ++g.down);
    return;
  }
  // After a cancel, moves and lifts of fingers still on the screen are ignored until a new finger
  // comes down.
  if (!g.active) return;
  for (Finger& f : g.fingers) {
    if (f.id != finger) continue;
    f.x = x;
    f.y = y;
    // This is never taken back within a gesture, so a finger that wanders off and returns to its
    // start is no tap.
    if (std::abs(x - f.x0) > kTapSlop || std::abs(y - f.y0) > kTapSlop) g.moved = true;
  }
  // A move returns before the count is touched; only a lift lowers it. After a two-finger tap the
  // first lift leaves 1 and returns, and the second goes on with `most` still 2.
  if (phase == TouchPhase::kMove || --g.down > 0) return;
  // The last finger is lifted: what the gesture was.
  const Finger& first = g.fingers[0];
  // A swipe must be more than twice as wide as it is high: 60 across and 20 down passes that test,
  // since 60 > 40, but 60 across and 30 down does not.
  int dx = first.x - first.x0, dy = first.y - first.y0;
  if (g.long_press || g.most > 2) {
    // Done already, or no gesture of ours.
  } else if (g.most == 2) {
    if (!g.moved) add_deed(Deed::Kind::kRightClick, first.x0, first.y0, when);
  } else if (std::abs(dx) >= kSwipeMin && std::abs(dx) > 2 * std::abs(dy)) {
    add_deed(dx < 0 ? Deed::Kind::kSwipeLeft : Deed::Kind::kSwipeRight, first.x0, first.y0, when);
  } else if (!g.moved) {
    add_deed(Deed::Kind::kTap, first.x0, first.y0, when);
  }
  g = Gesture{};
}

void InputSession::add_deed(Deed::Kind kind, int x, int y, Clock::time_point when) {
  if (deed_count_ == kMaxDeeds) return;  // the fingers are far ahead of the program: dropped
  deeds_[static_cast<size_t>(deed_count_++)] = Deed{kind, x, y, when};
}

void InputSession::take_gestures(Clock::time_point now) {
  Gesture& g = gesture_;
  // A finger held still may send no events, so the long press is found here by time, at a query.
  // The flag keeps it from firing again and makes the later lift add nothing.
  if (g.active && g.most == 1 && !g.moved && !g.long_press && now - g.start >= kLongPress) {
    g.long_press = true;
    add_deed(Deed::Kind::kRightClick, g.fingers[0].x0, g.fingers[0].y0, now);
  }
  const ProgramScreen* screen = m_.program_screen();
  using Kind = PageAction::Kind;
  for (int i = 0; i < deed_count_; ++i) {
    const Deed& d = deeds_[static_cast<size_t>(i)];
    // Swipes and right clicks have no key to stand for them, so they are dropped here.
    if (!reads_mouse()) {
      // The program waits for keys (the reader's title): a tap is the key it waits for.
      if (d.kind == Deed::Kind::kTap) keyboard_push(m_, pc_key_code(PcKey::kSpace));
      continue;
    }
    // A gesture made before the program looked at the mouse was meant for what it showed then.
    if (d.when < mouse_read_since_) continue;
    switch (d.kind) {
      case Deed::Kind::kTap:
        // A tap on a page button presses that button; elsewhere, or with no program screen known,
        // it becomes a click at the tapped point.
        if (std::optional<PageButton> b =
                screen ? page_button_at(*screen, d.x, d.y) : std::nullopt) {
          clicker_.push(PageAction{Kind::kButton, *b, 0, 0, 0, true});
        } else {
          clicker_.push(PageAction{Kind::kPoint,
                                   {},
                                   static_cast<int16_t>(d.x),
                                   static_cast<int16_t>(d.y),
                                   0,
                                   screen != nullptr});
        }
        break;
      case Deed::Kind::kSwipeLeft:
      case Deed::Kind::kSwipeRight:
        if (screen) {
          PageButton b =
              d.kind == Deed::Kind::kSwipeLeft ? PageButton::kNextPage : PageButton::kPrevPage;
          clicker_.push(PageAction{Kind::kButton, b, 0, 0, 0, true});
        }
        break;
      case Deed::Kind::kRightClick:
        clicker_.push(PageAction{Kind::kRight});
        break;
    }
  }
  // Everything queued has been acted on or dropped by now; nothing is kept for a later query.
  deed_count_ = 0;
}

void InputSession::begin_query(InputQuery query, Clock::time_point now) {
  if (query == InputQuery::kMousePoll) {
    // Set only when the program was not yet taken for a mouse reader. Moving it at each poll would
    // make gestures still queued look older than the mouse reading and lose them.
    if (!reads_mouse()) mouse_read_since_ = now;
    queries_since_mouse_poll_ = 0;
    clicker_.watch_list(m_);
  } else if (queries_since_mouse_poll_ < kMouseReaderQueries) {
    // The count stops at the limit, so a long wait for keys cannot overflow it.
    ++queries_since_mouse_poll_;
  }
}

InputSession::Outcome InputSession::end_query(InputQuery query, bool events_changed,
                                              Clock::time_point now) {
  Outcome out{events_changed, false};
  if (query == InputQuery::kMousePoll) latch_.poll(input_state(m_).mouse_buttons);
  take_gestures(now);
  PageClicker::Step click = step_clicker(now);
  out.changed |= click.changed;
  // A click under way has this query to itself: the script does not advance, not even through a
  // wait, and the session is not reported idle.
  if (click.used) return out;
  if (script_ && !script_->ended()) {
    // Script keys go through key() like the user's, so they too can turn pages instead of reaching
    // the keyboard buffer.
    out.changed |= script_->step(m_, shot_, [this](uint16_t k) { key(k); });
    out.changed |= step_clicker(now).changed;  // a click the script's key asked for starts now
  } else {
    out.idle = true;
  }
  return out;
}

bool InputSession::should_wait(InputQuery query, bool changed) {
  if (changed) {
    idle_queries_ = 0;
    return false;
  }
  // A key wait may sleep at once and is not counted. Other queries must come unchanged
  // kIdleQueriesBeforeWait times, and from then on each one waits until something changes.
  return query == InputQuery::kKeyWait || ++idle_queries_ >= kIdleQueriesBeforeWait;
}

PageClicker::Step InputSession::step_clicker(Clock::time_point now) {
  if (!clicker_.busy()) return {false, false, false};
  // Where the picture is seen, the button stays down long enough to be seen pressed.
  bool hold_ok = !show_clicks_ || now - click_down_at_ >= kClickShownFor;
  PageClicker::Step step = clicker_.step(m_, hold_ok, click_screen_.data());
  // The time of the press is what the next steps measure kClickShownFor against.
  if (step.pressed) click_down_at_ = now;
  return step;
}

}  // namespace zembrot
