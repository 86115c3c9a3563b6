// Leaving the magazine in a window (Xvfb): the window's close request, Ctrl+C, SIGTERM and
// SIGHUP to either program, and SIGKILL of either, during the title's fade-in, at the title's
// key wait, on the main screen and during the exit scroll. Each time both processes must be
// gone within a second of the action, the launcher must have put its vectors back (unless it
// was the one killed outright), and nothing of the run may stay behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/png_io.h"
#include "tests/support/files.h"
#include "tests/support/proc.h"
#include "tests/support/scratch.h"
#include "tests/support/xvfb.h"

namespace {

using zembrot::test_support::capture;
using zembrot::test_support::children_of;
using zembrot::test_support::running;
using zembrot::test_support::slurp;

namespace png = zembrot::png;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// When, in the reader's sequence, the action comes.
enum class Stage { kFadeIn, kTitleWait, kMainScreen, kExitScroll };
enum class Action {
  kCloseWindow,
  kCtrlC,        // SIGINT to the terminal's process group, as the terminal sends it
  kIntLauncher,  // SIGINT to the launcher alone, as kill -INT sends it
  kTermLauncher,
  kTermReader,
  kHupLauncher,
  kKillLauncher,
  kKillReader,
};

struct Case {
  const char* name;
  Stage stage;
  Action action;
};

// A scratch folder with the issue, a display of its own, and the launcher started on it.
class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v Xvfb > /dev/null && command -v xdotool > /dev/null") != 0)
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // Orphans of the run come to this process, so that every one can be seen and reaped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (const char* f : {"launcher", "zemb.mod", "zembrot7.dat"})
      fs::copy_file(fs::path(ZEMBROT_RUN_DIR) / f, dir_.path() / f);
    start_xvfb();
  }

  void TearDown() override {
    for (pid_t p : children_of(getpid())) {
      if (p == xvfb_.pid()) continue;
      ADD_FAILURE() << "process " << p << " was left behind";
      kill(p, SIGKILL);
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  void start_xvfb() {
    if (!xvfb_.start()) GTEST_SKIP() << "Xvfb did not start";
    display_ = xvfb_.display();
  }

  // Starts the launcher in a process group of its own, as a shell starts a job.
  void start_launcher() {
    launcher_ = fork();
    if (launcher_ == 0) {
      setpgid(0, 0);
      if (chdir(dir_.path().c_str()) != 0) _exit(127);
      int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      setenv("DISPLAY", display_.c_str(), 1);
      setenv("ZEMBROT_VIDEO", "window", 1);
      setenv("ZEMBROT_AUDIO", "none", 1);
      setenv("ZEMBROT_SCALE", "1", 1);
      // Settings the user changes go to the scratch folder, never to the real home.
      setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
      unsetenv("ZEMBROT_VOLUME");
      unsetenv("ZEMBROT_KEYS");
      setenv("ZEMBROT_DUMP_VECTORS", "vectors.txt", 1);
      setenv("ULTRASND", "220,1,1,11,7", 1);
      // SDL's own renderer: the GL driver's threads are not what these tests look at, and the
      // thread sanitizer cannot see into them.
      setenv("SDL_RENDER_DRIVER", "software", 1);
      setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
      // The desktop libraries SDL loads keep a few allocations to the end.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      execl("./launcher", "launcher", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(launcher_, launcher_);
  }

  std::string xdotool(const std::string& args) {
    return capture("DISPLAY=" + display_ + " timeout 20 xdotool " + args + " 2>/dev/null");
  }

  // Goes with the fixture, whatever ends the test, unless the test failed.
  zembrot::test_support::ScratchFolder dir_{"window-leave"};
  std::string display_;
  zembrot::test_support::Xvfb xvfb_;  // ends with the fixture, whatever ends the test
  pid_t launcher_ = -1;
};

class WindowLeave : public WindowRun, public ::testing::WithParamInterface<Case> {};

TEST_P(WindowLeave, BothProgramsEndWithinASecondAndNothingStays) {
  const Case& c = GetParam();
  start_launcher();
  std::string window = xdotool("search --sync --name '^zembrot$'");
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty()) << "the window did not appear: " << slurp(dir_.path() / "err.txt");
  auto shown = Clock::now();
  std::vector<pid_t> readers = children_of(launcher_);
  ASSERT_EQ(readers.size(), 1u);
  pid_t reader = readers[0];

  // The title fades in for 128 retraces (1.8 s at 70 Hz), then waits for a key; after a key it
  // fades out for as long and shows the main screen; the exit scroll takes 50 retraces.
  switch (c.stage) {
    case Stage::kFadeIn:
      std::this_thread::sleep_until(shown + 400ms);
      break;
    case Stage::kTitleWait:
      std::this_thread::sleep_until(shown + 2500ms);
      break;
    case Stage::kMainScreen:
    case Stage::kExitScroll:
      std::this_thread::sleep_until(shown + 2500ms);
      xdotool("key --window " + window + " space");
      std::this_thread::sleep_until(shown + 5000ms);
      if (c.stage == Stage::kExitScroll) {
        xdotool("key --window " + window + " q");
        std::this_thread::sleep_for(200ms);
      }
      break;
  }
  ASSERT_TRUE(running(launcher_) && running(reader)) << "the run ended before the action";

  auto acted = Clock::now();
  switch (c.action) {
    case Action::kCloseWindow:
      ASSERT_EQ(std::system(("DISPLAY=" + display_ + " " X11_CLOSE " " + window).c_str()), 0);
      break;
    case Action::kCtrlC:
      kill(-launcher_, SIGINT);
      break;
    case Action::kIntLauncher:
      kill(launcher_, SIGINT);
      break;
    case Action::kTermLauncher:
      kill(launcher_, SIGTERM);
      break;
    case Action::kTermReader:
      kill(reader, SIGTERM);
      break;
    case Action::kHupLauncher:
      kill(launcher_, SIGHUP);
      break;
    case Action::kKillLauncher:
      kill(launcher_, SIGKILL);
      break;
    case Action::kKillReader:
      kill(reader, SIGKILL);
      break;
  }
  int status = 0;
  bool launcher_reaped = false;
  while (Clock::now() - acted < 5s) {
    if (!launcher_reaped && waitpid(launcher_, &status, WNOHANG) == launcher_)
      launcher_reaped = true;
    if (launcher_reaped && !running(reader)) break;
    std::this_thread::sleep_for(2ms);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - acted).count();
  std::printf("both ended %.3f s after the action\n", seconds);
  ASSERT_TRUE(launcher_reaped) << "the launcher is still running";
  ASSERT_FALSE(running(reader)) << "the reader is still running";
  EXPECT_LT(seconds, 1.0);
  waitpid(reader, nullptr, WNOHANG);  // reaped here when it was orphaned

  std::string vectors = slurp(dir_.path() / "vectors.txt");
  std::string err = slurp(dir_.path() / "err.txt");
  if (c.action == Action::kKillLauncher) {
    EXPECT_TRUE(WIFSIGNALED(status));
  } else {
    // The launcher ran its own ending: the service vector and the marker bytes are back.
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    size_t start = vectors.find("start "), exit = vectors.find("exit ");
    ASSERT_NE(exit, std::string::npos) << vectors;
    EXPECT_EQ(vectors.substr(start + 6, exit - start - 6), vectors.substr(exit + 5)) << vectors;
    // A reader killed outright ends with the code DOS gives the parent for it, 255, which the
    // host names; every other ending is silent.
    if (c.action == Action::kKillReader) {
      EXPECT_EQ(err, "zembrot: zembrot7.dat ended with exit code 255\n");
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

// The host's window on the main screen: the pointer starts where the host's is, a quick click
// counts, the wheel and PgDn turn pages, - and M show the volume and mute in the title, and the
// volume is kept in the settings file.
TEST_F(WindowRun, PointerStartsAtTheHostPointerAndVolumeKeysShowAndKeepTheLevel) {
  start_launcher();
  std::string window = xdotool("search --sync --name '^zembrot$'");
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty()) << slurp(dir_.path() / "err.txt");
  // At scale 1 the window is 320 x 240: window point (160, 120) is screen pixel (160, 100).
  xdotool("mousemove --window " + window + " 160 120");
  // Every step waits for the screen or the title to show what it did, never for a set time:
  // a loaded machine may take its time. F12 is the host's: a numbered shot of the screen.
  int shots = 0;
  auto shot = [&] {
    xdotool("key --window " + window + " F12");
    char name[32];
    std::snprintf(name, sizeof name, "zembrot-%04d.png", ++shots);
    png::Image image;
    std::string error;
    bool read = false;
    for (auto until = Clock::now() + 20s; !read && Clock::now() < until;) {
      read = png::read_indexed((dir_.path() / name).string(), &image, &error);
      if (!read) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(read) << error;
    image.pixels.resize(320 * 200);
    return image.pixels;
  };
  // Shots until two in a row are the same (a fade has ended), and that screen.
  auto still = [&] {
    std::vector<uint8_t> last = shot(), now = shot();
    for (auto until = Clock::now() + 20s; now != last && Clock::now() < until;) {
      last = now;
      now = shot();
    }
    return now;
  };
  // Shots until the screen differs from `before`.
  auto changed_from = [&](const std::vector<uint8_t>& before) {
    std::vector<uint8_t> now;
    for (auto until = Clock::now() + 20s; Clock::now() < until;) {
      now = shot();
      if (now != before) break;
    }
    return now;
  };
  // The title after its fade-in; a key, its fade-out, and the contents with the pointer.
  auto title = still();
  xdotool("key --window " + window + " space");
  auto contents = changed_from(title);
  contents = still();
  EXPECT_EQ(contents[100 * 320 + 160], 101) << "the cursor's tip is not at the host pointer";

  // A quick click (down and up before the reader looks) on the first contents line opens the
  // article; the wheel and PgDn each turn a page.
  xdotool("mousemove --window " + window + " 100 28");
  auto moved = changed_from(contents);
  xdotool("click --window " + window + " 1");
  auto opened = changed_from(moved);
  EXPECT_NE(opened, moved) << "the quick click was lost";
  xdotool("click --window " + window + " 5");
  auto wheeled = changed_from(opened);
  EXPECT_NE(wheeled, opened) << "the wheel turned no page";
  xdotool("key --window " + window + " Next");
  EXPECT_NE(changed_from(wheeled), wheeled) << "PgDn turned no page";

  // The window's title until it reads `want` (or 10 s have passed).
  auto title_becomes = [&](const std::string& want) {
    std::string now;
    for (auto until = Clock::now() + 10s; Clock::now() < until;) {
      now = xdotool("getwindowname " + window);
      if (now == want) break;
      std::this_thread::sleep_for(20ms);
    }
    return now;
  };
  xdotool("key --window " + window + " minus minus");
  EXPECT_EQ(title_becomes("zembrot - volume 80 %"), "zembrot - volume 80 %");
  xdotool("key --window " + window + " m");
  EXPECT_EQ(title_becomes("zembrot - muted"), "zembrot - muted");
  xdotool("key --window " + window + " m");
  EXPECT_EQ(title_becomes("zembrot - volume 80 %"), "zembrot - volume 80 %");
  auto level_shown = Clock::now();
  EXPECT_EQ(title_becomes("zembrot"), "zembrot") << "the level stays in the title";
  EXPECT_GE(Clock::now() - level_shown, 1500ms) << "the level left the title early";
  EXPECT_TRUE(running(launcher_)) << "a volume key reached the program and quit it";

  xdotool("key --window " + window + " Escape");
  int status = 0;
  for (auto until = Clock::now() + 10s; Clock::now() < until;) {
    if (waitpid(launcher_, &status, WNOHANG) == launcher_) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir_.path() / "err.txt");
  std::string kept = slurp(dir_.path() / "config/zembrot/zembrot.conf");
  EXPECT_NE(kept.find("\nvolume = 80\n"), std::string::npos) << kept;
  // The scale came from ZEMBROT_SCALE and stayed as it was: not the user's to keep.
  EXPECT_EQ(kept.find("scale ="), std::string::npos) << kept;
}

// Docks match the window to the desktop entry by its class: WM_CLASS names "zembrot", as the
// entry's StartupWMClass does.
TEST_F(WindowRun, WindowClassIsTheDesktopEntrysStartupClass) {
  if (std::system("command -v xprop > /dev/null") != 0) GTEST_SKIP() << "xprop is not installed";
  const std::string entry = slurp(ZEMBROT_DESKTOP_ENTRY);
  EXPECT_NE(entry.find("\nStartupWMClass=zembrot\n"), std::string::npos) << entry;
  start_launcher();
  std::string window = xdotool("search --sync --name '^zembrot$'");
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty()) << slurp(dir_.path() / "err.txt");
  EXPECT_EQ(capture("DISPLAY=" + display_ + " timeout 20 xprop -id " + window + " WM_CLASS"),
            "WM_CLASS(STRING) = \"zembrot\", \"zembrot\"");
  kill(launcher_, SIGTERM);
  int status = 0;
  for (auto until = Clock::now() + 10s; Clock::now() < until;) {
    if (waitpid(launcher_, &status, WNOHANG) == launcher_) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(WIFEXITED(status)) << slurp(dir_.path() / "err.txt");
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The case's name is enough to tell the cases apart in the test list.
std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Leaving, WindowLeave,
    ::testing::Values(
        Case{"CloseDuringTheFadeIn", Stage::kFadeIn, Action::kCloseWindow},
        Case{"CloseAtTheTitle", Stage::kTitleWait, Action::kCloseWindow},
        Case{"CloseOnTheMainScreen", Stage::kMainScreen, Action::kCloseWindow},
        Case{"CloseDuringTheExitScroll", Stage::kExitScroll, Action::kCloseWindow},
        Case{"CtrlCDuringTheFadeIn", Stage::kFadeIn, Action::kCtrlC},
        Case{"CtrlCAtTheTitle", Stage::kTitleWait, Action::kCtrlC},
        Case{"IntToTheLauncherAtTheTitle", Stage::kTitleWait, Action::kIntLauncher},
        Case{"TermToTheLauncherAtTheTitle", Stage::kTitleWait, Action::kTermLauncher},
        Case{"TermToTheReaderDuringTheFadeIn", Stage::kFadeIn, Action::kTermReader},
        Case{"HupToTheLauncherOnTheMainScreen", Stage::kMainScreen, Action::kHupLauncher},
        Case{"KillOfTheLauncherAtTheTitle", Stage::kTitleWait, Action::kKillLauncher},
        Case{"KillOfTheReaderOnTheMainScreen", Stage::kMainScreen, Action::kKillReader}),
    name_of);

}  // namespace
