// The sound card placed with an output of the host's choosing (the browser's Web Audio is one):
// the card answers at the profile's port, its frames reach that output as emulated time moves,
// and time is paced by the output only when the output says it plays.
#include "platform/host/audio/sound_card.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/devices/gf1/gf1.h"
#include "platform/dos/dos.h"
#include "platform/runner/program.h"

namespace zembrot {
namespace {

struct CountingSink : AudioSink {
  CountingSink(bool paces, uint64_t* frames) : paces_(paces), frames_(frames) {}
  void write(const int16_t*, size_t n, double rate) override {
    *frames_ += n;
    rate_ = rate;
  }
  double seconds_queued() const override { return 0.25; }
  bool paces_time() const override { return paces_; }
  bool paces_;
  uint64_t* frames_;
  double rate_ = 0;
};

struct Case {
  const char* name;
  const char* profile;  // ZEMBROT_MACHINE
  bool sink_paces;
  bool card_answers;
  bool paced;
};

class SoundCardWithSink : public ::testing::TestWithParam<Case> {};

TEST_P(SoundCardWithSink, AnswersAtTheProfilesPortAndFeedsTheSinkAsTimeMoves) {
  const Case& c = GetParam();
  std::string error;
  auto profile = parse_profile(c.profile, &error);
  ASSERT_TRUE(profile) << error;
  HostedMachine h = boot_hosted(*profile);
  Machine& m = *h.machine;
  uint64_t frames = 0;
  install_sound_card_with(m, std::make_unique<CountingSink>(c.sink_paces, &frames));
  const uint16_t base = profile->gus_port.value_or(0x240);

  // The reset register, written and read back through the card's register ports.
  m.out8(static_cast<uint16_t>(base + gf1::kPortRegisterSelect), gf1::kRegReset);
  m.out8(static_cast<uint16_t>(base + gf1::kPortDataHigh), 1);
  uint8_t back = m.in8(static_cast<uint16_t>(base + gf1::kPortDataHigh));
  EXPECT_EQ(back == 1, c.card_answers);

  m.run_until(m.clock().now_ps + kPicosPerSecond / 10);
  if (c.card_answers) {
    // A tenth of a second at the chip's rate reaches the sink (whole chunks of it).
    EXPECT_GT(frames, 0u);
  } else {
    EXPECT_EQ(frames, 0u);
  }
  EXPECT_EQ(static_cast<bool>(m.time_pacer()), c.paced);
  if (c.paced) {
    EXPECT_DOUBLE_EQ(m.time_pacer()(), 0.25);
  }
  m.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundCardWithSink,
                         ::testing::Values(Case{"PlayingSink", "gus=0x240", true, true, true},
                                           Case{"FileLikeSink", "gus=0x220", false, true, false},
                                           Case{"NoCard", "gus=none", true, false, false}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace zembrot
