// SPDX-License-Identifier: MIT
// Tests of DOS on the machine: memory and the arena, the environment, files, the DOS current
// directory, console bytes, vectors, what 4Bh refuses before any child runs, and what program
// files say about the program they hold.
#include "platform/dos/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/program_file.h"
#include "platform/runner/program.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/scratch.h"

namespace zembrot {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kProbeImage = 0x0100;  // as the platform probe's note gives it

// ---- memory and the arena ----

class PlatformDos : public ::testing::Test {
 protected:
  HostedMachine h = boot_hosted(Profile{}, 0x06DF);
  Machine& m = *h.machine;
  uint16_t psp = h.start.psp;
};

TEST_F(PlatformDos, SpansNeverRunPastMemory) {
  EXPECT_NE(m.span(0xFFFF, 0xFFFF, 1), nullptr);  // the 64 KiB above 1 MiB is there
  EXPECT_EQ(m.span(0xFFFF, 0xFFFF, 0x20), nullptr);
  EXPECT_NE(m.span(0xA000, 0, 0x10000), nullptr);
}

TEST_F(PlatformDos, FirstProgramOwnsTheRestOfMemory) {
  EXPECT_EQ(psp, 0x0B00);
  auto blocks = h.dos->blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].owner, psp);  // the environment
  EXPECT_EQ(blocks[1].segment, psp);
  EXPECT_EQ(blocks[1].paragraphs, 0xA000 - 0x0B00);
  EXPECT_TRUE(blocks[1].last);
  EXPECT_EQ(m.read16(Machine::linear(psp, kPspTopOfMemory)), 0xA000);
}

TEST_F(PlatformDos, AllocateFreeAndResize) {
  // Nothing is free until the program shrinks its block.
  EXPECT_FALSE(dos::allocate(m, 0x100));
  ASSERT_TRUE(dos::resize(m, psp, 0x06DF));
  auto a = dos::allocate(m, 0x100);
  auto b = dos::allocate(m, 0x200);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, psp + 0x06DF + 1);
  EXPECT_EQ(*b, *a + 0x100 + 1);
  // Too large: refused, with the largest block in BX.
  Regs r;
  r.set_ah(kDosAllocate);
  r.set_bx(0x9000);
  m.int86(kDosVector, r);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax(), kDosNotEnoughMemory);
  EXPECT_EQ(r.bx(), 0xA000 - (*b + 0x200) - 1);
  // Freed blocks join again, so a block as large as both fits where they were.
  EXPECT_TRUE(dos::free(m, *a));
  EXPECT_TRUE(dos::free(m, *b));
  auto c = dos::allocate(m, 0x301);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, *a);
  EXPECT_FALSE(dos::free(m, 0x1234));  // not a block
  // Growing the program's block back over the free space works, beyond it fails.
  ASSERT_TRUE(dos::free(m, *c));
  EXPECT_TRUE(dos::resize(m, psp, 0x2000));
  EXPECT_FALSE(dos::resize(m, psp, 0x9600));
}

TEST(PlatformEnvironment, HoldsStringsCountAndPath) {
  HostedMachine h = boot_hosted(Profile{}, 0x100, "C:\\ZEMBROT\\LAUNCHER.EXE");
  Dos dos(*h.machine);
  // A fresh boot with a known environment.
  auto m = Machine::boot(Profile{});
  Dos d(*m);
  d.install();
  char a[] = "ULTRASND=220,1,1,5,11";
  char b[] = "PATH=C:\\DOS";
  char* env[] = {a, b, nullptr};
  uint16_t psp = d.boot_first_program("C:\\LAUNCHER.EXE", env);
  uint16_t seg = m->read16(Machine::linear(psp, kPspEnvironment));
  const char* p = reinterpret_cast<const char*>(m->span(seg, 0, 64));
  std::string block(p, 64);
  std::string expected = std::string("ULTRASND=220,1,1,5,11") + '\0' + "PATH=C:\\DOS" + '\0' +
                         '\0' + '\x01' + '\0' + "C:\\LAUNCHER.EXE" + '\0';
  EXPECT_EQ(block.substr(0, expected.size()), expected);
  EXPECT_EQ(m->read16(Machine::linear(psp, kPspCommandTail)), 0x0D00);
}

// At the lowest load segment the first environment has the least room below the program. A
// string that would fill the last of it is left out rather than written over the word where DOS
// keeps the start of its arena, and DOS finds its blocks as at any other load segment.
TEST(PlatformEnvironment, AtTheLowestLoadSegmentTheArenaStaysWhole) {
  Profile profile;
  profile.load_segment = 0x0070;
  auto m = Machine::boot(profile);
  Dos d(*m);
  d.install();
  std::string filler = "A=" + std::string(193, 'x');
  char* env[] = {filler.data(), nullptr};
  uint16_t psp = d.boot_first_program("C:\\LAUNCHER.EXE", env);
  auto blocks = d.blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].owner, psp);
  EXPECT_EQ(blocks[1].segment, psp);
  EXPECT_TRUE(blocks[1].last);
  ASSERT_TRUE(d.resize(psp, 0x0100, nullptr));
  EXPECT_EQ(d.allocate(0x0010, psp, nullptr), psp + 0x0100 + 1);
}

// ---- files ----

TEST_F(PlatformDos, FilesOpenReadSeekAndFail) {
  test_support::ScratchFolder scratch("zembrot-dos");
  const std::string folder = scratch.string();
  const char* dir = folder.c_str();
  std::string path = std::string(dir) + "/Data.Bin";
  std::ofstream(path) << "0123456789";
  uint16_t seg = static_cast<uint16_t>(psp + 0x10);
  auto put_name = [&](const std::string& n) {
    std::memcpy(m.span(seg, 0, static_cast<uint32_t>(n.size() + 1)), n.c_str(), n.size() + 1);
  };
  put_name(std::string(dir) + "/DATA.BIN");  // DOS names are blind to case
  auto h1 = dos::open(m, seg, 0, 0);
  ASSERT_TRUE(h1);
  EXPECT_GE(*h1, 5);
  EXPECT_EQ(dos::seek(m, *h1, 2, -3), 7u);
  EXPECT_EQ(dos::read(m, *h1, seg, 0x100, 10), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.span(seg, 0x100, 3)), 3), "789");
  EXPECT_EQ(dos::seek(m, *h1, 0, 2), 2u);
  EXPECT_EQ(dos::seek(m, *h1, 1, 3), 5u);
  EXPECT_EQ(dos::read(m, *h1, seg, 0x100, 2), 2);
  EXPECT_FALSE(dos::seek(m, *h1, 0, -1));  // before the start
  // A read whose buffer would run past the end of memory fails; the process does not.
  EXPECT_FALSE(dos::read(m, *h1, 0xFFFF, 0xFFF0, 0x100));
  EXPECT_TRUE(dos::close(m, *h1));
  EXPECT_FALSE(dos::close(m, *h1));
  EXPECT_FALSE(dos::read(m, *h1, seg, 0x100, 1));
  put_name(std::string(dir) + "/missing.dat");
  EXPECT_FALSE(dos::open(m, seg, 0, 0));
  put_name(dir);  // a folder is no file
  EXPECT_FALSE(dos::open(m, seg, 0, 0));
}

// ---- the DOS current directory ----

// A folder with a file and a subfolder, removed again after each test.
class PlatformDosDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir + "/Data.Bin") << "0123456789";
    std::filesystem::create_directory(dir + "/sub");
    std::ofstream(dir + "/sub/Zemb.Mod") << "M.K.";
  }
  void TearDown() override { unsetenv(kDosDirSetting); }
  test_support::ScratchFolder scratch{"zembrot-dosdir"};
  std::string dir = scratch.string();
};

TEST_F(PlatformDosDir, NamesResolveInTheDosDirectory) {
  const std::string d = dir;
  struct Case {
    std::string name, dos_dir, host;
  } cases[] = {
      {"DATA.BIN", d, d + "/Data.Bin"},                 // relative, blind to case
      {"C:DATA.BIN", d, d + "/Data.Bin"},               // a drive letter is dropped
      {"sub\\ZEMB.MOD", d + "/", d + "/sub/Zemb.Mod"},  // backslashes, a trailing slash
      {"missing.dat", d, d + "/missing.dat"},           // nothing found: as asked, joined
      {d + "/DATA.BIN", "/nowhere", d + "/Data.Bin"},   // from the root: never joined
      {"", d, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host_path_for(c.name, c.dos_dir), c.host) << c.name;
}

TEST_F(PlatformDosDir, SettingMustNameAFolder) {
  std::string error;
  EXPECT_EQ(dos_directory_from_environment(&error), "");  // unset: the host's folder
  setenv(kDosDirSetting, dir.c_str(), 1);
  EXPECT_EQ(dos_directory_from_environment(&error), dir);
  for (std::string bad : {dir + "/Data.Bin", dir + "/none"}) {
    setenv(kDosDirSetting, bad.c_str(), 1);
    error.clear();
    EXPECT_FALSE(dos_directory_from_environment(&error));
    EXPECT_EQ(error, "ZEMBROT_DOS_DIR: '" + bad + "' is not a folder");
  }
}

TEST_F(PlatformDosDir, DosOpensRelativeNamesThere) {
  HostedMachine h = boot_hosted(Profile{}, 0x06DF);
  Machine& m = *h.machine;
  uint16_t seg = static_cast<uint16_t>(h.start.psp + 0x10);
  std::memcpy(m.span(seg, 0, 9), "DATA.BIN", 9);
  EXPECT_FALSE(dos::open(m, seg, 0, 0));  // not in the host's current folder
  setenv(kDosDirSetting, dir.c_str(), 1);
  auto handle = dos::open(m, seg, 0, 0);
  ASSERT_TRUE(handle);
  EXPECT_EQ(dos::read(m, *handle, seg, 0x100, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.span(seg, 0x100, 4)), 4), "0123");
  EXPECT_TRUE(dos::close(m, *handle));
}

TEST(PlatformDosExit, OnlyAFailedChildIsReported) {
  EXPECT_EQ(child_exit_line("zembrot7.dat", 0), "");
  EXPECT_EQ(child_exit_line("zembrot7.dat", 255),
            "zembrot: zembrot7.dat ended with exit code 255\n");
}

using zembrot::test_support::capture_stdout;

TEST_F(PlatformDos, ConsoleBytesPassUnchanged) {
  uint16_t seg = static_cast<uint16_t>(psp + 0x10);
  const char text[] = "No mouse detected!\a\r\n$after";
  std::memcpy(m.span(seg, 0, sizeof text), text, sizeof text);
  std::string out = capture_stdout([&] {
    dos::print_string(m, seg, 0);
    dos::print_char(m, '\r');
    dos::print_char(m, '\n');
  });
  EXPECT_EQ(out, "No mouse detected!\a\r\n\r\n");
}

// ---- interrupts ----

void add_one(Machine&, Regs& r, void* count) {
  ++*static_cast<int*>(count);
  r.ebx = r.eax + 1;
}

TEST_F(PlatformDos, VectorsFollowHandlersAndRomDefaults) {
  int calls = 0;
  FarPtr handler = m.install_handler(add_one, &calls);
  EXPECT_EQ(dos::get_vector(m, 0x60), Machine::rom_vector(0x60));
  dos::set_vector(m, 0x60, handler);
  EXPECT_EQ(m.vector(0x60), handler);
  Regs r;
  r.eax = 41;
  m.int86(0x60, r);
  EXPECT_EQ(r.ebx, 42u);
  EXPECT_EQ(calls, 1);
  // An unhooked vector returns everything as it was.
  Regs before;
  before.eax = 0xDEADBEEF;
  before.flags = 0x0A83;
  Regs after = before;
  m.int86(0x61, after);
  EXPECT_EQ(after, before);
  // A vector pointing at nothing of ours answers as its ROM default.
  m.set_vector(0x62, FarPtr{0x1234, 0x0050});
  m.int86(0x62, after);
  EXPECT_EQ(after, before);
}

// ---- what 4Bh refuses ----

TEST(PlatformTwoProcesses, ExecuteRefusesFilesThatAreNoPrograms) {
  HostedMachine h = boot_hosted(Profile{}, 0x100);
  Machine& m = *h.machine;
  uint16_t seg = static_cast<uint16_t>(h.start.psp + 0x10);
  dos::resize(m, h.start.psp, 0x100);
  test_support::ScratchFolder scratch("zembrot-exec");
  const std::string path = (scratch / "text.dat").string();
  const char* name = path.c_str();
  std::ofstream(name) << "just text";
  std::memcpy(m.span(seg, 0, static_cast<uint32_t>(path.size() + 1)), name, path.size() + 1);
  Regs r;
  r.set_ah(kDosExecute);
  r.set_al(kDosExecuteLoadAndRun);
  r.ds = seg;
  r.set_dx(0);
  r.es = seg;
  r.set_bx(0x100);
  m.int86(kDosVector, r);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax(), kDosBadFormat);
  const std::string missing = (scratch / "no-such-file.dat").string();
  std::memcpy(m.span(seg, 0, static_cast<uint32_t>(missing.size() + 1)), missing.c_str(),
              missing.size() + 1);
  r.set_ah(kDosExecute);
  r.set_al(kDosExecuteLoadAndRun);
  m.int86(kDosVector, r);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax(), kDosFileNotFound);
}

// ---- program files ----

struct FileCase {
  const char* name;
  std::string bytes;
  bool executable;
  const char* program;
  uint16_t image;
  const char* fault = "";  // what the host would say is wrong with the file
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

std::string stub_bytes(const std::string& name, uint16_t image) {
  auto s = make_program_stub(name, image);
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

// An ELF header whose program header table lies far outside the file, or claims absurd sizes.
std::string broken_elf(uint64_t table, uint16_t entry_bytes, uint16_t entries) {
  std::string h(64, '\0');
  std::memcpy(h.data(),
              "\x7F"
              "ELF\x02\x01\x01",
              7);
  h[16] = 3;  // position-independent executable
  for (int i = 0; i < 8; ++i) h[size_t(32 + i)] = char(table >> (8 * i));
  h[54] = char(entry_bytes);
  h[55] = char(entry_bytes >> 8);
  h[56] = char(entries);
  h[57] = char(entries >> 8);
  return h;
}

class ProgramFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(ProgramFiles, SayWhatTheyHoldAndNothingWhenDamaged) {
  const FileCase& c = GetParam();
  test_support::ScratchFolder scratch("zembrot-file");
  fs::path path = scratch / "program.dat";
  std::ofstream(path, std::ios::binary) << c.bytes << "library behind";
  fs::permissions(path, fs::perms::owner_all);
  auto info = inspect_program_file(path.string());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->host_executable, c.executable);
  EXPECT_EQ(info->name, c.program);
  EXPECT_EQ(info->image_paragraphs, c.image);
  EXPECT_EQ(info->fault, c.fault);
}

// An ELF header with one loaded segment of `bytes` from the file's start.
std::string elf_loading(uint64_t bytes) {
  std::string ph(56, '\0');
  ph[0] = 1;  // loaded
  for (int i = 0; i < 8; ++i) ph[size_t(32 + i)] = char(bytes >> (8 * i));
  return broken_elf(64, 56, 1) + ph;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFiles,
    ::testing::Values(FileCase{"stub", stub_bytes("zembrot7", 0x2400), false, "zembrot7", 0x2400},
                      FileCase{"stub_name_cut_to_15", stub_bytes("abcdefghijklmnopq", 1), false,
                               "abcdefghijklmno", 1},
                      FileCase{"empty", "", false, "", 0},
                      FileCase{"text", "MZ plain", false, "", 0},
                      FileCase{"stub_cut_short", stub_bytes("zembrot7", 1).substr(0, 10), false, "",
                               0, "it is cut short"},
                      FileCase{"header_cut_short", broken_elf(64, 56, 1).substr(0, 20), false, "",
                               0, "it is cut short"},
                      FileCase{"table_beyond_the_end", broken_elf(1ull << 40, 56, 3), true, "", 0,
                               "it is cut short"},
                      FileCase{"segment_beyond_the_end", elf_loading(1 << 20), true, "", 0,
                               "it is cut short"},
                      FileCase{"segment_within", elf_loading(100), true, "", 0},
                      FileCase{"short_entries", broken_elf(64, 8, 3), true, "", 0},
                      FileCase{"too_many_entries", broken_elf(64, 56, 0xFFFF), true, "", 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ProgramFiles, TheProbeExecutableNamesItselfInItsNote) {
  auto info = inspect_program_file(ZEMBROT_PROBE);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->host_executable);
  EXPECT_EQ(info->name, "platform-probe");
  EXPECT_EQ(info->image_paragraphs, kProbeImage);
  EXPECT_FALSE(inspect_program_file("/nonexistent/zembrot"));
}

TEST(ProgramFiles, PipesFoldersAndDevicesHoldNoProgramAndDoNotHang) {
  test_support::ScratchFolder scratch("zembrot-fifo");
  fs::path fifo = scratch / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo.string(), std::string("/tmp"), std::string("/dev/zero")}) {
    auto info = inspect_program_file(path);
    ASSERT_TRUE(info) << path;
    EXPECT_FALSE(info->host_executable) << path;
    EXPECT_EQ(info->name, "") << path;
  }
}

}  // namespace
}  // namespace zembrot
