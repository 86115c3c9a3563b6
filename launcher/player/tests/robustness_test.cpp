// Damaged modules through the loader and a few thousand player ticks: a few hundred truncated
// and bit-flipped variants of a module that uses every effect, and the fuzz corpus kept in the
// tree. Under the sanitizer build any read outside a buffer stops the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "launcher/player/fuzz/fuzz_one.h"
#include "launcher/player/tests/module_builder.h"

namespace zembrot {
namespace {

using testing::ModuleBuilder;

// Every effect and sub-command, with extreme parameters, over three patterns.
std::vector<uint8_t> busy_module() {
  ModuleBuilder b("6CHN", 6);
  b.song(3, 1, {0, 1, 2});
  b.sample(
      1, {.length_words = 300, .finetune = 8, .volume = 64, .loop_start = 10, .loop_length = 200});
  b.sample(2, {.length_words = 1, .finetune = 0xF7, .volume = 200});
  b.sample(31,
           {.length_words = 50, .finetune = 15, .volume = 30, .loop_start = 60, .loop_length = 9});
  int row = 0;
  for (int pattern = 0; pattern < 3; ++pattern) {
    for (int effect = 0; effect < 16; ++effect) {
      for (int channel = 0; channel < 6; ++channel) {
        int parameter = (effect * 37 + channel * 53 + pattern * 11) & 0xFF;
        int sample = channel == 0 ? 1 : channel == 1 ? 2 : channel == 2 ? 31 : 0;
        int period = channel < 4 ? 907 - effect * 40 : 0;
        b.cell(pattern, row % 64, channel, sample, period, effect, parameter);
      }
      ++row;
    }
  }
  b.cell(2, 60, 5, 0, 0, 0xD, 0x5F).cell(1, 63, 4, 0, 0, 0xB, 0xFF);
  return b.bytes();
}

TEST(PlayerRobustness, TruncatedAndBitFlippedModulesStayInsideTheirBuffers) {
  const std::vector<uint8_t> original = busy_module();
  std::mt19937 random(20240607);
  for (int variant = 0; variant < 300; ++variant) {
    std::vector<uint8_t> bytes = original;
    if (variant % 3 == 0) {
      bytes.resize(random() % (bytes.size() + 1));
    } else {
      int flips = 1 + static_cast<int>(random() % 24);
      for (int i = 0; i < flips; ++i) {
        // Mostly in the header (sample fields, song length, order list, signature).
        size_t at = (random() % 4 != 0) ? random() % 1084 : random() % bytes.size();
        bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
      }
    }
    fuzz::run_module_bytes(bytes.data(), bytes.size(), 2000);
  }
}

TEST(PlayerRobustness, FuzzCorpusReplays) {
  const std::filesystem::path corpus = ZEMBROT_PLAYER_CORPUS;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream f(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    fuzz::run_module_bytes(bytes.data(), bytes.size());
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace zembrot
