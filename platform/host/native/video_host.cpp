// The video and input host: settings, the VGA and BIOS on the machine, the window or headless
// presentation, retraces, input queries with scripts, Ctrl+C and the stopped-run exit code.
#include "platform/host/native/video_host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "platform/bios/bios.h"
#include "platform/devices/vga/vga.h"
#include "platform/host/audio/host_volume.h"
#include "platform/host/input/input_script.h"
#include "platform/host/input/input_session.h"
#include "platform/host/native/settings_file.h"
#include "platform/host/sdl/sdl_window.h"
#include "platform/image/png_io.h"
#include "platform/machine/host_files.h"
#include "platform/machine/printable.h"

namespace zembrot {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFramePeriod = kVgaFramePeriod;
constexpr auto kRetraceLength = kVgaRetraceLength;
// A poll that finds nothing new waits for the next host event (InputSession::should_wait), at
// most until the next frame is due (a host event ends the wait at once, so input is not delayed
// by it).
constexpr int kMinIdleWaitMs = 1;
constexpr int kMaxScale = 16;
constexpr int kMaxScreenshots = 9999;
// The host's volume follows the mouse driver's state in the device area.
static_assert(kInputStateOffset + sizeof(InputState) <= kHostVolumeOffset);

class VideoHost final : public BiosHost, public RetraceClock, public WindowEvents {
 public:
  VideoHost(Machine& m, VideoSettings settings, std::optional<InputScript> script)
      : m_(m),
        settings_(std::move(settings)),
        session_(m, settings_.page_keys, !settings_.headless, std::move(script),
                 [this](const ScriptCommand& c) { shot(c); }),
        pc_(m, this, settings_.headless ? nullptr : this),
        epoch_(Clock::now()) {}

  void install() { pc_.install(); }

  void uninstall() {
    save_settings();
    window_.reset();
    pc_.uninstall();
  }

  // ---- BiosHost ----
  void mode_set(uint8_t mode) override {
    if (settings_.headless) return;
    if (mode != kVideoMode13h) {
      remember_window();
      window_.reset();
      return;
    }
    // A window the user closed stays closed while the program leaves.
    if (window_ || window_failed_ || quitting()) return;
    std::string error;
    window_ = SdlWindow::open(settings_.scale, settings_.fullscreen, &error);
    if (window_ && !window_opened_) {
      window_opened_ = true;
      opened_scale_ = window_->scale();
      opened_fullscreen_ = window_->fullscreen();
    }
    if (!window_) {
      window_failed_ = true;
      // Never a run that nobody can see: the programs leave as if the window had been closed.
      std::fprintf(stderr, "%s: cannot open the window (%s); leaving\n", m_.program_name().c_str(),
                   error.c_str());
      m_.request_quit();
      return;
    }
    show();
  }

  void input_query(InputQuery query) override {
    session_.begin_query(query);
    // The program's first look at the mouse in a window finds the pointer where the host's is,
    // when that is over the window, rather than where the program last put it.
    if (query == InputQuery::kMousePoll && window_ && !pointer_synced_) {
      pointer_synced_ = true;
      int x = 0, y = 0;
      pump(0);
      if (window_ && window_->pointer_over(&x, &y)) mouse_move_to(input_state(m_), x, y);
    }
    bool events_changed = pump(0) > 0;
    InputSession::Outcome out = session_.end_query(query, events_changed);
    if (out.idle && settings_.headless && ++queries_after_end_ > kQueriesAfterScriptEnd) stop_run();
    if (!window_) return;
    if (Clock::now() - last_show_ >= kFramePeriod) show();
    // Nothing new: rather than spin, wait a little for the host (with the machine free for the
    // timer meanwhile).
    if (session_.should_wait(query, out.changed || quitting())) {
      auto due = std::chrono::duration_cast<std::chrono::milliseconds>(last_show_ + kFramePeriod -
                                                                       Clock::now());
      int wait_ms = std::max(kMinIdleWaitMs, static_cast<int>(due.count()));
      m_.sti();
      pump(wait_ms);
      m_.cli();
    }
  }

  bool display_available() override {
    if (settings_.headless) return true;
    if (!display_checked_) {
      std::string error;
      display_ok_ = SdlWindow::display_available(&error);
      display_checked_ = true;
      // The program answers as on a PC without a VGA; this line says why, once.
      if (!display_ok_)
        std::fprintf(stderr,
                     "%s: no display for the window (%s); ZEMBROT_VIDEO=headless runs without "
                     "one\n",
                     m_.program_name().c_str(), error.c_str());
    }
    return display_ok_;
  }

  // ---- RetraceClock (window mode) ----
  bool in_vertical_retrace() override {
    if (quitting()) {
      // Leaving: the rest of the program's own sequence (fades, the exit scroll) need not be
      // watched, so every read of the status register moves the retrace on, as headless.
      last_retrace_ = !last_retrace_;
      return last_retrace_;
    }
    auto now = Clock::now();
    auto into = (now - epoch_) % kFramePeriod;
    bool in = into < kRetraceLength;
    if (in == last_retrace_) {
      // The program is waiting for the bit to change: sleep until it does, with the machine
      // free meanwhile.
      auto until = now - into + (in ? kRetraceLength : kFramePeriod);
      m_.sti();
      std::this_thread::sleep_until(until);
      m_.cli();
      in = !in;
    }
    last_retrace_ = in;
    if (in && window_) {
      pump(0);
      if (window_) show();
    }
    return in;
  }

  // ---- WindowEvents ----
  void key(uint16_t pc_key) override { session_.key(pc_key); }
  void wheel(int steps) override { session_.wheel(steps); }
  void pointer(int x, int y) override { session_.pointer(x, y); }
  void buttons(uint16_t b) override { session_.buttons(b); }
  void touch(int phase, int64_t finger, int x, int y, uint32_t ms_ago) override {
    session_.touch(static_cast<InputSession::TouchPhase>(phase), static_cast<int>(finger), x, y,
                   Clock::now() - std::chrono::milliseconds(ms_ago));
  }
  bool volume_key(int step) override {
    if (!settings_.page_keys) return false;
    HostVolume& volume = host_volume(m_);
    step_host_volume(volume, step);
    char title[64];
    if (volume.muted)
      std::snprintf(title, sizeof title, "zembrot - muted");
    else
      std::snprintf(title, sizeof title, "zembrot - volume %u %%", volume.percent);
    if (window_) window_->set_title(title);
    title_until_ = Clock::now() + kTitleShownFor;
    settings_changed_ = true;
    return true;
  }
  void window_changed() override { settings_changed_ = true; }
  void close_requested() override {
    // The window goes at once (after this round of events); both programs leave through their
    // own exits, which no longer wait for the display.
    close_pending_ = true;
    m_.request_quit();
  }
  void screenshot_requested() override {
    for (int n = 1; n <= kMaxScreenshots; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "zembrot-%04d.png", n);
      if (host::kind_of(name) != host::FileKind::kMissing) continue;
      std::string error;
      if (write_screen_png(m_, name, &error))
        std::fprintf(stderr, "screenshot: %s\n", name);
      else
        std::fprintf(stderr, "screenshot: %s\n", error.c_str());
      return;
    }
    std::fprintf(stderr, "screenshot: zembrot-0001.png to zembrot-%04d.png all exist\n",
                 kMaxScreenshots);
  }

  bool quitting() { return quit_requested(input_state(m_)); }

  // The volume the settings asked for, for the whole machine: set by the process that lays out
  // the shared state.
  void set_first_volume() { init_host_volume(m_, settings_.volume); }

  // Keeps what the user changed in the window for the next run, and only that: a value that
  // came from the environment or the file and stayed as it was is not written.
  void save_settings() {
    if (!settings_changed_) return;
    remember_window();
    SavedSettings changed;
    if (window_opened_ && kept_scale_ != opened_scale_) changed.scale = kept_scale_;
    if (window_opened_ && kept_fullscreen_ != opened_fullscreen_)
      changed.fullscreen = kept_fullscreen_;
    if (auto volume = static_cast<int>(host_volume(m_).percent); volume != settings_.volume)
      changed.volume = volume;
    if (!changed.scale && !changed.fullscreen && !changed.volume) return;
    std::string path = settings_file_path(), error;
    if (!path.empty() && !update_settings_file(path, changed, &error))
      std::fprintf(stderr, "%s: %s\n", m_.program_name().c_str(), error.c_str());
  }

 private:
  void remember_window() {
    if (!window_) return;
    kept_scale_ = window_->scale();
    kept_fullscreen_ = window_->fullscreen();
  }

  // Hands the window's events on; a close that came among them takes the window away.
  int pump(int wait_ms) {
    if (!window_) return 0;
    int handled = window_->pump(*this, wait_ms);
    if (title_until_ != Clock::time_point{} && Clock::now() >= title_until_) {
      window_->set_title("zembrot");
      title_until_ = {};
    }
    if (close_pending_) {
      remember_window();
      window_.reset();
    }
    return handled;
  }

  void show() {
    VgaRegisters& regs = vga_registers(m_);
    Vga::compose(regs, m_.memory() + kVgaWindowLinear, frame_.data());
    window_->show(frame_.data(), regs.dac);
    last_show_ = Clock::now();
  }

  void shot(const ScriptCommand& c) {
    std::string error;
    if (!write_screen_png(m_, c.path, &error))
      std::fprintf(stderr, "%s: %s line %d: shot: %s\n", m_.program_name().c_str(),
                   printable_path(session_.script()->script().name).c_str(), c.line, error.c_str());
  }

  [[noreturn]] void stop_run() {
    std::fprintf(stderr,
                 "%s: %s and the program was still running %llu input queries later; stopped "
                 "(exit %d)\n",
                 m_.program_name().c_str(),
                 session_.script()
                     ? ("the input script " + printable_path(session_.script()->script().name) +
                        " has ended")
                           .c_str()
                     : "no input script was given to this headless run",
                 static_cast<unsigned long long>(kQueriesAfterScriptEnd), kStoppedRunExitCode);
    std::atomic_ref<uint32_t>(input_state(m_).stop_code).store(kStoppedRunExitCode);
    throw ProgramExit{kStoppedRunExitCode};
  }

  Machine& m_;
  VideoSettings settings_;
  InputSession session_;
  PcServices pc_;
  std::unique_ptr<SdlWindow> window_;
  bool window_failed_ = false;
  bool close_pending_ = false;
  bool settings_changed_ = false;
  bool pointer_synced_ = false;
  int kept_scale_ = 1;
  bool kept_fullscreen_ = false;
  // The window as it first opened, to tell what the user changed.
  bool window_opened_ = false;
  int opened_scale_ = 1;
  bool opened_fullscreen_ = false;
  Clock::time_point title_until_{};
  static constexpr auto kTitleShownFor = std::chrono::seconds(2);
  bool display_checked_ = false, display_ok_ = false;
  Clock::time_point epoch_;
  Clock::time_point last_show_{};
  bool last_retrace_ = false;
  uint64_t queries_after_end_ = 0;
  std::array<uint8_t, kScreenBytes> frame_{};
};

bool parse_int(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

std::optional<VideoSettings> parse_video_settings(const EnvLookup& env, std::string* error,
                                                  VideoSettings base) {
  VideoSettings s = std::move(base);
  if (const char* v = env("ZEMBROT_VIDEO")) {
    if (std::strcmp(v, "headless") == 0) {
      s.headless = true;
    } else if (std::strcmp(v, "window") != 0) {
      *error = "ZEMBROT_VIDEO: '" + printable(v) + "' is neither window nor headless";
      return std::nullopt;
    }
  }
  if (const char* v = env("ZEMBROT_INPUT")) {
    if (!*v) {
      *error = "ZEMBROT_INPUT: empty; give the path of an input script";
      return std::nullopt;
    }
    s.input_path = v;
  }
  if (const char* v = env("ZEMBROT_SCALE")) {
    if (!parse_int(v, 1, kMaxScale, &s.scale)) {
      *error = "ZEMBROT_SCALE: '" + printable(v) + "' is not a whole scale from 1 to " +
               std::to_string(kMaxScale);
      return std::nullopt;
    }
  }
  if (const char* v = env("ZEMBROT_VOLUME")) {
    if (!parse_int(v, 0, 100, &s.volume)) {
      *error = "ZEMBROT_VOLUME: '" + printable(v) + "' is not a whole volume from 0 to 100";
      return std::nullopt;
    }
  }
  if (const char* v = env("ZEMBROT_KEYS")) {
    if (std::strcmp(v, "original") == 0) {
      s.page_keys = false;
    } else if (std::strcmp(v, "pages") != 0) {
      *error = "ZEMBROT_KEYS: '" + printable(v) + "' is neither pages nor original";
      return std::nullopt;
    }
  }
  if (const char* v = env("ZEMBROT_FULLSCREEN")) {
    if (std::strcmp(v, "1") == 0) {
      s.fullscreen = true;
    } else if (std::strcmp(v, "0") != 0) {
      *error = "ZEMBROT_FULLSCREEN: '" + printable(v) + "' is neither 1 nor 0";
      return std::nullopt;
    }
  }
  return s;
}

bool write_screen_png(Machine& m, const std::string& path, std::string* error) {
  VgaRegisters& regs = vga_registers(m);
  std::array<uint8_t, kScreenBytes> pixels{};
  std::array<uint8_t, kDacBytes> dac{};
  if (regs.mode == kVideoMode13h) {
    Vga::compose(regs, m.memory() + kVgaWindowLinear, pixels.data());
    std::memcpy(dac.data(), regs.dac, kDacBytes);
  }
  std::string png_error;
  if (!png::write_indexed_vga(path, pixels.data(), kScreenWidth, kScreenHeight, dac.data(),
                              &png_error)) {
    *error = png_error.empty() ? printable_path(path) + ": cannot write" : png_error;
    return false;
  }
  return true;
}

bool install_video_input(Machine& m, std::string* error) {
  // The kept settings first, the environment over them. A broken file is said once, by the
  // process that boots the machine, and then passed over.
  VideoSettings base;
  std::string file_error;
  if (auto saved = read_settings_file(settings_file_path(), &file_error)) {
    if (saved->scale) base.scale = *saved->scale;
    if (saved->fullscreen) base.fullscreen = *saved->fullscreen;
    if (saved->volume) base.volume = *saved->volume;
  } else if (m.booted_here()) {
    std::fprintf(stderr, "%s: %s; going on with the defaults\n", m.program_name().c_str(),
                 file_error.c_str());
  }
  std::deque<std::string> values;  // the values read, for as long as the settings are parsed
  auto settings = parse_video_settings(
      [&values](const char* name) -> const char* {
        auto value = host::environment(name);
        if (!value) return nullptr;
        return values.emplace_back(std::move(*value)).c_str();
      },
      error, base);
  if (!settings) return false;
  std::optional<InputScript> script;
  if (!settings->input_path.empty()) {
    std::string script_error;
    script = load_input_script(settings->input_path, &script_error);
    if (!script) {
      *error = "ZEMBROT_INPUT: " + script_error;
      return false;
    }
  }
  // The first process on the machine lays out the shared state; its children find it there.
  bool lays_out = m.booted_here() || vga_registers(m).magic != VgaRegisters::kMagic ||
                  input_state(m).magic != InputState::kMagic;
  if (lays_out) init_bios_state(m);
  auto host = std::make_shared<VideoHost>(m, std::move(*settings), std::move(script));
  host->install();
  if (lays_out) host->set_first_volume();

  // A signal or a closed window makes the keyboard of every program on the machine say Escape.
  m.add_quit_listener([&m] { request_quit(input_state(m)); });

  m.add_shutdown_hook([&m, host] {
    std::lock_guard g(m.lock());
    host->uninstall();
    // A run that a child's host stopped ends with that code here too, after this process's
    // own cleanup.
    if (uint32_t code = std::atomic_ref<uint32_t>(input_state(m).stop_code).load())
      m.override_exit_code(static_cast<int>(code));
  });
  return true;
}

}  // namespace zembrot
