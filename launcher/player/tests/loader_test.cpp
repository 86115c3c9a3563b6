// The module loader on modules built in code: the signatures and the 15-sample layout, the
// pattern block and its 64 KiB reads, the card memory layout with the extra byte, the sample
// table's limits, the pan positions, the three error codes, and the cases a damaged or unusual
// file brings (order entry 255, over-long samples, loops past the end, card memory full, a file
// that ends early).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/player/tests/player_rig.h"
#include "platform/dos/dos_calls.h"
#include "tests/support/test_names.h"

namespace zembrot {
namespace {

using testing::ModuleBuilder;
using testing::Rig;
using testing::SampleSpec;

// Sits on INT 21h in front of DOS: records every read's byte count and can fail one of them.
struct DosSpy {
  std::vector<uint16_t> reads;
  int fail_read = -1;  // index of the read that DOS reports as failed
  static void entry(Machine& m, Regs& r, void* self) {
    auto& spy = *static_cast<DosSpy*>(self);
    if (r.ah() == 0x3F) {
      int index = static_cast<int>(spy.reads.size());
      spy.reads.push_back(r.cx());
      if (index == spy.fail_read) {
        r.set_ax(5);
        r.set_carry(true);
        return;
      }
    }
    m.call_handler(Machine::rom_vector(0x21), 0x21, r);
  }
  void attach(Machine& m) { m.set_vector(0x21, m.install_handler(&DosSpy::entry, this)); }
};

// Loads `file` on a fresh rig with a spy on DOS; `before` runs on the rig before the load.
struct SpiedLoad {
  std::unique_ptr<PlayerHost> host;
  DosSpy spy;
  bool ok = false;
  testing::TempModule module_file;
  const std::string& path = module_file.path;
  std::string error;
  explicit SpiedLoad(const std::vector<uint8_t>& file, int fail_read = -1, bool write_file = true) {
    if (write_file) testing::write_file(path, file);
    host = make_player_host(nullptr);
    spy.fail_read = fail_read;
    spy.attach(host->machine());
    ok = load_module_file(*host, path, &error);
  }
};

struct SignatureCase {
  const char* signature;
  int channels;
  int master_volume;
  int module_kind;
};

class PlayerLoaderSignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(PlayerLoaderSignatureTest, SetsChannelsVolumeAndPatternBlock) {
  const SignatureCase& c = GetParam();
  // The highest order entry (5) lies beyond the song length: it still counts.
  ModuleBuilder b(c.signature, c.channels);
  b.song(2, 0, {1, 0, 0, 5}).cell(5, 63, c.channels - 1, 0x1F, 0x123, 0xC, 0x2A);
  b.sample(1, {.length_words = 8});
  Rig rig(b);
  ASSERT_TRUE(rig.loaded);
  const PlayerState& p = rig.p();
  EXPECT_EQ(p.channel_count, c.channels);
  EXPECT_EQ(p.master_volume, c.master_volume);
  EXPECT_EQ(p.song.module_kind, c.module_kind);
  EXPECT_EQ(p.song.song_length, 2);
  EXPECT_EQ(p.song.order_list[3], 5);
  EXPECT_EQ(p.song.pattern_bytes, 6u * c.channels * 256);
  EXPECT_EQ(p.loader_error_code, kLoaderOk);
  // The last cell of the last pattern, exactly as in the file.
  uint32_t last = Machine::linear(p.song.pattern_segment, 0) + p.song.pattern_bytes - 4;
  EXPECT_EQ(rig.m().read8(last + 0), 0x11);
  EXPECT_EQ(rig.m().read8(last + 1), 0x23);
  EXPECT_EQ(rig.m().read8(last + 2), 0xFC);
  EXPECT_EQ(rig.m().read8(last + 3), 0x2A);
  // The sample's bytes follow the patterns in the file in both layouts.
  EXPECT_EQ(rig.host->chip->peek(0), 1);
  EXPECT_EQ(rig.host->chip->peek(15), 16);
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, PlayerLoaderSignatureTest,
    ::testing::Values(SignatureCase{"M.K.", 4, 64, 1}, SignatureCase{"FLT4", 4, 64, 1},
                      SignatureCase{"6CHN", 6, 48, 1}, SignatureCase{"8CHN", 8, 32, 1},
                      SignatureCase{"OCTA", 8, 32, 1}, SignatureCase{"", 4, 64, 0}),
    ([](const ::testing::TestParamInfo<SignatureCase>& c) {
      return *c.param.signature ? ::zembrot::test_support::case_name(c.param.signature)
                                : std::string("none");
    }));

TEST(PlayerLoader, UnknownSignatureIsReadAgainAsFifteenSamples) {
  // Loops of a 15-sample module are bytes: 20 and 30 stay 20 and 30.
  ModuleBuilder b("");
  b.sample(1, {.length_words = 100, .loop_start = 20, .loop_length = 30});
  SpiedLoad load(b.bytes());
  ASSERT_TRUE(load.ok) << load.error;
  // 1084 bytes, no signature: back to the start and 600; one pattern; the sample.
  EXPECT_EQ(load.spy.reads, (std::vector<uint16_t>{1084, 600, 1024, 200}));
  const SampleTable& t = load.host->player.song.samples;
  EXPECT_EQ(t.length[0], 200);
  EXPECT_EQ(t.loop_start[0], 20);
  EXPECT_EQ(t.loop_length[0], 30);
  EXPECT_EQ(load.host->player.channel_count, 4);
}

TEST(PlayerLoader, SamplesLieBackToBackWithTheirLastByteRepeated) {
  ModuleBuilder b;
  b.sample(1, {.length_words = 500, .finetune = 3, .volume = 40});
  b.sample(2, {.length_words = 1, .volume = 12});  // 2 bytes in the file, not uploaded
  b.sample(3, {.length_words = 250, .data = {0xA5}});
  b.sample(4, {.length_words = 0, .finetune = 15, .volume = 64, .loop_length = 1});
  Rig rig(b);
  ASSERT_TRUE(rig.loaded);
  const SampleTable& t = rig.p().song.samples;
  const Gf1& chip = *rig.host->chip;
  EXPECT_EQ(t.card_address[0], 0u);
  EXPECT_EQ(t.length[0], 1000);
  // Every byte, across the runs the upload holds the machine for.
  int wrong = 0;
  for (uint32_t a = 0; a < 1000; ++a) wrong += chip.peek(a) != static_cast<uint8_t>(a + 1);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(chip.peek(1000), chip.peek(999));
  EXPECT_EQ(t.card_address[1], 0u);
  EXPECT_EQ(t.length[1], 0);
  EXPECT_EQ(t.volume[1], 12);
  // Sample 3 is read from its own first byte, past sample 2's two bytes.
  EXPECT_EQ(t.card_address[2], 1001u);
  EXPECT_EQ(t.length[2], 500);
  EXPECT_EQ(chip.peek(1001), 0xA5);
  EXPECT_EQ(chip.peek(1002), 2);
  EXPECT_EQ(chip.peek(1501), chip.peek(1500));
  EXPECT_EQ(chip.peek(1502), 0);  // the counter ends at 1,502
  EXPECT_EQ(t.card_address[3], 0u);
  EXPECT_EQ(t.length[3], 0);
  EXPECT_EQ(t.finetune[3], 15);
  EXPECT_EQ(t.volume[3], 64);
  EXPECT_EQ(t.loop_length[3], 0);
  EXPECT_EQ(t.finetune[0], 3);
}

struct LoopCase {
  uint16_t length_words, loop_start_words, loop_length_words;
  uint16_t loop_start, loop_length;  // stored, in bytes
};

class PlayerLoaderLoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(PlayerLoaderLoopTest, LoopIsLimitedToTheSample) {
  const LoopCase& c = GetParam();
  ModuleBuilder b;
  b.sample(1, {.length_words = c.length_words,
               .loop_start = c.loop_start_words,
               .loop_length = c.loop_length_words});
  Rig rig(b);
  EXPECT_EQ(rig.p().song.samples.loop_start[0], c.loop_start);
  EXPECT_EQ(rig.p().song.samples.loop_length[0], c.loop_length);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, PlayerLoaderLoopTest,
    ::testing::Values(LoopCase{120, 100, 60, 200, 40},  // limited to the end
                      LoopCase{120, 10, 20, 20, 40},    // inside: unchanged
                      LoopCase{120, 120, 4, 240, 0},    // starts at the end: no loop
                      // Starts past the end: no loop, held at the end (a 16-bit subtraction
                      // would give a loop of 65,000 bytes).
                      LoopCase{120, 400, 4, 240, 0},
                      // Words beyond 32,767 are doubled without wrapping before the limit.
                      LoopCase{120, 40000, 2, 240, 0}),
    ([](const ::testing::TestParamInfo<LoopCase>& c) {
      const LoopCase& l = c.param;
      return "length_" + std::to_string(l.length_words) + "_loop_" +
             std::to_string(l.loop_start_words) + "_" + std::to_string(l.loop_length_words);
    }));

TEST(PlayerLoader, EightChannelsSixtyFourPatternsReadIn64KiBSteps) {
  ModuleBuilder b("8CHN", 8);
  std::vector<uint8_t> orders(64);
  for (size_t i = 0; i < 64; ++i) orders[i] = static_cast<uint8_t>(i);
  b.song(64, 0, orders).cell(31, 63, 7, 1, 0x3FF, 0xF, 0xFF).cell(32, 0, 0, 2, 0x101, 1, 1);
  b.cell(63, 63, 7, 3, 0x0AB, 2, 0xCD);
  SpiedLoad load(b.bytes());
  ASSERT_TRUE(load.ok) << load.error;
  // 131,072 bytes: 65,535 + 1 twice and no remainder read.
  EXPECT_EQ(load.spy.reads, (std::vector<uint16_t>{1084, 65535, 1, 65535, 1}));
  Machine& m = load.host->machine();
  uint32_t base = Machine::linear(load.host->player.song.pattern_segment, 0);
  EXPECT_EQ(m.read8(base + 65535), 0xFF);  // the single byte at offset 65,535
  EXPECT_EQ(m.read8(base + 65536), 0x01);  // the next 64 KiB begins with pattern 32
  EXPECT_EQ(m.read8(base + 131071), 0xCD);
  EXPECT_EQ(load.host->player.song.pattern_bytes, 131072u);
}

struct PanCase {
  const char* signature;
  int channels;
  std::vector<uint8_t> pans;
};

class PlayerLoaderPanTest : public ::testing::TestWithParam<PanCase> {};

TEST_P(PlayerLoaderPanTest, SetsThePanOfEveryVoiceInUseOnly) {
  const PanCase& c = GetParam();
  Rig rig(ModuleBuilder(c.signature, c.channels));
  for (int v = 0; v < c.channels; ++v)
    EXPECT_EQ(rig.voice(v).pan, c.pans[static_cast<size_t>(v)]) << v;
  const uint8_t untouched = Gf1Voice{}.pan;
  for (int v = c.channels; v < 20; ++v) EXPECT_EQ(rig.voice(v).pan, untouched) << v;
}

INSTANTIATE_TEST_SUITE_P(Pans, PlayerLoaderPanTest,
                         ::testing::Values(PanCase{"M.K.", 4, {6, 9, 9, 6}},
                                           PanCase{"6CHN", 6, {6, 6, 9, 9, 9, 6}},
                                           PanCase{"OCTA", 8, {6, 6, 9, 9, 9, 9, 6, 6}}),
                         ([](const ::testing::TestParamInfo<PanCase>& c) {
                           return ::zembrot::test_support::case_name(c.param.signature);
                         }));

TEST(PlayerLoader, OpenRefusedIsCodeOne) {
  SpiedLoad load({}, -1, /*write_file=*/false);
  EXPECT_FALSE(load.ok);
  EXPECT_EQ(load.host->player.loader_error_code, kLoaderOpenFailed);
  EXPECT_TRUE(load.spy.reads.empty());
}

class PlayerLoaderReadFailureTest : public ::testing::TestWithParam<int> {};

// Each read of the load (header, pattern data, the sample) failing in turn ends it with code 2,
// the file closed (a second close of its handle finds nothing open).
TEST_P(PlayerLoaderReadFailureTest, AFailedReadIsCodeTwo) {
  ModuleBuilder b;
  b.sample(1, {.length_words = 50});
  SpiedLoad load(b.bytes(), GetParam());
  EXPECT_FALSE(load.ok);
  EXPECT_EQ(load.host->player.loader_error_code, kLoaderReadFailed);
  EXPECT_EQ(static_cast<int>(load.spy.reads.size()), GetParam() + 1);
  EXPECT_FALSE(dos::close(load.host->machine(), load.host->player.module_handle));
}

INSTANTIATE_TEST_SUITE_P(Reads, PlayerLoaderReadFailureTest, ::testing::Values(0, 1, 2),
                         ([](const ::testing::TestParamInfo<int>& c) {
                           static const char* const kReads[] = {"header", "patterns", "sample"};
                           return std::string(kReads[c.param]);
                         }));

TEST(PlayerLoader, NoMemoryIsCodeThree) {
  ModuleBuilder b;
  b.sample(1, {.length_words = 50});
  testing::TempModule module_file;
  const std::string& path = module_file.path;
  testing::write_file(path, b.bytes());
  // Pattern block refused: every paragraph taken.
  {
    auto host = make_player_host(nullptr);
    Machine& m = host->machine();
    uint16_t largest = 0;
    host->hosted.dos->allocate(0xFFFF, 0, &largest);
    ASSERT_TRUE(dos::allocate(m, largest));
    std::string error;
    EXPECT_FALSE(load_module_file(*host, path, &error));
    EXPECT_EQ(host->player.loader_error_code, kLoaderNoMemory);
    EXPECT_FALSE(dos::close(m, host->player.module_handle)) << "the file was left open";
  }
  // Sample buffer refused: room for the one pattern (64 paragraphs) but not for 64 KiB more.
  {
    auto host = make_player_host(nullptr);
    Machine& m = host->machine();
    uint16_t largest = 0;
    host->hosted.dos->allocate(0xFFFF, 0, &largest);
    ASSERT_TRUE(dos::allocate(m, static_cast<uint16_t>(largest - 64 - 1 - 100)));
    std::string error;
    EXPECT_FALSE(load_module_file(*host, path, &error));
    EXPECT_EQ(host->player.loader_error_code, kLoaderNoMemory);
    EXPECT_NE(host->player.song.pattern_segment, 0);
    EXPECT_FALSE(dos::close(m, host->player.module_handle)) << "the file was left open";
  }
}

TEST(PlayerLoader, OrderEntry255Allocates256Patterns) {
  ModuleBuilder b;
  b.song(1, 0, {255}).cell(255, 63, 3, 1, 0x1AC, 0xA, 0x0F);
  Rig rig(b);
  ASSERT_TRUE(rig.loaded);
  EXPECT_EQ(rig.p().song.pattern_bytes, 256u * 4 * 256);
  // The song plays pattern 255 to its last row inside the block.
  rig.tick(6 * 64);
  EXPECT_EQ(rig.ch(3).period, 0x1AC);
}

TEST(PlayerLoader, OverLongSampleKeepsItsFirst65534Bytes) {
  ModuleBuilder b;
  b.sample(1, {.length_words = 40000});  // 80,000 bytes in the file
  b.sample(2, {.length_words = 4, .data = {9, 8, 7, 6, 5, 4, 3, 2}});
  Rig rig(b);
  ASSERT_TRUE(rig.loaded);
  const SampleTable& t = rig.p().song.samples;
  EXPECT_EQ(t.length[0], 65534);
  EXPECT_EQ(rig.host->chip->peek(65533), static_cast<uint8_t>(65534));
  EXPECT_EQ(rig.host->chip->peek(65534), rig.host->chip->peek(65533));
  // The rest of sample 1 is passed over: sample 2 comes from its own first byte.
  EXPECT_EQ(t.card_address[1], 65535u);
  EXPECT_EQ(rig.host->chip->peek(65535), 9);
  EXPECT_EQ(rig.host->chip->peek(65542), 2);
}

TEST(PlayerLoader, ASampleThatWouldPassTheCardsAddressSpaceIsNotUploaded) {
  ModuleBuilder b;
  // Sixteen samples of 65,534 bytes and their extra bytes fill 1,048,560 of the 1,048,576.
  for (int n = 1; n <= 16; ++n) {
    b.sample(n, {.length_words = 32767, .data = {static_cast<uint8_t>(0x40 + n)}});
  }
  b.sample(17, {.length_words = 50, .data = {0xEE}});  // 101 bytes: would wrap to address 0
  b.sample(18, {.length_words = 3, .data = {0x77}});   // 7 bytes: fits
  Rig rig(b);
  ASSERT_TRUE(rig.loaded);
  const SampleTable& t = rig.p().song.samples;
  const Gf1& chip = *rig.host->chip;
  EXPECT_EQ(t.card_address[15], 15u * 65535);
  EXPECT_EQ(t.length[16], 0);
  EXPECT_EQ(t.card_address[16], 0u);
  EXPECT_EQ(chip.peek(0), 0x41);  // sample 1 is intact
  EXPECT_EQ(t.card_address[17], 16u * 65535);
  EXPECT_EQ(t.length[17], 6);
  EXPECT_EQ(chip.peek(16 * 65535), 0x77);
}

TEST(PlayerLoader, AFileThatEndsEarlyGivesZerosNotStaleBytes) {
  ModuleBuilder b;
  b.sample(1, {.length_words = 200, .data = std::vector<uint8_t>(400, 0x11)});
  b.sample(2, {.length_words = 100});
  std::vector<uint8_t> file = b.bytes();
  file.resize(file.size() - 200 - 300);  // sample 1 loses its last 300 bytes, sample 2 all
  testing::TempModule module_file;
  const std::string& path = module_file.path;
  testing::write_file(path, file);
  auto host = make_player_host(nullptr);
  for (uint32_t a = 0; a < 1000; ++a) host->chip->poke(a, 0x99);  // stale card memory
  std::string error;
  ASSERT_TRUE(load_module_file(*host, path, &error)) << error;
  const Gf1& chip = *host->chip;
  EXPECT_EQ(chip.peek(99), 0x11);
  EXPECT_EQ(chip.peek(100), 0);
  EXPECT_EQ(chip.peek(399), 0);
  EXPECT_EQ(chip.peek(400), 0);  // the extra byte copies the (zero) last byte
  EXPECT_EQ(host->player.song.samples.card_address[1], 401u);
  for (uint32_t a = 401; a < 602; ++a) EXPECT_EQ(chip.peek(a), 0) << a;
  EXPECT_EQ(chip.peek(602), 0x99);
}

TEST(PlayerLoader, ReleaseFreesThePatternBlock) {
  Rig rig(ModuleBuilder{});
  uint16_t segment = rig.p().song.pattern_segment;
  ASSERT_NE(segment, 0);
  module_memory_release(rig.m(), rig.p());
  bool still_owned = false;
  for (const ArenaBlock& blk : rig.host->hosted.dos->blocks()) {
    if (blk.segment == segment && blk.owner != 0) still_owned = true;
  }
  EXPECT_FALSE(still_owned);
  // Whatever plays afterwards reads empty rows, not the freed memory.
  rig.tick(10);
}

}  // namespace
}  // namespace zembrot
