// The video probe run as a real program: headless with input scripts (console lines, exit
// codes, screenshots decoded and compared pixel by pixel with what the probe drew), the refusal
// of a malformed script, a stopped run, an unwritable screenshot, and a window under Xvfb driven
// by the host's own pointer and keyboard.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/vga/vga.h"
#include "platform/image/png_io.h"
#include "tests/support/child_mode.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#ifndef _WIN32
#include "tests/support/xvfb.h"
#endif
#include "tests/video/probe_picture.h"

namespace zembrot {
namespace {

using zembrot::test_support::slurp;

namespace fs = std::filesystem;

using ProbeRun = zembrot::test_support::ProgramRun;

// ZEMBROT_MACHINE for a run: `machine` with the run's way of running children.
std::string machine_setting(const std::string& machine) {
  return "ZEMBROT_MACHINE=" + zembrot::test_support::with_children(machine);
}

class VideoScenario : public ::testing::Test {
 protected:
  ProbeRun run_script(const std::string& script, const std::string& env = "",
                      const std::string& machine = "") {
    std::ofstream(dir_ / "input.txt") << script;
    test_support::RunOptions options{dir_,
                                     {"ZEMBROT_VIDEO=headless", "ZEMBROT_AUDIO=none",
                                      "ZEMBROT_INPUT=input.txt", machine_setting(machine)}};
    if (!env.empty()) options.env.push_back(env);
    ProbeRun r = test_support::run_program(VIDEO_PROBE, options);
    r.err = test_support::unix_lines(r.err);
    return r;
  }

  zembrot::test_support::ScratchFolder scratch_{"video-scenario"};
  const fs::path& dir_ = scratch_.path();
};

// The display window as the probe leaves it after drawing, with the marks it painted.
std::vector<uint8_t> probe_window(const std::vector<std::pair<int, int>>& marks) {
  std::vector<uint8_t> w(kVgaWindowBytes);
  for (uint32_t o = 0; o < kVgaWindowBytes; ++o) w[o] = video_probe::pattern(o);
  for (auto [x, y] : marks) w[y * 320 + x] = video_probe::kMarkColour;
  return w;
}

void expect_shot(const fs::path& path, const std::vector<uint8_t>& window, uint32_t start_units) {
  png::Image image;
  std::string error;
  ASSERT_TRUE(png::read_indexed(path.string(), &image, &error)) << error;
  ASSERT_EQ(image.width, kScreenWidth);
  ASSERT_EQ(image.height, kScreenHeight);
  int wrong = 0;
  for (uint32_t i = 0; i < kScreenBytes; ++i) {
    uint8_t want = window[(start_units * 4 + i) % kVgaWindowBytes];
    if (image.pixels[i] != want && ++wrong <= 3)
      ADD_FAILURE() << path << ": pixel " << i % 320 << "," << i / 320 << " is "
                    << int{image.pixels[i]} << ", drawn " << int{want};
  }
  EXPECT_EQ(wrong, 0) << path;
  for (int c = 0; c < 256; ++c)
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(image.palette8[c * 3 + k], dac_to_8bit(video_probe::component(c, k)))
          << path << ": colour " << c;
}

TEST_F(VideoScenario, ScriptDrivesPointerButtonsKeysAndShotsShowWhatWasDrawn) {
  ProbeRun r = run_script(
      "# draw, scroll one row, paint a pixel, look\n"
      "wait 3\n"
      "shot first.png\n"
      "key s\n"
      "wait 2\n"
      "shot scrolled.png\n"
      "move 100 50\n"
      "down left\n"
      "up left\n"
      "shot painted.png\n"
      "move 319 199   # beyond the ranges: the driver keeps 312, 192\n"
      "key escape\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "mouse FFFF 3\r\nvga 12\r\nmouse 1 1 0\r\nkey 1F73\r\nstart 80\r\n"
            // The move lands at a key check, the button at the next poll.
            "mouse 100 50 1\r\nmouse 100 50 0\r\nmouse 312 192 0\r\nkey 011B\r\nbye\r\n");
  EXPECT_EQ(r.err, "");
  expect_shot(dir_ / "first.png", probe_window({}), 0);
  expect_shot(dir_ / "scrolled.png", probe_window({}), video_probe::kScrollUnits);
  expect_shot(dir_ / "painted.png", probe_window({{100, 50}}), video_probe::kScrollUnits);
}

TEST_F(VideoScenario, MalformedLineStopsTheRunBeforeTheProgramStarts) {
  ProbeRun r = run_script("wait 1\nmove 10\nkey escape\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("input.txt line 2"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(VideoScenario, ScriptThatEndsWithTheProgramStillRunningStopsItWithExitCode3) {
  ProbeRun r = run_script("move 5 5\n");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("input script input.txt has ended"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("mouse 5 5 0"), std::string::npos);
}

// The name is shown as any value in a message: control bytes escaped, a long one cut.
TEST_F(VideoScenario, UnwritableShotIsAMessageAndTheRunGoesOn) {
  ProbeRun r = run_script("shot no-such-folder/\x1b[31mx.png\nshot no-such-folder/" +
                          std::string(1000, 'y') + ".png\nkey escape\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("input.txt line 1: shot: no-such-folder/\\x1B[31mx.png: cannot"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("input.txt line 2: shot: no-such-folder/yyy"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("... (1019 bytes)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("bye"), std::string::npos);
}

TEST_F(VideoScenario, BadHostSettingStopsWithExitCode2) {
  ProbeRun r = run_script("key escape\n", "ZEMBROT_SCALE=0");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("ZEMBROT_SCALE"), std::string::npos) << r.err;
}

TEST_F(VideoScenario, WithoutVgaOrMouseTheChecksSayNo) {
  ProbeRun r = run_script("key escape\n", "", "vga=off,mouse=off");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 22), "mouse 0000 0\r\nvga 00\r\n");
}

#ifndef _WIN32
using zembrot::test_support::capture;

TEST_F(VideoScenario, CtrlCMakesTheKeyboardReportEscapeSoTheProgramLeavesNormally) {
  // Far longer than the test lasts: the probe polls in a tight loop, some tens of millions of
  // queries a second.
  std::ofstream script(dir_ / "input.txt");
  for (int i = 0; i < 10; ++i) script << "wait 100000000\n";
  script.close();
  std::string cmd = "cd '" + dir_.string() +
                    "' && exec env ZEMBROT_VIDEO=headless ZEMBROT_INPUT=input.txt " +
                    machine_setting("") + " '" + VIDEO_PROBE + "' > out.txt 2> err.txt";
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once the probe polls, Ctrl+C reaches it as it would from the terminal.
  for (int i = 0; i < 200 && slurp(dir_ / "out.txt").find("mouse 1 1 0") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(child, SIGINT);  // the shell has become the probe
  int status = 0;
  for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the probe did not leave after Ctrl+C";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(slurp(dir_ / "out.txt").find("key 011B\r\nbye\r\n"), std::string::npos);
}

// ---- the window under Xvfb ----

bool run_quiet(const std::string& cmd) {
  return std::system((cmd + " > /dev/null 2>&1").c_str()) == 0;
}

TEST_F(VideoScenario, WindowShowsTheProbeAndTakesTheHostPointerAndKeys) {
  if (!run_quiet("command -v Xvfb") || !run_quiet("command -v xdotool"))
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  zembrot::test_support::Xvfb xvfb;  // ends with the test, whatever ends it
  if (!xvfb.start()) GTEST_SKIP() << "Xvfb could not start";
  const std::string& d = xvfb.display();
  // Under the address sanitizer the desktop bus and GL libraries that SDL loads keep a few
  // allocations to the end; the headless runs check this program's own memory. SDL's own
  // renderer keeps the GL driver's threads, which the thread sanitizer cannot see into, away.
  std::string env = "DISPLAY=" + d +
                    " ASAN_OPTIONS=detect_leaks=0 SDL_RENDER_DRIVER=software "
                    "SDL_FRAMEBUFFER_ACCELERATION=0 " +
                    machine_setting("") + " ";
  std::string probe_cmd = "cd '" + dir_.string() + "' && " + env +
                          "ZEMBROT_VIDEO=window ZEMBROT_SCALE=2 timeout 60 '" + VIDEO_PROBE +
                          "' > out.txt 2> err.txt";
  pid_t probe = fork();
  if (probe == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", probe_cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(probe, probe);
  // Whatever ends the test, the probe's process group goes with it.
  struct GroupGuard {
    pid_t group;
    ~GroupGuard() {
      if (group > 0 && waitpid(group, nullptr, WNOHANG) == 0) {
        kill(-group, SIGKILL);
        waitpid(group, nullptr, 0);
      }
    }
  } probe_guard{probe};
  std::string window = capture(
      env + "timeout 20 xdotool search --sync --onlyvisible --name '^zembrot$' | head -1");
  ASSERT_FALSE(window.empty()) << "the window did not appear";
  // Each step waits for the probe to show that it took the one before, never for a set time:
  // on a loaded machine the probe may take long to get there.
  auto printed = [&](const std::string& text) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      if (slurp(dir_ / "out.txt").find(text) != std::string::npos) return true;
    }
    ADD_FAILURE() << "the probe did not print \"" << text << "\": " << slurp(dir_ / "out.txt");
    return false;
  };
  // Polling: its first look at the mouse reports where the pointer is.
  ASSERT_TRUE(printed("\r\nvga 12\r\nmouse "));
  // 640 x 480 at scale 2: window point (200, 240) is screen pixel (100, 100).
  EXPECT_TRUE(run_quiet(env + "timeout 20 xdotool windowfocus --sync " + window));
  EXPECT_TRUE(run_quiet(env + "xdotool mousemove --window " + window + " 200 240"));
  EXPECT_TRUE(printed("mouse 100 100 0\r\n"));
  EXPECT_TRUE(run_quiet(env + "xdotool key a F12"));  // F12 is the host's, not the program's
  EXPECT_TRUE(printed("key 1E61\r\n"));
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !fs::exists(dir_ / "zembrot-0001.png") && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(run_quiet(env + "xdotool key Escape"));
  int status = 0;
  waitpid(probe, &status, 0);
  probe_guard.group = -1;
  xvfb.stop();
  std::string out = slurp(dir_ / "out.txt");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir_ / "err.txt");
  EXPECT_NE(out.find("mouse 100 100 0"), std::string::npos) << out;
  EXPECT_NE(out.find("key 1E61\r\nkey 011B\r\nbye"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir_ / "zembrot-0001.png"));
}

#endif  // the signal and X window tests are Linux's

}  // namespace
}  // namespace zembrot
