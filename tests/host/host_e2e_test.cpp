// The host's edges, through the real launcher and reader in a scratch folder: recordings on a
// full disk, on /dev/full and cut short by SIGKILL (read back by sox), a window run without a
// display, a sound driver that fails, and bad host input (scripts that are no regular file or
// too large, values with control bytes or of great length, handoff variables set by hand).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/scratch.h"

extern char** environ;

namespace {

using zembrot::test_support::slurp;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

uint32_t u32(const std::string& b, size_t at) {
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

struct RunResult {
  int code = -1;  // exit code, or -signal
  std::string out, err;
  double seconds = 0;
};

// Settings every run starts from: headless, silent, the card at its usual place.
const std::map<std::string, std::string> kBase = {
    {"ZEMBROT_VIDEO", "headless"}, {"ZEMBROT_AUDIO", "none"}, {"ULTRASND", "220,1,1,11,7"}};

class HostRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"launcher", "zemb.mod", "zembrot7.dat"})
      fs::copy_file(fs::path(ZEMBROT_RUN_DIR) / f, dir_ / f);
  }

  void script(const std::string& text) { std::ofstream(dir_ / "input.txt") << text; }

  // Runs the launcher with `args`, the base settings changed by `env` (an empty value unsets),
  // and kills its process group with `kill_signal` after `kill_after` when that is set, or as
  // soon as `kill_when` says so.
  RunResult run(const std::map<std::string, std::string>& env,
                const std::vector<std::string>& args = {},
                std::chrono::milliseconds kill_after = 0ms, int kill_signal = SIGKILL,
                const std::string& program = "./launcher",
                const std::function<bool()>& kill_when = {}) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      size_t eq = kv.find('=');
      if (kv.rfind("ZEMBROT_", 0) == 0 || kv.rfind("SDL_", 0) == 0) continue;
      all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    all["ASAN_OPTIONS"] = "detect_leaks=0";
    for (const auto& [k, v] : kBase) all[k] = v;
    for (const auto& [k, v] : env) {
      if (v.empty())
        all.erase(k);
      else
        all[k] = v;
    }
    std::vector<std::string> strings;
    for (const auto& [k, v] : all) strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings = {program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    auto began = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      if (chdir(dir_.c_str()) != 0) _exit(126);
      // Standard input from stdin.txt when the test put one there, else nothing.
      int in = open(fs::exists("stdin.txt") ? "stdin.txt" : "/dev/null", O_RDONLY);
      dup2(in, STDIN_FILENO);
      int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    setpgid(pid, pid);
    int status = 0;
    bool killed = false;
    for (;;) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      auto ran = Clock::now() - began;
      if (!killed && ((kill_after > 0ms && ran >= kill_after) || (kill_when && kill_when()))) {
        kill(-pid, kill_signal);
        killed = true;
      }
      if (ran > 60s) {
        kill(-pid, SIGKILL);
        ADD_FAILURE() << "the run did not end within a minute";
      }
      std::this_thread::sleep_for(2ms);
    }
    // The reader, if it is still there, goes with the group; wait until it has.
    for (int i = 0; i < 500 && kill(-pid, 0) == 0; ++i) std::this_thread::sleep_for(2ms);
    RunResult r;
    r.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    r.out = slurp(dir_ / "out.txt");
    r.err = slurp(dir_ / "err.txt");
    return r;
  }

  zembrot::test_support::ScratchFolder scratch_{"host-e2e"};
  const fs::path& dir_ = scratch_.path();
};

// A run that stays on the title's key wait for as long as it is let run.
// Far longer than any of these runs lasts: a billion input queries (the title polls the
// keyboard in a tight loop, some tens of millions of times a second).
const std::string kStayAtTheTitle = [] {
  std::string s;
  for (int i = 0; i < 10; ++i) s += "wait 100000000\n";
  return s;
}();

// The WAV header says exactly what the file holds: whole frames, at a real rate.
void expect_header_matches_file(const std::string& wav) {
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(wav, 4), wav.size() - 8);
  EXPECT_EQ(u32(wav, 40), wav.size() - 44);
  EXPECT_EQ((wav.size() - 44) % 4, 0u);
  EXPECT_GT(u32(wav, 24), 8000u) << "the rate";
}

int count_lines(const std::string& s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

TEST_F(HostRun, RecordingOnAFullDiskEndsTheRunWithOneLineAndAMatchingHeader) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  fs::path mnt = dir_ / "small";
  fs::create_directories(mnt);
  if (mount("zembrot-test", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  script(kStayAtTheTitle);
  RunResult r =
      run({{"ZEMBROT_AUDIO", "wav:" + (mnt / "rec.wav").string()}, {"ZEMBROT_INPUT", "input.txt"}});
  std::string wav = slurp(mnt / "rec.wav");
  umount(mnt.c_str());
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_EQ(count_lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("rec.wav: cannot write: No space left on device"), std::string::npos)
      << r.err;
  EXPECT_GT(wav.size(), 32u * 1024) << "the recording filled the disk first";
  expect_header_matches_file(wav);
}

TEST_F(HostRun, RecordingOnDevFullEndsTheRunWithOneLine) {
  script(kStayAtTheTitle);
  RunResult r = run({{"ZEMBROT_AUDIO", "wav:/dev/full"}, {"ZEMBROT_INPUT", "input.txt"}});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(count_lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

// Killed once the file holds two seconds of sound (however long a loaded machine took to get
// there), the recording still opens with all but the last half second named in its header.
TEST_F(HostRun, RecordingKilledAfterTwoSecondsOfSoundOpensInSox) {
  if (std::system("command -v sox > /dev/null") != 0) GTEST_SKIP() << "sox is not installed";
  script(kStayAtTheTitle);
  auto two_seconds_held = [&] {
    std::string head = slurp(dir_ / "rec.wav");
    // The header names the rate once the first sound has come (0 before).
    if (head.size() < 44 || u32(head, 24) == 0) return false;
    return head.size() - 44 >= uint64_t{u32(head, 24)} * 4 * 2;
  };
  RunResult r = run({{"ZEMBROT_AUDIO", "wav:rec.wav"}, {"ZEMBROT_INPUT", "input.txt"}}, {}, 0ms,
                    SIGKILL, "./launcher", two_seconds_held);
  EXPECT_EQ(r.code, -SIGKILL);
  std::string wav = slurp(dir_ / "rec.wav");
  ASSERT_GE(wav.size(), 44u);
  // The header is at most a second behind the data.
  uint32_t rate = u32(wav, 24), said = u32(wav, 40);
  ASSERT_GT(rate, 8000u);
  uint64_t held = wav.size() - 44;
  EXPECT_LE(said, held);
  EXPECT_LE(held - said, uint64_t{rate} * 4) << "more than a second of sound is not in the header";
  EXPECT_GE(said, uint64_t{rate} * 4) << "the header names less than a second";
  // sox reads the header and every frame it names.
  std::string info = "sox --i -D '" + (dir_ / "rec.wav").string() + "' > '" +
                     (dir_ / "sox.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(info.c_str()), 0) << slurp(dir_ / "sox.txt");
  double seconds = std::atof(slurp(dir_ / "sox.txt").c_str());
  EXPECT_GT(seconds, 1.5);
  EXPECT_LE(seconds, static_cast<double>(held) / (4.0 * rate) + 0.01)
      << "the header names more than the file holds";
  std::string decode = "sox '" + (dir_ / "rec.wav").string() + "' -n stat > /dev/null 2>&1";
  EXPECT_EQ(std::system(decode.c_str()), 0);
}

TEST_F(HostRun, WindowWithoutADisplayEndsAtOnceWithOneLine) {
  RunResult r = run({{"ZEMBROT_VIDEO", "window"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(count_lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ZEMBROT_VIDEO=headless"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("No VGA detected!"), std::string::npos) << r.out;
  EXPECT_LT(r.seconds, 1.0);
}

TEST_F(HostRun, SoundDriverThatFailsIsOneLineAndTheRunGoesOnSilently) {
  script("key space\nwait 50\nkey escape\n");
  RunResult r = run({{"ZEMBROT_AUDIO", "auto"},
                     {"SDL_AUDIODRIVER", "no-such-driver"},
                     {"ZEMBROT_INPUT", "input.txt"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(count_lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("no sound device"), std::string::npos) << r.err;
  // The reader ran to its own end: its closing banner is the last of the output.
  EXPECT_NE(r.out.find("loading data"), std::string::npos);
  EXPECT_GT(r.out.size(), r.out.find("loading data") + 40) << r.out;
}

// A settings file that cannot be read costs one line, once for both programs, and the run
// goes on with the defaults.
TEST_F(HostRun, BrokenSettingsFileIsOneLineAndTheDefaults) {
  fs::create_directories(dir_ / "config/zembrot");
  std::ofstream(dir_ / "config/zembrot/zembrot.conf") << "scale = huge\n";
  script("key space\nwait 50\nkey escape\n");
  RunResult r =
      run({{"XDG_CONFIG_HOME", (dir_ / "config").string()}, {"ZEMBROT_INPUT", "input.txt"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(count_lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("zembrot.conf line 1: scale takes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("defaults"), std::string::npos) << r.err;
}

// The command line answers the host's questions without starting the machine.
TEST_F(HostRun, HelpAndVersionAnswerWithoutStartingTheMachine) {
  for (const char* option : {"--help", "--version"}) {
    RunResult r = run({{"ZEMBROT_DUMP_VECTORS", "vectors.txt"}}, {option});
    EXPECT_EQ(r.code, 0) << option << ": " << r.err;
    EXPECT_EQ(r.err, "") << option;
    EXPECT_EQ(r.out.find("loading data"), std::string::npos) << option << ": the launcher ran";
    EXPECT_FALSE(fs::exists(dir_ / "vectors.txt")) << option << ": the machine started";
    if (std::string(option) == "--version") {
      EXPECT_EQ(r.out.rfind("launcher (zembrot) ", 0), 0u) << r.out;
      EXPECT_EQ(count_lines(r.out), 1);
    } else {
      for (const char* setting :
           {"ZEMBROT_MACHINE", "ZEMBROT_AUDIO", "ZEMBROT_VIDEO", "ZEMBROT_INPUT", "ZEMBROT_SCALE",
            "ZEMBROT_FULLSCREEN", "ZEMBROT_VOLUME", "ZEMBROT_KEYS", "ZEMBROT_DOS_DIR",
            "zembrot.conf"})
        EXPECT_NE(r.out.find(setting), std::string::npos) << setting << " is not in the help";
    }
  }
}

// Bad host input: refused before the program starts, with exit code 2 and one short line that
// shows no raw control byte.
struct BadInput {
  const char* name;
  std::map<std::string, std::string> env;
  const char* says;
  const char* program = "./launcher";
};

void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.name;
}

class HostBadInput : public HostRun, public ::testing::WithParamInterface<BadInput> {};

TEST_P(HostBadInput, IsRefusedInOneShortLine) {
  const BadInput& c = GetParam();
  fs::create_directories(dir_ / "folder");
  std::ofstream(dir_ / "big.txt") << std::string(2 * 1024 * 1024, '#');
  std::ofstream(dir_ / "control.txt") << "wait 1\n\x1b[2J\x01\n";
  std::ofstream(dir_ / "stdin.txt") << "short\n";
  if (!fs::exists(dir_ / c.program)) fs::copy_file(dir_ / "launcher", dir_ / c.program);
  RunResult r = run(c.env, {}, 0ms, SIGKILL, c.program);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(count_lines(r.err), 1) << r.err;
  EXPECT_LT(r.err.size(), 300u) << r.err;
  EXPECT_EQ(
      std::count_if(r.err.begin(), r.err.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x20 && ch != '\n'; }),
      0)
      << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << "the program started";
}

const std::string kLongKey(100'000, 'k');

INSTANTIATE_TEST_SUITE_P(
    Refusals, HostBadInput,
    ::testing::Values(
        BadInput{"ScriptThatNeverEnds", {{"ZEMBROT_INPUT", "/dev/zero"}}, "not a regular file"},
        BadInput{"ScriptThatIsAFolder", {{"ZEMBROT_INPUT", "folder"}}, "not a regular file"},
        BadInput{"ScriptOverTheLimit", {{"ZEMBROT_INPUT", "big.txt"}}, "larger than 1024 KiB"},
        BadInput{"ScriptWithControlBytes", {{"ZEMBROT_INPUT", "control.txt"}}, "'\\x1B[2J\\x01'"},
        BadInput{"LongProfileKey", {{"ZEMBROT_MACHINE", kLongKey + "=1"}}, "(100000 bytes)"},
        BadInput{
            "DosDirThatIsAFile", {{"ZEMBROT_DOS_DIR", "big.txt"}}, "'big.txt' is not a folder"},
        BadInput{"DosDirWithControlBytes",
                 {{"ZEMBROT_DOS_DIR", "no\x1b[2Jwhere"}},
                 "'no\\x1B[2Jwhere' is not a folder"},
        BadInput{
            "ControlBytesInASetting", {{"ZEMBROT_VIDEO", "win\x1b]0;x\x07"}}, "\\x1B]0;x\\x07"},
        BadInput{"RecordingToStandardOutput",
                 {{"ZEMBROT_AUDIO", "wav:-"}},
                 "ZEMBROT_AUDIO: wav:- would mix the recording with the console text"},
        BadInput{"RecordingPathWithControlBytes",
                 {{"ZEMBROT_AUDIO", "wav:no/\x1b[31mwhere.wav"}},
                 "ZEMBROT_AUDIO: no/\\x1B[31mwhere.wav: cannot create"},
        BadInput{"MachineFdThatIsNoNumber",
                 {{"ZEMBROT_MACHINE_FD", "x"}, {"ZEMBROT_CHANNEL_FD", "1"}, {"ZEMBROT_SLOT", "1"}},
                 "ZEMBROT_MACHINE_FD: 'x' is not a file descriptor"},
        BadInput{"MachineFdOfAShortFile",
                 {{"ZEMBROT_MACHINE_FD", "0"}, {"ZEMBROT_CHANNEL_FD", "1"}, {"ZEMBROT_SLOT", "1"}},
                 "holds 6 bytes"},
        BadInput{"ReaderWithMachineFdOfAShortFile",
                 {{"ZEMBROT_MACHINE_FD", "0"}, {"ZEMBROT_CHANNEL_FD", "1"}, {"ZEMBROT_SLOT", "1"}},
                 "holds 6 bytes",
                 "./zembrot7.dat"},
        BadInput{"ProgramNameWithControlBytes",
                 {{"ZEMBROT_MACHINE_FD", "x"}, {"ZEMBROT_CHANNEL_FD", "1"}, {"ZEMBROT_SLOT", "1"}},
                 "./laun\\x1B[31mcher: ZEMBROT_MACHINE_FD: 'x'",
                 "./laun\x1b[31mcher"},
        BadInput{
            "MachineFdNotOpen",
            {{"ZEMBROT_MACHINE_FD", "999"}, {"ZEMBROT_CHANNEL_FD", "1"}, {"ZEMBROT_SLOT", "1"}},
            "no open memory object"}),
    [](const ::testing::TestParamInfo<BadInput>& p) { return std::string(p.param.name); });

}  // namespace
