// SPDX-License-Identifier: MIT
// The input session both hosts share.
#include "platform/host/input/input_session.h"

#include <algorithm>
#include <cstdlib>

#include "platform/bios/keyboard_buffer.h"

namespace zembrot {

InputSession::InputSession(Machine& m, bool page_keys, bool show_clicks,
                           std::optional<InputScript> script, ScriptPlayer::ShotFn shot)
    : m_(m), page_keys_(page_keys), show_clicks_(show_clicks), shot_(std::move(shot)) {
  if (script) script_.emplace(std::move(*script));
}

bool InputSession::page_keys_apply() const {
  return page_keys_ && reads_mouse() && m_.program_screen();
}

void InputSession::key(uint16_t pc_key) {
  if (page_keys_apply()) {
    if (std::optional<PageButton> b = page_button_of_key(pc_key)) {
      clicker_.push(*b);
      return;
    }
  }
  keyboard_push(m_, pc_key);
}

void InputSession::wheel(int steps) {
  if (!page_keys_apply()) return;
  PageButton b = steps > 0 ? PageButton::kPrevPage : PageButton::kNextPage;
  for (int i = 0; i < std::min(std::abs(steps), PageClicker::kMaxWaiting); ++i) clicker_.push(b);
}

void InputSession::pointer(int x, int y) {
  mouse_move_to(input_state(m_), x, y);
}

void InputSession::buttons(uint16_t mouse_buttons) {
  input_state(m_).mouse_buttons = latch_.host_buttons(mouse_buttons);
}

void InputSession::begin_query(InputQuery query) {
  if (query == InputQuery::kMousePoll) {
    queries_since_mouse_poll_ = 0;
  } else if (queries_since_mouse_poll_ < kMouseReaderQueries) {
    ++queries_since_mouse_poll_;
  }
}

InputSession::Outcome InputSession::end_query(InputQuery query, bool events_changed,
                                              Clock::time_point now) {
  Outcome out{events_changed, false};
  if (query == InputQuery::kMousePoll) latch_.poll(input_state(m_).mouse_buttons);
  PageClicker::Step click = step_clicker(now);
  out.changed |= click.changed;
  if (click.used) return out;
  if (script_ && !script_->ended()) {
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
  return query == InputQuery::kKeyWait || ++idle_queries_ >= kIdleQueriesBeforeWait;
}

PageClicker::Step InputSession::step_clicker(Clock::time_point now) {
  if (!clicker_.busy()) return {false, false};
  // Where the picture is seen, the button stays down long enough to be seen pressed.
  bool was_down = (input_state(m_).mouse_buttons & kMouseLeft) != 0;
  bool hold_ok = !show_clicks_ || now - click_down_at_ >= kClickShownFor;
  PageClicker::Step step = clicker_.step(m_, hold_ok, click_screen_.data());
  if (!was_down && (input_state(m_).mouse_buttons & kMouseLeft)) click_down_at_ = now;
  return step;
}

}  // namespace zembrot
