// SPDX-License-Identifier: MIT
// Replays the whole-magazine fuzz body over the kept corpus: every input must run (its script
// is well formed) and keep every invariant.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/magazine_fuzz.h"

namespace zembrot::fuzz {
namespace {

TEST(MagazineFuzzReplay, KeptCorpusKeepsEveryInvariant) {
  std::filesystem::path corpus = ZEMBROT_MAGAZINE_CORPUS;
  ASSERT_TRUE(std::filesystem::is_directory(corpus));
  int inputs = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream in(e.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    MagazineOutcome outcome = run_magazine(bytes.data(), bytes.size());
    EXPECT_TRUE(outcome.ran) << "a malformed script";
    std::printf("%s: exit %d, %zu console bytes\n", e.path().filename().c_str(), outcome.exit_code,
                outcome.console.size());
    for (const std::string& what : outcome.broken) ADD_FAILURE() << what;
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace zembrot::fuzz
