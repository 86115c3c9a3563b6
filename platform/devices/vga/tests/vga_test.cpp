// The VGA on a machine's port bus: colour table index rules, the start address scroll and the
// picture it selects, the retrace bit, and the BIOS's standard colours.
#include "platform/devices/vga/vga.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "platform/runner/program.h"

namespace zembrot {
namespace {

class VgaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hosted_ = boot_hosted(Profile{});
    m_ = hosted_.machine.get();
    regs_ = reinterpret_cast<VgaRegisters*>(m_->device_area() + kVgaRegistersOffset);
    Vga::reset(*regs_, kVideoMode13h);
    vga_ = std::make_unique<Vga>(*regs_);
    m_->ports().attach(vga_.get(), kVgaFirstPort, kVgaLastPort);
  }
  void TearDown() override { m_->ports().detach(vga_.get()); }
  const uint8_t* dac(int colour) const { return regs_->dac + colour * 3; }

  HostedMachine hosted_;
  Machine* m_ = nullptr;
  VgaRegisters* regs_ = nullptr;
  std::unique_ptr<Vga> vga_;
};

TEST_F(VgaTest, IndexAdvancesAfterEveryThirdByteAndComponentsKeepSixBits) {
  m_->out8(kVgaDacWriteIndexPort, 10);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 0xFF, 63};
  for (uint8_t b : bytes) m_->out8(kVgaDacDataPort, static_cast<uint8_t>(b));
  EXPECT_EQ(dac(10)[0], 1);
  EXPECT_EQ(dac(10)[2], 3);
  EXPECT_EQ(dac(11)[0], 4);
  EXPECT_EQ(dac(11)[2], 0x3F);  // only six bits reach the DAC
  EXPECT_EQ(dac(12)[0], 63);
  EXPECT_EQ(m_->in8(kVgaDacWriteIndexPort), 12);
  // The rest of colour 12 is untouched until its green and blue come.
  EXPECT_EQ(dac(12)[1], vga_default_palette()[12 * 3 + 1]);
}

TEST_F(VgaTest, NewIndexRestartsAtRedAndIndexWrapsAfterColour255) {
  m_->out8(kVgaDacWriteIndexPort, 5);
  m_->out8(kVgaDacDataPort, 7);  // red of colour 5, then a new index
  m_->out8(kVgaDacWriteIndexPort, 255);
  for (int b : {9, 9, 9, 20, 21, 22}) m_->out8(kVgaDacDataPort, static_cast<uint8_t>(b));
  EXPECT_EQ(dac(5)[0], 7);
  EXPECT_EQ(dac(255)[1], 9);
  EXPECT_EQ(dac(0)[0], 20);  // colour 256 is colour 0
  EXPECT_EQ(dac(0)[2], 22);
}

TEST_F(VgaTest, ReadIndexReadsBackThreeComponentsPerColour) {
  m_->out8(kVgaDacWriteIndexPort, 40);
  for (int b : {11, 12, 13, 14, 15, 16}) m_->out8(kVgaDacDataPort, static_cast<uint8_t>(b));
  m_->out8(kVgaDacReadIndexPort, 40);
  EXPECT_EQ(m_->in8(kVgaDacReadIndexPort), kDacStateReading);
  std::vector<uint8_t> got;
  for (int i = 0; i < 6; ++i) got.push_back(m_->in8(kVgaDacDataPort));
  EXPECT_EQ(got, (std::vector<uint8_t>{11, 12, 13, 14, 15, 16}));
}

TEST_F(VgaTest, StartAddressFromWordWritesScrollsByFourBytesAUnitAndWraps) {
  uint8_t* window = m_->memory() + kVgaWindowLinear;
  for (uint32_t i = 0; i < kVgaWindowBytes; ++i) window[i] = static_cast<uint8_t>(i / 320);
  // 15,680 units: the last step of a 50-step scroll by four rows.
  uint16_t start = 15680;
  m_->out16(kVgaCrtcIndexPort, static_cast<uint16_t>(kCrtcStartAddressHigh | (start & 0xFF00)));
  m_->out16(kVgaCrtcIndexPort, static_cast<uint16_t>(kCrtcStartAddressLow | (start & 0xFF) << 8));
  EXPECT_EQ(Vga::display_start_bytes(*regs_), 62720u);
  std::vector<uint8_t> pixels(kScreenBytes);
  Vga::compose(*regs_, window, pixels.data());
  EXPECT_EQ(pixels[0], 196);               // row 196 is at the top
  EXPECT_EQ(pixels[2815], window[65535]);  // the last byte of the window, then...
  EXPECT_EQ(pixels[2816], window[0]);      // ...the display memory wraps to its start
  EXPECT_EQ(pixels[kScreenBytes - 1], window[kScreenBytes - 1 - 2816]);
  m_->out8(kVgaCrtcIndexPort, kCrtcStartAddressLow);
  EXPECT_EQ(m_->in8(kVgaCrtcDataPort), start & 0xFF);
}

// What the window, the page and the screenshots show: red, green, blue, alpha in that order,
// six bits scaled so that 63 is 255, and nothing of the bits above them.
TEST(VgaColours, PictureThroughTheColourTableIsRgbaBytesScaledToEightBits) {
  std::array<uint8_t, kDacBytes> dac{};
  const uint8_t two[] = {63, 32, 1}, three[] = {0x40 | 5, 0xFF, 0};
  std::memcpy(dac.data() + 2 * 3, two, 3);
  std::memcpy(dac.data() + 3 * 3, three, 3);
  std::vector<uint8_t> pixels(kScreenBytes, 0);
  pixels[1] = 2;
  pixels[kScreenBytes - 1] = 3;
  std::vector<uint8_t> rgba(kScreenBytes * 4, 0x55);
  Vga::to_rgba(pixels.data(), dac.data(), rgba.data());
  const auto at = [&](size_t i) { return std::vector<uint8_t>(&rgba[4 * i], &rgba[4 * i + 4]); };
  EXPECT_EQ(at(0), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(at(1), (std::vector<uint8_t>{255, 130, 4, 255}));
  EXPECT_EQ(at(kScreenBytes - 1), (std::vector<uint8_t>{20, 255, 0, 255}));
}

TEST_F(VgaTest, ReadDrivenRetraceTogglesSoAWaitEndsWithinFourReads) {
  std::vector<bool> bits;
  for (int i = 0; i < 8; ++i)
    bits.push_back((m_->in8(kVgaInputStatusPort) & kInputStatusVerticalRetrace) != 0);
  EXPECT_EQ(bits, (std::vector<bool>{false, false, true, true, false, false, true, true}));
  // A full wait (out of retrace, then into it) from any phase takes at most four reads.
  for (int phase = 0; phase < 4; ++phase) {
    int reads = 0;
    while (m_->in8(kVgaInputStatusPort) & kInputStatusVerticalRetrace) ++reads;
    ++reads;
    while (!(m_->in8(kVgaInputStatusPort) & kInputStatusVerticalRetrace)) ++reads;
    ++reads;
    EXPECT_LE(reads, 5) << "phase " << phase;
  }
}

TEST_F(VgaTest, RetraceFollowsAClockWhenOneIsGiven) {
  struct Fixed : RetraceClock {
    bool on = true;
    bool in_vertical_retrace() override { return on; }
  } clock;
  vga_->set_retrace_clock(&clock);
  EXPECT_TRUE(m_->in8(kVgaInputStatusPort) & kInputStatusVerticalRetrace);
  EXPECT_TRUE(m_->in8(kVgaInputStatusPort) & kInputStatusVerticalRetrace);
  clock.on = false;
  EXPECT_FALSE(m_->in8(kVgaInputStatusPort) & kInputStatusVerticalRetrace);
}

TEST(VgaPalette, StandardColoursHaveTheirKnownValues) {
  auto p = vga_default_palette();
  auto rgb = [&](int c) { return std::vector<int>{p[c * 3], p[c * 3 + 1], p[c * 3 + 2]}; };
  EXPECT_EQ(rgb(1), (std::vector<int>{0, 0, 42}));
  EXPECT_EQ(rgb(6), (std::vector<int>{42, 21, 0}));
  EXPECT_EQ(rgb(15), (std::vector<int>{63, 63, 63}));
  EXPECT_EQ(rgb(16), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rgb(31), (std::vector<int>{63, 63, 63}));
  EXPECT_EQ(rgb(32), (std::vector<int>{0, 0, 63}));
  EXPECT_EQ(rgb(40), (std::vector<int>{63, 0, 0}));
  EXPECT_EQ(rgb(104), (std::vector<int>{0, 0, 28}));
  EXPECT_EQ(rgb(103), (std::vector<int>{45, 49, 63}));
  EXPECT_EQ(rgb(247), (std::vector<int>{11, 12, 16}));
  EXPECT_EQ(rgb(248), (std::vector<int>{0, 0, 0}));
}

}  // namespace
}  // namespace zembrot
