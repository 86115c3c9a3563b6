// The library container: layout behind a program part, and checked reading of damaged files.
#include "library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zembrot::zmag {
namespace {

uint32_t get32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

std::vector<Entry> four_entries() {
  return {{"HI_RIPP.TXT", {'h', 'i'}},
          {"DATAS.Z07", {1, 0, 3, 0}},
          {"GRAPHICS.Z07", std::vector<uint8_t>(100, 7)},
          {"ARTICLES.Z07", {'a', 'b', 'c'}}};
}

TEST(ZmagLibrary, LayoutBehindTheProgram) {
  const std::vector<uint8_t> program(1000, 0xCC);
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(build_library_file(program, four_entries(), &file, &error)) << error;
  ASSERT_EQ(file.size(), 1000u + 2 + 4 + 100 + 3 + 4 * 20 + 2 + 7);
  EXPECT_EQ(std::memcmp(file.data() + file.size() - 7, "MIRTOK!", 7), 0);
  EXPECT_EQ(file[file.size() - 9], 4);
  EXPECT_EQ(file[file.size() - 8], 0);
  const size_t dir = file.size() - 9 - 80;
  // Directory order, names NUL-padded, offsets from the start of the whole file; the data in
  // reverse order without gaps: ARTICLES right after the program, HI_RIPP last.
  struct Want {
    const char* name;
    uint32_t offset, size;
  };
  const Want want[] = {{"HI_RIPP.TXT", 1107, 2},
                       {"DATAS.Z07", 1103, 4},
                       {"GRAPHICS.Z07", 1003, 100},
                       {"ARTICLES.Z07", 1000, 3}};
  for (size_t k = 0; k < 4; ++k) {
    const size_t rec = dir + 20 * k;
    char name[13] = {};
    std::memcpy(name, file.data() + rec, 12);
    EXPECT_STREQ(name, want[k].name);
    for (size_t i = std::strlen(want[k].name); i < 12; ++i) EXPECT_EQ(file[rec + i], 0);
    EXPECT_EQ(get32(file, rec + 12), want[k].offset) << want[k].name;
    EXPECT_EQ(get32(file, rec + 16), want[k].size) << want[k].name;
  }
  EXPECT_EQ(1107u + 2, dir);  // HI_RIPP.TXT ends where the directory begins
  EXPECT_EQ(file[1000], 'a');

  std::vector<DirectoryRecord> records;
  ASSERT_TRUE(read_directory(file, &records, &error)) << error;
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[2].name, "GRAPHICS.Z07");
  EXPECT_EQ(records[2].offset, 1003u);
}

TEST(ZmagLibrary, TwelveCharacterNameFillsTheField) {
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(build_library_file({}, {{"ABCDEFGHIJKL", {9}}}, &file, &error));
  std::vector<DirectoryRecord> records;
  ASSERT_TRUE(read_directory(file, &records, &error)) << error;
  EXPECT_EQ(records.at(0).name, "ABCDEFGHIJKL");
  EXPECT_EQ(records.at(0).offset, 0u);
}

TEST(ZmagLibrary, RefusesBadNames) {
  std::vector<uint8_t> file;
  std::string error;
  for (const char* name : {"", "lower.txt", "THIRTEEN.CHAR", "SP ACE"}) {
    EXPECT_FALSE(build_library_file({}, {{name, {1}}}, &file, &error)) << name;
  }
}

struct Damage {
  const char* name;
  size_t at_from_end;  // byte counted back from the end of the file
  uint8_t value;
  const char* expected;
};

class ZmagDamagedLibrary : public ::testing::TestWithParam<Damage> {};

TEST_P(ZmagDamagedLibrary, GivesAnErrorNotAWildRead) {
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(build_library_file(std::vector<uint8_t>(16, 1), four_entries(), &file, &error));
  const Damage& d = GetParam();
  file[file.size() - d.at_from_end] = d.value;
  std::vector<DirectoryRecord> records;
  EXPECT_FALSE(read_directory(file, &records, &error));
  EXPECT_NE(error.find(d.expected), std::string::npos) << error;
  EXPECT_TRUE(records.empty());
}

// The trailer is count (2) + magic (7); the last record (ARTICLES.Z07) ends 9 bytes before the
// end: its size at -13, its offset at -17.
INSTANTIATE_TEST_SUITE_P(
    Zmag, ZmagDamagedLibrary,
    ::testing::Values(Damage{"BadMagic", 1, '?', "does not end with the magic"},
                      Damage{"CountPastTheFile", 8, 0x30, "larger than the file"},
                      Damage{"OffsetPastTheDirectory", 14, 0x70, "runs past the start"},
                      Damage{"SizePastTheDirectory", 11, 0x01, "runs past the start"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ZmagLibrary, TinyFilesAndEmptyLibrary) {
  std::vector<DirectoryRecord> records;
  std::string error;
  const std::vector<uint8_t> tiny = {'K', '!'};
  EXPECT_FALSE(read_directory(tiny, &records, &error));
  std::vector<uint8_t> file;
  ASSERT_TRUE(build_library_file({}, {}, &file, &error));
  EXPECT_EQ(file.size(), 9u);
  EXPECT_TRUE(read_directory(file, &records, &error));
  EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace zembrot::zmag
