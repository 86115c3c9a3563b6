// End-to-end runs of the real launcher, headless and without audio, in a scratch folder: the
// console bytes and exit code of every fatal stop, of the ULTRASND cases and the card scan, of a
// reader that DOS cannot run, and of a full run with the stand-in reader calling every service
// function. With nested children the launcher is the one linked with the stand-in's code. Vector
// 0xFF and the marker slot are checked through the stand-in (during the run) and the launcher's
// ZEMBROT_DUMP_VECTORS hook (at its start and exit).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "launcher/tests/tiny_module.h"
#include "platform/dos/program_file.h"
#include "tests/launcher/service_probe.h"
#include "tests/support/child_mode.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace zembrot {
namespace {

namespace fs = std::filesystem;
using launcher::testing::build_tiny_module;
using launcher::testing::TinyModule;
using launcher::testing::write_file;

constexpr auto kRunLimit = std::chrono::seconds(60);

const std::string kEnvNotFound = "gus environment not found. trying hardware...\r\n";
const std::string kLoading = "loading data. please wait...";
const std::string kProbedAt220 = kEnvNotFound + "gus at 0220h\r\n";
const std::string kPlainReaderRefused =
    "zembrot: zembrot7.dat was not run: it is not a program this host can run\n";

struct RunResult {
  std::string out;
  int code = -1;
  std::string err;  // what it wrote on standard error (also shown in the test's output)
};

// Runs `program` in `dir` with only the given environment (and what the host needs).
RunResult run_in(const fs::path& dir, const char* program,
                 const std::map<std::string, std::string>& env) {
  test_support::RunOptions options{dir, {}, true, kRunLimit};
  for (const auto& [k, v] : env) options.env.push_back(k + "=" + v);
  test_support::ProgramRun run = test_support::run_program(program, options);
  if (!run.start_error.empty())
    ADD_FAILURE() << run.start_error;
  else if (run.code < 0)
    ADD_FAILURE() << "the launcher did not finish within the time limit";
  std::fputs(run.err.c_str(), stderr);
  return {run.out, run.code, test_support::unix_lines(run.err)};
}

// Shown with its control bytes, so a failed comparison says which byte differs.
std::string visible(const std::string& s) {
  std::string v;
  for (char c : s) {
    if (c == '\a')
      v += "\\a";
    else if (c == '\r')
      v += "\\r";
    else if (c == '\n')
      v += "\\n\n";
    else
      v += c;
  }
  return v;
}

class LauncherRun : public ::testing::Test {
 protected:
  void put_module(const TinyModule& spec = {}) {
    write_file(dir / "zemb.mod", build_tiny_module(spec));
  }
  // The stand-in reader as "zembrot7.dat": its executable, or where children only run nested
  // (Windows), the stub record that names it.
  void put_probe_reader() {
    if (!ZEMBROT_HAVE_PROCESSES) {
      auto stub = make_program_stub(kServiceProbeName, kServiceProbeImageParagraphs);
      write_file(dir / "zembrot7.dat", {stub.begin(), stub.end()});
      return;
    }
    fs::copy_file(ZEMBROT_SERVICE_PROBE, dir / "zembrot7.dat",
                  fs::copy_options::overwrite_existing);
  }
  // A file that opens but is no program DOS can run.
  void put_plain_reader() { write_file(dir / "zembrot7.dat", {'M', 'Z', 0, 0}); }
  // Bytes as the reader file.
  void put_reader(const std::string& bytes) {
    std::ofstream(dir / "zembrot7.dat", std::ios::binary) << bytes;
    fs::permissions(dir / "zembrot7.dat", fs::perms::owner_all);
  }

  RunResult run(const std::string& machine, const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = {
        {"ZEMBROT_VIDEO", "headless"},
        {"ZEMBROT_AUDIO", "none"},
        {"ZEMBROT_DUMP_VECTORS", (dir / "vectors.txt").string()},
    };
    env["ZEMBROT_MACHINE"] = test_support::with_children(machine);
    for (const auto& [k, v] : extra) env[k] = v;
    // Nested, the stand-in reader's code must be in the launcher's host process.
    return run_in(dir, test_support::nested_children() ? ZEMBROT_PROBE_LAUNCHER : ZEMBROT_LAUNCHER,
                  env);
  }

  // The hook's two lines: "start ..." and "exit ...".
  std::pair<std::string, std::string> dumped() {
    std::ifstream in(dir / "vectors.txt");
    std::string start, exit;
    std::getline(in, start);
    std::getline(in, exit);
    return {start.substr(start.find(' ') + 1), exit.substr(exit.find(' ') + 1)};
  }
  void expect_put_back() {
    auto [start, exit] = dumped();
    EXPECT_FALSE(start.empty());
    EXPECT_EQ(start, exit) << "vector 0xFF or the marker slot differ after the launcher's exit";
  }

  test_support::ScratchFolder scratch{"zembrot-e2e"};
  const fs::path& dir = scratch.path();
};

#ifdef ZEMBROT_E2E_WITH_VIDEO
#define NEEDS_VIDEO()
#else
#define NEEDS_VIDEO() GTEST_SKIP() << "launcher built without the host video services"
#endif
#ifdef ZEMBROT_E2E_WITH_SOUND_CARD
#define NEEDS_CARD()
#else
#define NEEDS_CARD() GTEST_SKIP() << "launcher built without the sound card"
#endif

// ---- fatal stops ----

struct FatalCase {
  const char* name;
  std::string machine;
  bool needs_video;
  std::string out;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.name;
}

class FatalStop : public LauncherRun, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalStop, PrintsOneTextAndExits255) {
  const FatalCase& c = GetParam();
  if (c.needs_video) {
    NEEDS_VIDEO();
  }
  put_module();
  put_probe_reader();
  RunResult r = run(c.machine);
  EXPECT_EQ(visible(r.out), visible(c.out));
  EXPECT_EQ(r.code, 255);
  expect_put_back();
}

INSTANTIATE_TEST_SUITE_P(
    Machine, FatalStop,
    ::testing::Values(
        FatalCase{"v86", "cpu=v86", false,
                  "cpu already in v86 mode. remove all emm managers...\a\r\n"},
        FatalCase{"cpu286", "cpu=286", false, "cpu 80386 or higher not detected...\a\r\n"},
        FatalCase{"no_mouse", "mouse=off", false, "No mouse detected!\a\r\n"},
        FatalCase{"no_vga", "vga=off", true, "No VGA detected!\a\r\n"},
        // The paragraph above the stack is the prefix + 0x06E0: 0x10B3 + 0x06E0 = 0x1793.
        FatalCase{"stack_too_high", "loadseg=0x10B3", false, "not enough low memory...\a\r\n"},
        // Less conventional memory than the image: DOS cannot shrink the block to it.
        FatalCase{"block_below_image", "memtop=0x1100", false, "internal player error...\a\r\n"}),
    [](const ::testing::TestParamInfo<FatalCase>& p) { return std::string(p.param.name); });

TEST_F(LauncherRun, NoReaderStopsAfterTheCardLines) {
  NEEDS_VIDEO();
  NEEDS_CARD();
  put_module();
  RunResult r = run("");
  EXPECT_EQ(visible(r.out), visible(kProbedAt220 + "no exefile to launch...\a\r\n"));
  EXPECT_EQ(r.code, 255);
  expect_put_back();
}

struct ModuleFault {
  const char* name;
  std::string machine;
  std::string text;
};

void PrintTo(const ModuleFault& c, std::ostream* os) {
  *os << c.name;
}

class ModuleLoadStop : public LauncherRun, public ::testing::WithParamInterface<ModuleFault> {};

TEST_P(ModuleLoadStop, PutsItsTextOnTheLoadingLine) {
  NEEDS_VIDEO();
  NEEDS_CARD();
  const ModuleFault& c = GetParam();
  put_probe_reader();
  if (std::string(c.name) == "read_error") {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file that opens as a regular file and fails every read";
#endif
    // Opens as an empty regular file, but every read of it fails (nothing is mapped at 0).
    fs::create_symlink("/proc/self/mem", dir / "zemb.mod");
  } else if (std::string(c.name) == "too_large") {
    put_module({.highest_pattern = 20});  // 21 patterns: 21,504 bytes
  }
  RunResult r = run(c.machine);
  EXPECT_EQ(visible(r.out), visible(kProbedAt220 + kLoading + c.text));
  EXPECT_EQ(r.code, 255);
  expect_put_back();
}

INSTANTIATE_TEST_SUITE_P(
    Module, ModuleLoadStop,
    ::testing::Values(ModuleFault{"missing", "", "module not found...\a\r\n"},
                      ModuleFault{"read_error", "", "error while loading...\a\r\n"},
                      // 0x1400 - (0x0B00 + 0x06DF + 1) = 0x220 paragraphs are left free.
                      ModuleFault{"too_large", "memtop=0x1400", "not enough low memory...\a\r\n"}),
    [](const ::testing::TestParamInfo<ModuleFault>& p) { return std::string(p.param.name); });

// ---- the card ----

struct CardCase {
  const char* name;
  std::string machine;
  std::map<std::string, std::string> env;
  std::string lines;
};

void PrintTo(const CardCase& c, std::ostream* os) {
  *os << c.name;
}

class CardLines : public LauncherRun, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CardLines, ShowTheSettingOrTheScan) {
  NEEDS_VIDEO();
  NEEDS_CARD();
  const CardCase& c = GetParam();
  put_module();
  put_plain_reader();
  RunResult r = run(c.machine, c.env);
  // DOS cannot run the plain reader: the host says why in one line, the run ends normally.
  EXPECT_EQ(visible(r.out), visible(c.lines + kLoading + "\r\n"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kPlainReaderRefused);
  expect_put_back();
}

std::map<std::string, std::string> ultrasnd(const std::string& v) {
  return {{"ULTRASND", v}};
}

INSTANTIATE_TEST_SUITE_P(
    Environment, CardLines,
    ::testing::Values(
        CardCase{"usual", "", ultrasnd("220,1,1,5,11"),
                 "gus at 0220h with irq 05h and dma 01h\r\n"},
        CardCase{"irq_11", "", ultrasnd("240,5,5,11,11"),
                 "gus at 0240h with irq 0Bh and dma 05h\r\n"},
        CardCase{"irq_12", "", ultrasnd("220,1,1,12,5"),
                 "gus at 0220h with irq 0Ch and dma 01h\r\n"},
        CardCase{"irq_15", "", ultrasnd("220,1,1,15,5"),
                 "gus at 0220h with irq 0Fh and dma 01h\r\n"},
        CardCase{"irq_7", "", ultrasnd("220,1,1,7,5"), "gus at 0220h with irq 07h and dma 01h\r\n"},
        // Rejected settings: the scan runs and ignores the port they name.
        CardCase{"port_200", "", ultrasnd("200,1,1,5,5"), kProbedAt220},
        CardCase{"port_300", "", ultrasnd("300,1,1,5,5"), kProbedAt220},
        CardCase{"comma_irq", "", ultrasnd("220,1,1,,5"), kProbedAt220},
        // 'x' - '0' is 0x48: two digits, the second over the closing 'h'.
        CardCase{"letter_dma", "", ultrasnd("220,x,1,5,5"),
                 "gus at 0220h with irq 05h and dma 048\r\n"},
        CardCase{"longer_name",
                 "",
                 {{"XULTRASND", "240,5,5,11,11"}},
                 "gus at 0240h with irq 0Bh and dma 05h\r\n"},
        // Trusted as it stands: no card at 0x260, but the setting says so.
        CardCase{"trusted", "", ultrasnd("260,1,1,5,5"),
                 "gus at 0260h with irq 05h and dma 01h\r\n"},
        CardCase{"only_by_setting", "gus=0x210", ultrasnd("210,1,1,5,5"),
                 "gus at 0210h with irq 05h and dma 01h\r\n"},
        CardCase{"scan_misses_0x210", "gus=0x210", {}, kEnvNotFound + "gus not found..."},
        CardCase{"probed_0x260", "gus=0x260", {}, kEnvNotFound + "gus at 0260h\r\n"},
        CardCase{"no_card", "gus=none", {}, kEnvNotFound + "gus not found..."}),
    [](const ::testing::TestParamInfo<CardCase>& p) { return std::string(p.param.name); });

// ---- the reader run ----

// The stand-in's report after the launcher's own lines: its view of vector 0xFF, then the rest.
struct ProbeReport {
  std::string ff, rest;
};

ProbeReport probe_report(const RunResult& r) {
  std::string head = kProbedAt220 + kLoading + "\r\n";
  EXPECT_EQ(visible(r.out.substr(0, head.size())), visible(head));
  if (r.out.size() < head.size()) return {};
  std::string after = r.out.substr(head.size());
  size_t eol = after.find("\r\n");
  if (eol == std::string::npos) return {};
  return {after.substr(0, eol), after.substr(eol + 2)};
}

// A reader file that DOS cannot run ends the run as the launcher's own sequence says (the
// loading line, exit code 0), and the host says in one line why the reader did not run.
struct UnrunnableCase {
  const char* name;
  std::string (*file)();
  const char* says;                   // after "zembrot: zembrot7.dat was not run: "
  const char* nested_says = nullptr;  // when the nested way says its own
  bool executable = true;         // the host's execute bit (nested, DOS runs the file without it)
  bool cuts_the_program = false;  // a case of the host's ELF program files
};

void PrintTo(const UnrunnableCase& c, std::ostream* os) {
  *os << c.name;
}

std::string probe_reader() {
  return test_support::slurp(ZEMBROT_SERVICE_PROBE);
}

class UnrunnableReader : public LauncherRun,
                         public ::testing::WithParamInterface<UnrunnableCase> {};

TEST_P(UnrunnableReader, IsNamedInOneHostLineAndTheRunEndsNormally) {
  NEEDS_VIDEO();
  NEEDS_CARD();
  const UnrunnableCase& c = GetParam();
  if (!c.executable && test_support::nested_children())
    GTEST_SKIP() << "nested, DOS runs the program whatever the host's execute bit says";
  if (c.cuts_the_program && probe_reader().rfind("\x7F"
                                                 "ELF",
                                                 0) != 0)
    GTEST_SKIP() << "this host's program files are no ELF files";
  put_module();
  put_reader(c.file());
  if (!c.executable)
    fs::permissions(dir / "zembrot7.dat", fs::perms::owner_read | fs::perms::owner_write);
  RunResult r = run("");
  EXPECT_EQ(visible(r.out), visible(kProbedAt220 + kLoading + "\r\n"));
  EXPECT_EQ(r.code, 0);
  const char* says = test_support::nested_children() && c.nested_says ? c.nested_says : c.says;
  EXPECT_EQ(r.err, std::string("zembrot: zembrot7.dat was not run: ") + says + "\n");
  expect_put_back();
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnrunnableReader,
    ::testing::Values(
        UnrunnableCase{"not_executable", probe_reader, "it is not marked executable", nullptr,
                       false},
        UnrunnableCase{"cut_short",
                       [] { return test_support::cut_in_last_segment(probe_reader()); },
                       "it is cut short", nullptr, true, true},
        UnrunnableCase{"header_cut_short", [] { return probe_reader().substr(0, 40); },
                       "it is cut short", nullptr, true, true},
        UnrunnableCase{"empty", [] { return std::string(); }, "it is empty"},
        UnrunnableCase{"stub_of_another_program",
                       [] {
                         auto stub = make_program_stub("zembrot8", 0x100);
                         return std::string(stub.begin(), stub.end());
                       },
                       "it is a program stub, which runs only nested (children=nested)",
                       "it names the program 'zembrot8', which this build does not hold"}),
    [](const ::testing::TestParamInfo<UnrunnableCase>& p) { return std::string(p.param.name); });

TEST_F(LauncherRun, ReaderReachesEveryServiceFunction) {
  NEEDS_VIDEO();
  NEEDS_CARD();
  put_module();
  put_probe_reader();
  RunResult r = run("");
  EXPECT_EQ(r.code, 0);  // the stand-in exits with 7, which is not looked at
  ProbeReport report = probe_report(r);
  EXPECT_EQ(visible(report.rest), visible("3f8=5A 45 4D 42\r\n"
                                          "b=00000040\r\n"
                                          "c=64\r\n"
                                          "d ax=6664 c=40\r\n"
                                          "e=6600\r\n"
                                          "6666 unchanged\r\n"
                                          "1261 unchanged\r\n"
                                          "a ax=6661\r\n"));
  // While the reader ran, vector 0xFF held the service and the slot the marker; afterwards
  // both hold what they held at the start.
  auto [start, exit] = dumped();
  EXPECT_EQ(start, exit);
  ASSERT_EQ(report.ff.substr(0, 3), "ff=");
  EXPECT_EQ(start.find(report.ff), std::string::npos) << start << " / " << report.ff;
  EXPECT_EQ(start.find("5A 45 4D 42"), std::string::npos);
}

// The timer interrupt drives the player in the launcher while the reader waits on it.
TEST_F(LauncherRun, MusicPlaysWhileTheReaderRuns) {
  NEEDS_VIDEO();
  NEEDS_CARD();
  put_module({.sync_on_first_row = true});
  put_probe_reader();
  RunResult r = run("", {{"PROBE_MUSIC", "1"}});
  EXPECT_EQ(r.code, 0);
  ProbeReport report = probe_report(r);
  std::string tail =
      "a ax=6661\r\n"
      "position moves\r\n"
      // Row 0 raises the flag; once cleared, the later rows leave it clear.
      "sync 1 then 0\r\n";
  ASSERT_GE(report.rest.size(), tail.size());
  EXPECT_EQ(visible(report.rest.substr(report.rest.size() - tail.size())), visible(tail));
  expect_put_back();
}

TEST_F(LauncherRun, LowestLoadSegmentThatFitsRunsNormally) {
  NEEDS_VIDEO();
  NEEDS_CARD();
  put_module();
  put_plain_reader();
  RunResult r = run("loadseg=0x10B2");
  EXPECT_EQ(visible(r.out), visible(kProbedAt220 + kLoading + "\r\n"));
  EXPECT_EQ(r.code, 0);
  expect_put_back();
}

}  // namespace
}  // namespace zembrot
