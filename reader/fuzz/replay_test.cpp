// Replays the fuzz body over the kept corpus and over a fixed set of damaged libraries made
// here from a well-formed one (cut short, bytes changed, counts and sizes pushed to extremes).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "reader/fuzz/library_fuzz.h"
#include "reader/tests/fake_pc.h"

namespace zembrot::reader {
namespace {

std::vector<uint8_t> u16(uint16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

std::vector<uint8_t> seed_library() {
  auto contents = testing::lines_text(25), one = testing::lines_text(45, false);
  std::vector<uint8_t> datas = u16(2), articles = contents;
  for (auto& t : {contents, one}) {
    auto n = u16(static_cast<uint16_t>(t.size()));
    datas.insert(datas.end(), n.begin(), n.end());
  }
  articles.insert(articles.end(), one.begin(), one.end());
  return testing::build_library({{"HI_RIPP.TXT", {'h', 'i'}},
                                 {"DATAS.Z07", datas},
                                 {"GRAPHICS.Z07", std::vector<uint8_t>(2000, 7)},
                                 {"ARTICLES.Z07", articles}});
}

TEST(ReaderFuzzReplay, KeptCorpus) {
  std::filesystem::path corpus = ZEMBROT_READER_CORPUS;
  ASSERT_TRUE(std::filesystem::is_directory(corpus));
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(e.path().string());
    std::ifstream in(e.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    fuzz::run_library(bytes.data(), bytes.size());
  }
}

TEST(ReaderFuzzReplay, DamagedVariantsOfAGoodLibrary) {
  const auto good = seed_library();
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    auto f = good;
    switch (i % 4) {
      case 0:  // cut anywhere, then put the magic back
        f.resize(rng() % f.size());
        for (char c : std::string("MIRTOK!")) f.push_back(static_cast<uint8_t>(c));
        break;
      case 1:  // change bytes in the trailer and directory
        for (int k = 0; k < 4; ++k) f[f.size() - 10 - rng() % 80] = static_cast<uint8_t>(rng());
        break;
      case 2:  // change bytes of DATAS.Z07 (counts and sizes) and the texts
        for (int k = 0; k < 6; ++k) f[4 + 2 + rng() % 40] = static_cast<uint8_t>(rng());
        break;
      default:  // extremes in the count word of DATAS.Z07
        f[4 + 2] = 0xFF, f[4 + 3] = static_cast<uint8_t>(rng());
        break;
    }
    fuzz::run_library(f.data(), f.size());
  }
}

}  // namespace
}  // namespace zembrot::reader
