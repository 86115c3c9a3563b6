// Tests of the data library: prefix and case-folded search, the file position an entry leaves,
// empty and damaged directories, bad magic, short reads, and the texts of the fatal stops.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos/dos_calls.h"
#include "reader/pc.h"
#include "reader/tests/fake_pc.h"
#include "tests/support/test_names.h"

namespace zembrot::reader {
namespace {

using testing::build_library;
using testing::Entry;
using testing::LibraryLayout;
using testing::Rig;
using testing::run_catching;

constexpr const char* kNotInLibrary = "file not found in library.\a\r\n";
constexpr const char* kNoLibrary = "library file not found.\a\r\n";
constexpr const char* kReadError = "error while reading library file.\a\r\n";

std::vector<uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

std::vector<uint8_t> counting(uint32_t n) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

class ReaderLibrary : public ::testing::Test {
 protected:
  Rig rig;
  ReaderState& s = *rig.s;

  void open(const std::vector<uint8_t>& file) {
    rig.set_library_file(file);
    open_library(s, image::kLibraryName);
  }
  // Asks for `name` (stored in the reader's name slot for DATAS.Z07).
  uint16_t ask(const char* name) {
    std::memcpy(s.data + image::kDatasName, name, std::strlen(name) + 1);
    return image::kDatasName;
  }
  std::string entry_name() const {
    return std::string(reinterpret_cast<const char*>(s.current_entry),
                       strnlen(reinterpret_cast<const char*>(s.current_entry), 12));
  }
  uint32_t position() { return *dos::seek(rig.m(), s.library_handle, 1, 0); }
  void expect_fatal(const testing::Outcome& o, const char* text) {
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.code, 255);
    EXPECT_EQ(o.console, text);
    ASSERT_FALSE(rig.pc->video_modes.empty());
    EXPECT_EQ(rig.pc->video_modes.back(), 3);
  }
};

const std::vector<Entry> kIssueLike = {{"HI_RIPP.TXT", bytes("hello")},
                                       {"DATAS.Z07", bytes("\x02\x00\x03\x00\x04\x00")},
                                       {"GRAPHICS.Z07", counting(300)},
                                       {"ARTICLES.Z07", bytes("abcdefg")}};

class ReaderLibrarySearch : public ReaderLibrary,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(ReaderLibrarySearch, FindsTheEntryAndStopsAtItsFirstByte) {
  auto file = build_library(kIssueLike);
  open(file);
  EXPECT_EQ(s.entry_count, 4);
  find_entry(s, ask(GetParam()));
  EXPECT_EQ(entry_name(), "DATAS.Z07");
  uint32_t offset = current_entry_offset(s);
  EXPECT_EQ(position(), offset);
  EXPECT_EQ(file[offset], 0x02);
}

INSTANTIATE_TEST_SUITE_P(CaseAndPrefix, ReaderLibrarySearch,
                         ::testing::Values("datas.z07", "DATAS.Z07", "DaTaS.z07", "datas", "D"),
                         ([](const ::testing::TestParamInfo<const char*>& c) {
                           return ::zembrot::test_support::case_name(c.param);
                         }));

TEST_F(ReaderLibrary, EarlierOfTwoPrefixMatchesWins) {
  open(build_library({{"DATAS.Z07X", bytes("first")}, {"DATAS.Z07", bytes("second")}}));
  find_entry(s, ask("datas.z07"));
  EXPECT_EQ(entry_name(), "DATAS.Z07X");
}

TEST_F(ReaderLibrary, TwelveCharacterNameFillsTheField) {
  open(build_library({{"ARTICLES.Z07", bytes("x")}, {"GRAPHICS.Z07", bytes("yz")}}));
  find_entry(s, image::kGraphicsName);
  EXPECT_EQ(entry_name(), "GRAPHICS.Z07");
  EXPECT_EQ(current_entry_offset(s), 5u);
}

TEST_F(ReaderLibrary, ReadEntryLeavesTheFileRightAfterTheBytesRead) {
  auto graphics = counting(128768);
  open(build_library({{"GRAPHICS.Z07", graphics}}));
  read_entry(s, image::kGraphicsName, s.main_picture_segment, 0, 64768);
  EXPECT_EQ(std::memcmp(s.main_picture, graphics.data(), 64768), 0);
  EXPECT_EQ(position(), current_entry_offset(s) + 64768);
}

TEST_F(ReaderLibrary, ReadEntryMayRunPastItsEntryIntoWhatFollows) {
  open(build_library({{"DATAS.Z07", bytes("ab")}, {"NEXT", bytes("cd")}}));
  read_entry(s, ask("datas.z07"), s.main_picture_segment, 0, 4);
  EXPECT_EQ(std::memcmp(s.main_picture, "abcd", 4), 0);
}

struct DamagedCase {
  const char* what;
  LibraryLayout layout;
  size_t program_bytes;
};

class ReaderLibraryDamaged : public ReaderLibrary,
                             public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(ReaderLibraryDamaged, EndsInFileNotFoundWithoutLeavingTheFile) {
  LibraryLayout layout = GetParam().layout;
  layout.program.assign(GetParam().program_bytes, 'P');
  open(build_library(kIssueLike, layout));
  auto o = run_catching([&] { find_entry(s, ask("datas.z07")); });
  expect_fatal(o, kNotInLibrary);
  EXPECT_EQ(rig.pc->player_starts, 0);
  // The library was closed on the way out.
  EXPECT_FALSE(dos::seek(rig.m(), s.library_handle, 1, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderLibraryDamaged,
    ::testing::Values(
        // No entries: every request fails.
        DamagedCase{"count 0", {.count = 0}, 4},
        // The directory would begin before the file does: the seek fails.
        DamagedCase{"count 3000", {.count = 3000}, 4},
        // 3,277 x 20 + 9 wraps to 13 in 16 bits: the records run out at the end of the file.
        DamagedCase{"count 3277", {.count = 3277}, 70000},
        // The largest count: the wrapped distance lands inside a big file and reads to its end.
        DamagedCase{"count 65535", {.count = 65535}, 70000},
        // One record too few: the directory starts one record late and DATAS is missed.
        DamagedCase{"count 2", {.count = 2}, 4}),
    [](const auto& param_info) {
      std::string n = param_info.param.what;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST_F(ReaderLibrary, CountZeroFindsNothingEvenWithRecordsPresent) {
  open(build_library(kIssueLike, {.count = 0}));
  EXPECT_EQ(s.entry_count, 0);
  auto o = run_catching([&] { find_entry(s, image::kGraphicsName); });
  expect_fatal(o, kNotInLibrary);
}

struct NoLibraryCase {
  const char* what;
  std::vector<uint8_t> file;
};

class ReaderLibraryNotFound : public ReaderLibrary,
                              public ::testing::WithParamInterface<NoLibraryCase> {};

TEST_P(ReaderLibraryNotFound, StartsTheMusicAndStopsInTextMode) {
  rig.set_library_file(GetParam().file);
  auto o = run_catching([&] { open_library(s, image::kLibraryName); });
  expect_fatal(o, kNoLibrary);
  EXPECT_EQ(rig.pc->player_starts, 1);
}

std::vector<uint8_t> last_byte_changed() {
  auto f = build_library(kIssueLike);
  f.back() = '?';
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderLibraryNotFound,
    ::testing::Values(NoLibraryCase{"last_byte_not_magic", last_byte_changed()},
                      NoLibraryCase{"bad_magic", build_library(kIssueLike, {.count = std::nullopt,
                                                                            .magic = false})},
                      NoLibraryCase{"shorter_than_magic", bytes("TOK!")},
                      NoLibraryCase{"empty_file", {}}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

TEST_F(ReaderLibrary, MissingFileIsLibraryNotFound) {
  rig.set_library_name("/nonexistent-folder/zembrot7.dat");
  auto o = run_catching([&] { open_library(s, image::kLibraryName); });
  expect_fatal(o, kNoLibrary);
  EXPECT_EQ(rig.pc->player_starts, 1);
}

TEST_F(ReaderLibrary, JustTheMagicIsAnEmptyLibrary) {
  open(bytes("MIRTOK!"));
  EXPECT_EQ(s.entry_count, 0);
}

TEST_F(ReaderLibrary, ShortReadIsAReadError) {
  open(build_library({{"GRAPHICS.Z07", counting(100)}}));
  // 64,768 bytes from the entry's offset run past the end of the whole file.
  auto o =
      run_catching([&] { read_entry(s, image::kGraphicsName, s.main_picture_segment, 0, 64768); });
  expect_fatal(o, kReadError);
  EXPECT_EQ(rig.pc->player_starts, 0);
}

TEST_F(ReaderLibrary, EntryOffsetsPastTheFileReadNothing) {
  auto file = build_library({{"GRAPHICS.Z07", counting(10)}, {"DATAS.Z07", bytes("ab")}});
  // Point GRAPHICS.Z07 far past the end, and DATAS.Z07 past 2 GiB.
  size_t dir = file.size() - 9 - 40;
  file[dir + 12] = 0x00, file[dir + 13] = 0x00, file[dir + 14] = 0x10, file[dir + 15] = 0x00;
  file[dir + 20 + 12] = 0xF0, file[dir + 20 + 13] = 0xFF, file[dir + 20 + 14] = 0xFF,
                  file[dir + 20 + 15] = 0xFF;
  for (uint16_t name : {image::kGraphicsName, image::kDatasName}) {
    SCOPED_TRACE(name);
    Rig fresh;
    ReaderState& t = *fresh.s;
    fresh.set_library_file(file);
    open_library(t, image::kLibraryName);
    auto o = run_catching([&] { read_entry(t, name, t.main_picture_segment, 0, 2); });
    EXPECT_EQ(o.console, kReadError);
    EXPECT_EQ(o.code, 255);
  }
}

}  // namespace
}  // namespace zembrot::reader
