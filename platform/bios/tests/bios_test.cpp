// The screen, keyboard and mouse services as a program calls them: the keyboard buffer's
// 15-key limit, the key check's zero flag, waiting for a key, the quit request, the mouse
// driver's ranges, mode sets and colour blocks, and the VGA check.
#include "platform/bios/bios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/bios/keyboard_buffer.h"
#include "platform/dos/dos.h"
#include "platform/runner/program.h"
#include "tests/support/test_names.h"

namespace zembrot {
namespace {

struct FakeHost : BiosHost {
  std::vector<uint8_t> modes;
  std::vector<InputQuery> queries;
  std::function<void(InputQuery)> on_query;
  bool display = true;
  void mode_set(uint8_t mode) override { modes.push_back(mode); }
  void input_query(InputQuery q) override {
    queries.push_back(q);
    if (on_query) on_query(q);
  }
  bool display_available() override { return display; }
};

class BiosTest : public ::testing::Test {
 protected:
  void boot(Profile profile = Profile{}) {
    hosted_ = boot_hosted(profile);
    m_ = hosted_.machine.get();
    init_bios_state(*m_);
    services_ = std::make_unique<BiosServices>(BiosServices{*m_, &host_});
    install_bios(*services_);
  }
  void SetUp() override { boot(); }
  Regs call(uint8_t vector, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r;
    r.set_ax(ax);
    r.set_bx(bx);
    r.set_cx(cx);
    r.set_dx(dx);
    m_->int86(vector, r);
    return r;
  }
  Regs key_status() { return call(kKeyboardBiosVector, kKeyboardStatus << 8); }
  Regs read_key() { return call(kKeyboardBiosVector, kKeyboardRead << 8); }
  Regs mouse(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    return call(kMouseDriverVector, ax, 0, cx, dx);
  }

  FakeHost host_;
  HostedMachine hosted_;
  Machine* m_ = nullptr;
  std::unique_ptr<BiosServices> services_;
};

TEST_F(BiosTest, BufferHoldsFifteenKeysInOrderAndDropsTheSixteenth) {
  for (int round = 0; round < 3; ++round) {  // the rounds make head and tail wrap
    for (int i = 0; i < kKeyboardBufferKeys; ++i)
      EXPECT_TRUE(keyboard_push(*m_, pc_key(0x10, static_cast<uint8_t>('a' + i))));
    EXPECT_FALSE(keyboard_push(*m_, pc_key(0x20, 'z')));
    for (int i = 0; i < kKeyboardBufferKeys; ++i)
      EXPECT_EQ(read_key().ax(), pc_key(0x10, static_cast<uint8_t>('a' + i)));
    EXPECT_TRUE(key_status().flags & kFlagZero);
    keyboard_push(*m_, 0x1C0D);  // leave one behind so the next round starts further on
    read_key();
  }
}

TEST_F(BiosTest, PointersOverwrittenOutsideTheBufferEmptyItInsteadOfWritingElsewhere) {
  keyboard_push(*m_, 0x1E61);
  m_->write16(kKeyboardTail, 0x0100);  // a stray program write
  std::vector<uint8_t> before(m_->memory() + 0x400, m_->memory() + 0x600);
  EXPECT_TRUE(key_status().flags & kFlagZero);
  EXPECT_TRUE(keyboard_push(*m_, 0x3062));
  EXPECT_EQ(read_key().ax(), 0x3062);
  EXPECT_EQ(m_->read16(0x500), before[0x100] | before[0x101] << 8);
}

TEST_F(BiosTest, KeyCheckSetsZeroFlagOnlyWhenNoKeyAndLeavesTheKeyWaiting) {
  Regs none = key_status();
  EXPECT_TRUE(none.flags & kFlagZero);
  keyboard_push(*m_, 0x1E61);
  for (int i = 0; i < 2; ++i) {
    Regs r = key_status();
    EXPECT_FALSE(r.flags & kFlagZero);
    EXPECT_EQ(r.ax(), 0x1E61);
  }
  EXPECT_EQ(read_key().ax(), 0x1E61);
  EXPECT_TRUE(key_status().flags & kFlagZero);
  EXPECT_EQ(host_.queries.size(), 5u);
}

TEST_F(BiosTest, ReadWaitsThroughTheHostUntilAKeyComes) {
  int waits = 0;
  host_.on_query = [&](InputQuery q) {
    if (q == InputQuery::kKeyWait && ++waits == 3) keyboard_push(*m_, 0x011B);
  };
  EXPECT_EQ(read_key().ax(), 0x011B);
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(host_.queries.front(), InputQuery::kKeyCheck);
}

// Leaving: a loop that waits for a key, then empties the buffer ("read while a key is there"),
// must end, and the next wait must find a key again, so that a program whose sequence only
// ever looks at the keyboard this way still reaches its own exit. Keys already typed come first.
TEST_F(BiosTest, AfterAQuitRequestEveryWaitFindsEscapeAndEveryDrainLoopEnds) {
  keyboard_push(*m_, 0x1E61);
  keyboard_push(*m_, 0x3062);
  request_quit(input_state(*m_));
  std::vector<uint16_t> read;
  for (int round = 0; round < 3; ++round) {
    int checks = 0;
    while (key_status().flags & kFlagZero) ASSERT_LT(++checks, 2) << "round " << round;
    int drained = 0;
    do {
      read.push_back(read_key().ax());
      ASSERT_LT(++drained, 20) << "the drain loop of round " << round << " never ends";
    } while (!(key_status().flags & kFlagZero));
  }
  EXPECT_EQ(read, (std::vector<uint16_t>{0x1E61, 0x3062, kKeyEscape, kKeyEscape}));
  // A read with the buffer empty never waits while leaving.
  host_.queries.clear();
  EXPECT_EQ(read_key().ax(), kKeyEscape);
  EXPECT_EQ(std::count(host_.queries.begin(), host_.queries.end(), InputQuery::kKeyWait), 0);
}

TEST_F(BiosTest, MouseResetAnswersPresenceOnlyWithADriver) {
  Regs r = mouse(kMouseReset);
  EXPECT_EQ(r.ax(), kMouseInstalled);
  EXPECT_EQ(r.bx(), kMouseButtonCount);
  Profile no_mouse;
  no_mouse.mouse = false;
  boot(no_mouse);
  EXPECT_EQ(mouse(kMouseReset).ax(), 0);
}

struct RangeCase {
  int x, y;            // where the host or function 4 puts the pointer
  int want_x, want_y;  // where the driver reports it within 0..312 x 0..192
};

class BiosMouseRange : public BiosTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(BiosMouseRange, PositionStaysWithinTheRanges) {
  const RangeCase& c = GetParam();
  mouse(kMouseSetHorizontalRange, 0, 312);
  mouse(kMouseSetVerticalRange, 192, 0);  // either order
  // Through function 4...
  mouse(kMouseSetPosition, static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y));
  Regs r = mouse(kMouseGetPositionAndButtons);
  EXPECT_EQ(static_cast<int16_t>(r.cx()), c.want_x);
  EXPECT_EQ(static_cast<int16_t>(r.dx()), c.want_y);
  // ...and from the host's pointer.
  host_.on_query = [&](InputQuery) { mouse_move_to(input_state(*m_), c.x, c.y); };
  r = mouse(kMouseGetPositionAndButtons);
  EXPECT_EQ(static_cast<int16_t>(r.cx()), c.want_x);
  EXPECT_EQ(static_cast<int16_t>(r.dx()), c.want_y);
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosMouseRange,
                         ::testing::Values(RangeCase{1, 1, 1, 1}, RangeCase{312, 192, 312, 192},
                                           RangeCase{319, 199, 312, 192}, RangeCase{-5, -1, 0, 0},
                                           RangeCase{400, 50, 312, 50}),
                         ([](const ::testing::TestParamInfo<RangeCase>& c) {
                           return ::zembrot::test_support::case_name(
                               std::to_string(c.param.x) + " " + std::to_string(c.param.y));
                         }));

TEST_F(BiosTest, NarrowingARangePullsThePointerInAndButtonsComeWithThePosition) {
  mouse(kMouseReset);
  mouse(kMouseSetPosition, 300, 150);
  mouse(kMouseSetHorizontalRange, 10, 100);
  mouse(kMouseSetVerticalRange, 20, 90);
  host_.on_query = [&](InputQuery) { input_state(*m_).mouse_buttons = kMouseLeft | kMouseMiddle; };
  Regs r = call(kMouseDriverVector, kMouseGetPositionAndButtons);
  EXPECT_EQ(r.cx(), 100);
  EXPECT_EQ(r.dx(), 90);
  EXPECT_EQ(r.bx(), kMouseLeft | kMouseMiddle);
}

TEST_F(BiosTest, ModeSetClearsTheWindowLoadsStandardColoursAndTellsTheHost) {
  uint8_t* window = m_->memory() + kVgaWindowLinear;
  std::memset(window, 0x55, kVgaWindowBytes);
  VgaRegisters& vga = vga_registers(*m_);
  vga.dac[3] = 9;
  vga.crtc[kCrtcStartAddressLow] = 80;
  call(kVideoBiosVector, kVideoMode13h);
  EXPECT_EQ(window[0], 0);
  EXPECT_EQ(window[kVgaWindowBytes - 1], 0);
  EXPECT_EQ(vga.dac[3], 0);  // colour 1 is blue again
  EXPECT_EQ(vga.dac[5], 42);
  EXPECT_EQ(Vga::display_start_bytes(vga), 0u);
  EXPECT_EQ(vga.mode, kVideoMode13h);
  window[7] = 3;
  call(kVideoBiosVector, kVideoMode13h | kVideoModeKeepMemory);
  EXPECT_EQ(window[7], 3);
  call(kVideoBiosVector, kVideoModeText);
  call(kVideoBiosVector, 0x0012);  // a mode this card does not have changes nothing
  EXPECT_EQ(host_.modes, (std::vector<uint8_t>{kVideoMode13h, kVideoMode13h, kVideoModeText}));
  EXPECT_EQ(m_->read16(kTextModeMemory), kBlankTextCell);
}

TEST_F(BiosTest, ColourBlockLoadsSixBitComponentsAndWrapsAfterColour255) {
  uint8_t* table = m_->memory() + 0x20000;
  for (int i = 0; i < 9; ++i) table[i] = static_cast<uint8_t>(0x40 + i);  // bit 6 is dropped
  Regs r;
  r.set_ax(0x1012);
  r.set_bx(254);
  r.set_cx(3);
  r.es = 0x2000;
  r.set_dx(0);
  m_->int86(kVideoBiosVector, r);
  VgaRegisters& vga = vga_registers(*m_);
  EXPECT_EQ(vga.dac[254 * 3], 0);
  EXPECT_EQ(vga.dac[255 * 3 + 2], 5);
  EXPECT_EQ(vga.dac[0 * 3 + 1], 7);
  // A table that would run past the end of memory loads nothing.
  r.es = 0xFFFF;
  r.set_dx(0xFFF0);
  r.set_bx(0);
  r.set_cx(256);
  m_->int86(kVideoBiosVector, r);
  EXPECT_EQ(vga.dac[0 * 3 + 1], 7);
}

TEST_F(BiosTest, VgaCheckAnswersOnlyWithAVgaAndADisplay) {
  auto check = [&] {
    return call(kVideoBiosVector, kVideoAlternateSelect << 8, kVideoRefreshControl).al();
  };
  EXPECT_EQ(check(), kVideoFunctionSupported);
  host_.display = false;
  EXPECT_EQ(check(), 0);
  host_.display = true;
  EXPECT_EQ(call(kVideoBiosVector, kVideoAlternateSelect << 8, 0x10).al(), 0);  // another BL
  Profile no_vga;
  no_vga.vga = false;
  boot(no_vga);
  EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace zembrot
