// The web host: the VGA and BIOS services on the machine, the page's canvas and input, input
// scripts, Web Audio, and the moving of emulated time at the programs' waits.
#include "platform/host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/bios/bios.h"
#include "platform/bios/keyboard_buffer.h"
#include "platform/devices/vga/vga.h"
#include "platform/host/audio/sound_card.h"
#include "platform/host/input/input_script.h"
#include "platform/host/input/input_session.h"
#include "platform/host/input/pc_keys.h"
#include "platform/host/web/web_page.h"
#include "platform/machine/audio_sink.h"
#include "platform/runner/realtime.h"

namespace zembrot {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFramePeriod = kVgaFramePeriod;
constexpr auto kRetraceLength = kVgaRetraceLength;
// A poll that finds nothing new waits (InputSession::should_wait): until the sound needs more,
// an input event comes, or (while the picture has been changing) the next display frame is
// due; a still page so wakes only for its sound. A program that keeps finding something new
// still gives way to the browser this often, so the page stays responsive.
constexpr auto kLongestWithoutYield = std::chrono::milliseconds(8);
constexpr auto kPictureSettles = std::chrono::milliseconds(250);
constexpr int kLongestIdleWaitMs = 50;
// The page is asked whether the display wants a new picture at most this often.
constexpr auto kPresentCheckPeriod = std::chrono::milliseconds(4);
// Emulated time runs ahead while Web Audio holds less than this (the pacing rule of
// platform/runner/realtime.h).
constexpr double kAudioTargetSeconds = 0.040;
constexpr int kKeyNameBytes = 16;

class WebAudioSink final : public AudioSink {
 public:
  void write(const int16_t* stereo, size_t frames, double frame_rate_hz) override {
    zembrot_page_audio_write(stereo, static_cast<int>(frames), frame_rate_hz);
  }
  double seconds_queued() const override { return zembrot_page_audio_queued(); }
  bool paces_time() const override { return true; }
};

class WebHost final : public BiosHost, public RetraceClock {
 public:
  WebHost(Machine& m, std::optional<InputScript> script, bool page_keys)
      : m_(m),
        session_(m, page_keys, true, std::move(script),
                 [this](const ScriptCommand& c) { shot(c); }),
        pc_(m, this, this),
        epoch_(Clock::now()) {}

  void install() { pc_.install(); }

  void uninstall() {
    present(true);
    pc_.uninstall();
  }

  // ---- BiosHost ----
  void mode_set(uint8_t) override { present(true); }

  void input_query(InputQuery query) override {
    session_.begin_query(query);
    bool changed = session_.end_query(query, take_page_events()).changed;
    if (session_.should_wait(query, changed)) {
      present_if_due(true);
      give_way(idle_wait_ms(), true);
    } else {
      // Something new, or not yet twice nothing: the picture when due, and the browser its
      // turn when it has waited long enough.
      present_if_due(false);
      if (Clock::now() - last_yield_ >= kLongestWithoutYield) give_way(0, false);
    }
  }

  bool display_available() override { return true; }

  // ---- RetraceClock ----
  bool in_vertical_retrace() override {
    auto now = Clock::now();
    auto into = (now - epoch_) % kFramePeriod;
    bool in = into < kRetraceLength;
    if (in == last_retrace_) {
      // The program waits for the bit to change: the page gets the time until it does.
      auto until = now - into + (in ? kRetraceLength : kFramePeriod);
      give_way(static_cast<int>(
                   std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count()),
               false);
      in = !in;
    }
    last_retrace_ = in;
    if (in) present_if_due(true);
    return in;
  }

 private:
  // The page's input since the last query, into the keyboard buffer and the mouse driver.
  bool take_page_events() {
    bool any = false;
    int32_t v[kPageEventValues] = {};
    char name[kKeyNameBytes];
    for (;;) {
      int kind = zembrot_page_take_event(v, name, sizeof name);
      if (kind == kPageNoEvent) return any;
      int32_t a = v[0], b = v[1];
      any = true;
      if (kind == kPageKey) {
        KeyModifiers mods;
        mods.shift = (a & kPageShift) != 0;
        mods.ctrl = (a & kPageCtrl) != 0;
        mods.alt = (a & kPageAlt) != 0;
        // Caps Lock turns letters only, as on the PC.
        bool letter = name[0] >= 'a' && name[0] <= 'z' && name[1] == '\0';
        if (letter && (a & kPageCapsLock)) mods.shift = !mods.shift;
        if (std::optional<uint16_t> pc = pc_key_named(name, mods)) session_.key(*pc);
      } else if (kind == kPagePointer) {
        session_.pointer(a, b);
      } else if (kind == kPageButtons) {
        session_.buttons(static_cast<uint16_t>(a & (kMouseLeft | kMouseRight | kMouseMiddle)));
      } else if (kind == kPageWheel) {
        session_.wheel(a);
      } else if (kind == kPageTouch && a >= 0 && a <= 3) {
        session_.touch(static_cast<InputSession::TouchPhase>(a), b, v[2], v[3],
                       Clock::now() - std::chrono::milliseconds(std::max(v[4], 0)));
      }
    }
  }

  // How long an idle program may wait: until the sound queue runs low, and while the picture
  // has been changing, no longer than to the next display frame.
  int idle_wait_ms() const {
    auto now = Clock::now();
    int wait = kLongestIdleWaitMs;
    if (m_.time_pacer()) {
      double spare = m_.time_pacer()() - kAudioTargetSeconds / 2;
      wait = std::min(wait, static_cast<int>(spare * 1000));
    }
    if (now - last_change_ < kPictureSettles) {
      auto frame = std::chrono::ceil<std::chrono::milliseconds>(kFramePeriod);
      wait = std::min(wait, static_cast<int>(frame.count()));
    }
    return std::max(wait, 1);
  }

  // Sets the interrupt flag for the time of a wait, as the program's own wait would: with the
  // machine free, emulated time catches up, the page runs for `ms` milliseconds (its events,
  // its display refresh, its sound; with `for_input`, an input event ends the wait), and time
  // catches up again.
  void give_way(int ms, bool for_input) {
    m_.sti();
    bool free = !m_.lock().held_by_this_thread();
    if (free) run_time();
    if (for_input)
      zembrot_page_wait(std::max(ms, 0));
    else
      emscripten_sleep(static_cast<unsigned>(std::max(ms, 0)));
    if (free) run_time();
    m_.cli();
    last_yield_ = Clock::now();
  }

  // Shows the picture when it has changed and the display can take a new one; the page is
  // asked at most every few milliseconds unless `now`.
  void present_if_due(bool now) {
    auto t = Clock::now();
    if (!now && t - last_present_check_ < kPresentCheckPeriod) return;
    last_present_check_ = t;
    if (zembrot_page_frame_wanted()) present(false);
  }

  // Emulated time up to where the sound queue (or without sound, the host clock) wants it. The
  // host clock starts at the first wait, once every host device is in place.
  void run_time() {
    if (!pacing_) pacing_.emplace(m_, m_.time_pacer(), kAudioTargetSeconds);
    while (pacing_->step()) {
    }
  }

  // The picture the display shows, as colour indices; false in text mode.
  bool compose() {
    VgaRegisters& regs = vga_registers(m_);
    if (regs.mode != kVideoMode13h) return false;
    Vga::compose(regs, m_.memory() + kVgaWindowLinear, pixels_.data());
    return true;
  }

  // The composed picture in RGBA through the colour table, as every screenshot of ours shows
  // it. Text mode shows black.
  void to_rgba(bool graphics) {
    if (graphics) {
      Vga::to_rgba(pixels_.data(), vga_registers(m_).dac, rgba_.data());
      return;
    }
    for (uint32_t i = 0; i < kScreenBytes; ++i) {
      uint8_t* out = rgba_.data() + 4 * i;
      out[0] = out[1] = out[2] = 0;
      out[3] = 0xFF;
    }
  }

  // Hands the picture to the canvas when it differs from the one shown (or `always`).
  void present(bool always) {
    const VgaRegisters& regs = vga_registers(m_);
    last_present_ = Clock::now();
    bool graphics = compose();
    bool same =
        shown_once_ && graphics == shown_graphics_ &&
        (!graphics || (std::memcmp(pixels_.data(), shown_pixels_.data(), kScreenBytes) == 0 &&
                       std::memcmp(regs.dac, shown_dac_.data(), kDacBytes) == 0));
    if (same && !always) return;
    last_change_ = last_present_;
    shown_once_ = true;
    shown_graphics_ = graphics;
    std::memcpy(shown_pixels_.data(), pixels_.data(), kScreenBytes);
    std::memcpy(shown_dac_.data(), regs.dac, kDacBytes);
    to_rgba(graphics);
    zembrot_page_present(rgba_.data(), graphics ? 0 : 1);
  }

  void shot(const ScriptCommand& c) {
    to_rgba(compose());
    zembrot_page_shot(c.path.c_str(), rgba_.data());
  }

  Machine& m_;
  InputSession session_;
  PcServices pc_;
  Clock::time_point epoch_;
  Clock::time_point last_present_{};
  Clock::time_point last_present_check_{};
  Clock::time_point last_change_{};
  Clock::time_point last_yield_{};
  bool last_retrace_ = false;
  std::optional<TimePacing> pacing_;
  bool shown_once_ = false, shown_graphics_ = false;
  std::array<uint8_t, kScreenBytes> pixels_{};
  std::array<uint8_t, kScreenBytes> shown_pixels_{};
  std::array<uint8_t, kDacBytes> shown_dac_{};
  std::array<uint8_t, kScreenBytes * 4> rgba_{};
};

}  // namespace

bool install_web_video_input(Machine& m, std::string* error) {
  std::optional<InputScript> script;
  if (const char* path = std::getenv("ZEMBROT_INPUT"); path && *path) {
    std::string script_error;
    script = load_input_script(path, &script_error);
    if (!script) {
      *error = "ZEMBROT_INPUT: " + script_error;
      return false;
    }
  }
  if (m.booted_here() || vga_registers(m).magic != VgaRegisters::kMagic ||
      input_state(m).magic != InputState::kMagic)
    init_bios_state(m);
  bool page_keys = true;
  if (const char* keys = std::getenv("ZEMBROT_KEYS"); keys && *keys) {
    if (std::strcmp(keys, "original") == 0) {
      page_keys = false;
    } else if (std::strcmp(keys, "pages") != 0) {
      *error = std::string("ZEMBROT_KEYS: '") + keys + "' is neither pages nor original";
      return false;
    }
  }
  auto host = std::make_shared<WebHost>(m, std::move(script), page_keys);
  host->install();
  m.add_shutdown_hook([&m, host] {
    std::lock_guard g(m.lock());
    host->uninstall();
  });
  return true;
}

bool install_web_sound_card(Machine& m, std::string*) {
  install_sound_card_with(m, std::make_unique<WebAudioSink>());
  return true;
}

void web_run_finished(int exit_code) {
  std::fflush(stdout);
  zembrot_page_finished(exit_code);
}

}  // namespace zembrot
