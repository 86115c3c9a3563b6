// SPDX-License-Identifier: MIT
// The input session on a machine of its own, with a small screen that a program describes: what
// touches and the keyboard's way through the list do to the mouse driver and the keyboard
// buffer, query by query, as the program would see it.
#include "platform/host/input/input_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/bios/keyboard_buffer.h"
#include "platform/devices/vga/vga.h"
#include "platform/dos/dos.h"
#include "platform/host/input/pc_keys.h"
#include "platform/runner/program.h"

namespace zembrot {
namespace {

using Clock = InputSession::Clock;
using Phase = InputSession::TouchPhase;
using namespace std::chrono_literals;

constexpr uint8_t kLabel = 9;
constexpr uint32_t kShownText = 0x1000;  // from the program's prefix

// The program's screen: two page arrows and Next with a label pixel each (not at the face's
// corner), the text window with rows of 10 pixels from y 20, an 8 x 9 pointer.
ProgramScreen test_screen() {
  ProgramScreen s;
  s.buttons[static_cast<size_t>(PageButton::kPrevPage)] = {60, 170, 20, 12};
  s.buttons[static_cast<size_t>(PageButton::kNextPage)] = {100, 170, 20, 12};
  s.buttons[static_cast<size_t>(PageButton::kNextArticle)] = {200, 170, 30, 14};
  s.label_first = kLabel;
  s.label_last = kLabel;
  s.text_window = {0, 20, 320, 100};
  s.row_height = 10;
  s.pointer_width = 8;
  s.pointer_height = 9;
  s.shown_text_offset = kShownText;
  return s;
}

class Session : public ::testing::Test {
 protected:
  HostedMachine h_ = boot_hosted(Profile{});
  Machine& m_ = *h_.machine;
  ProgramScreen screen_ = test_screen();
  InputSession session_{m_, true, false, std::nullopt, nullptr};
  Clock::time_point now_ = Clock::now();
  int16_t x_ = 0, y_ = 0;
  uint16_t buttons_ = 0;

  void SetUp() override {
    init_bios_state(m_);
    // The pointer's ranges as the reader sets them.
    input_state(m_).x_max = 312;
    input_state(m_).y_max = 192;
    Vga::reset(vga_registers(m_), kVideoMode13h);
    m_.set_program_screen(&screen_);
    uint8_t* display = m_.memory() + kVgaWindowLinear;
    display[175 * 320 + 65] = kLabel;   // prev page
    display[176 * 320 + 110] = kLabel;  // next page
    display[178 * 320 + 215] = kLabel;  // next article
    // Lines of text on rows 0, 1 and 4.
    for (int row : {0, 1, 4}) display[(20 + 10 * row + 3) * 320 + 40] = 50;
    std::memcpy(shown_text(), "the list", 8);
    pointer(1, 1);
  }

  uint8_t* shown_text() { return m_.memory() + Machine::linear(m_.psp(), 0) + kShownText; }
  void pointer(int x, int y) {
    session_.pointer(x, y);
    x_ = input_state(m_).mouse_x;
    y_ = input_state(m_).mouse_y;
  }

  // `n` of the program's input queries 10 ms apart (a mouse poll and a key check by turns, as the
  // reader's main loop asks), each change of the pointer or the buttons as the program sees it.
  std::vector<std::string> queries(int n, bool mouse = true) {
    std::vector<std::string> seen;
    for (int i = 0; i < n; ++i) {
      InputQuery q = mouse && i % 2 == 0 ? InputQuery::kMousePoll : InputQuery::kKeyCheck;
      session_.begin_query(q, now_);
      session_.end_query(q, false, now_);
      now_ += 10ms;
      const InputState& in = input_state(m_);
      if (in.mouse_x != x_ || in.mouse_y != y_)
        seen.push_back("move " + std::to_string(in.mouse_x) + "," + std::to_string(in.mouse_y));
      if (in.mouse_buttons != buttons_)
        seen.push_back((in.mouse_buttons ? "down " : "up ") +
                       std::to_string(in.mouse_buttons | buttons_));
      x_ = in.mouse_x;
      y_ = in.mouse_y;
      buttons_ = in.mouse_buttons;
    }
    return seen;
  }
  void finger(Phase phase, int x, int y, int id = 1) { session_.touch(phase, id, x, y, now_); }
};

using Seen = std::vector<std::string>;

// Every gesture on the main screen, from the fingers to what the program sees.
TEST_F(Session, TouchesBecomeClicksOfTheirButtonsOrSpots) {
  struct Case {
    const char* name;
    std::vector<std::tuple<Phase, int, int, int>> fingers;  // phase, x, y, finger
    Seen seen;
  };
  const Seen parked = {"move 312,192"};  // then the pointer goes off the text window
  auto then_parked = [&](Seen s) {
    s.insert(s.end(), parked.begin(), parked.end());
    return s;
  };
  const std::vector<Case> cases = {
      {"a tap at the corner of a button's face presses it on its label",
       {{Phase::kDown, 100, 170, 1}, {Phase::kUp, 101, 171, 1}},
       then_parked({"move 110,176", "down 1", "up 1"})},
      {"a tap elsewhere clicks where it landed",
       {{Phase::kDown, 150, 60, 1}, {Phase::kUp, 150, 60, 1}},
       then_parked({"move 150,60", "down 1", "up 1"})},
      {"a swipe to the left is the next page",
       {{Phase::kDown, 200, 80, 1}, {Phase::kMove, 170, 85, 1}, {Phase::kUp, 150, 90, 1}},
       then_parked({"move 110,176", "down 1", "up 1"})},
      {"a swipe to the right is the previous page",
       {{Phase::kDown, 100, 80, 1}, {Phase::kUp, 160, 70, 1}},
       then_parked({"move 65,175", "down 1", "up 1"})},
      {"two fingers tapped together are the right button",
       {{Phase::kDown, 100, 80, 1},
        {Phase::kDown, 140, 90, 2},
        {Phase::kUp, 100, 81, 1},
        {Phase::kUp, 141, 90, 2}},
       {"down 2", "up 2"}},
      {"a drag up or down is nothing", {{Phase::kDown, 100, 40, 1}, {Phase::kUp, 110, 100, 1}}, {}},
      {"a cancelled touch is nothing",
       {{Phase::kDown, 100, 40, 1}, {Phase::kCancel, 100, 40, 1}},
       {}},
      {"three fingers are nothing",
       {{Phase::kDown, 10, 40, 1},
        {Phase::kDown, 20, 40, 2},
        {Phase::kDown, 30, 40, 3},
        {Phase::kUp, 10, 40, 1},
        {Phase::kUp, 20, 40, 2},
        {Phase::kUp, 30, 40, 3}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queries(2);
    for (auto [phase, x, y, id] : c.fingers) finger(phase, x, y, id);
    EXPECT_EQ(queries(30), c.seen);
  }
}

TEST_F(Session, AFingerHeldHalfASecondIsTheRightButtonAndAShorterOneATap) {
  queries(2);
  finger(Phase::kDown, 150, 60);
  EXPECT_EQ(queries(45), Seen{}) << "still held after 450 ms";
  EXPECT_EQ(queries(20), (Seen{"down 2", "up 2"}));
  finger(Phase::kUp, 150, 60);
  EXPECT_EQ(queries(20), Seen{}) << "the long press is not a tap as well";

  finger(Phase::kDown, 150, 60);
  queries(40);
  finger(Phase::kUp, 152, 62);
  EXPECT_EQ(queries(20), (Seen{"move 150,60", "down 1", "up 1", "move 312,192"}));
}

// Waiting for keys (the title), a tap is a key; a tap made before the program turned to the
// mouse (during the title's fade-out) is not taken for a click on the screen that follows.
TEST_F(Session, ATapIsTheKeyTheTitleWaitsForAndNotLaterAClick) {
  finger(Phase::kDown, 150, 60);
  finger(Phase::kUp, 150, 60);
  EXPECT_EQ(queries(4, false), Seen{});
  EXPECT_EQ(keyboard_pop(m_), pc_key_code(PcKey::kSpace));
  EXPECT_FALSE(keyboard_pop(m_));

  finger(Phase::kDown, 150, 60);
  finger(Phase::kUp, 150, 60);
  now_ += 1s;  // no queries meanwhile, as while the title fades out
  EXPECT_EQ(queries(30), Seen{});
  EXPECT_FALSE(keyboard_pop(m_));
}

// The keyboard's way through the list: Up and Down move the pointer over the lines that hold
// text, Enter clicks where it is; once another text is shown, Down is the next article again.
TEST_F(Session, UpAndDownWalkTheListsLinesAndEnterOpensOne) {
  queries(2);
  auto key = [&](PcKey k) { session_.key(pc_key_code(k)); };
  key(PcKey::kDown);
  EXPECT_EQ(queries(4), Seen{"move 0,20"});
  key(PcKey::kDown);
  key(PcKey::kDown);
  EXPECT_EQ(queries(4), (Seen{"move 0,30", "move 0,60"}));
  key(PcKey::kDown);  // no line below
  key(PcKey::kUp);
  EXPECT_EQ(queries(4), Seen{"move 0,30"});
  key(PcKey::kEnter);
  EXPECT_EQ(queries(20), (Seen{"down 1", "up 1"}));

  shown_text()[0] = 'T';  // an article
  key(PcKey::kDown);
  EXPECT_EQ(queries(20), (Seen{"move 215,178", "down 1", "up 1"}));
  shown_text()[0] = 't';
  pointer(5, 150);  // below the window, Up finds its last line
  key(PcKey::kUp);
  EXPECT_EQ(queries(4), Seen{"move 0,60"});
}

TEST_F(Session, WithoutADescribedScreenOrPageKeysEveryKeyGoesToTheProgram) {
  InputSession original{m_, false, false, std::nullopt, nullptr};
  for (InputSession* s : {&session_, &original}) {
    if (s == &session_) m_.set_program_screen(nullptr);
    s->begin_query(InputQuery::kMousePoll, now_);
    s->end_query(InputQuery::kMousePoll, false, now_);
    for (PcKey k : {PcKey::kRight, PcKey::kDown, PcKey::kEnter}) s->key(pc_key_code(k));
    for (PcKey k : {PcKey::kRight, PcKey::kDown, PcKey::kEnter})
      EXPECT_EQ(keyboard_pop(m_), pc_key_code(k));
    m_.set_program_screen(&screen_);
  }
}

}  // namespace
}  // namespace zembrot
