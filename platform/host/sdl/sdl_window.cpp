// The SDL2 window: presentation, scaling, full screen, and host input turned into PC input.
#include "platform/host/sdl/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios/bios.h"
#include "platform/devices/vga/vga.h"
#include "platform/host/input/pc_keys.h"
#include "platform/host/sdl/quiet_stderr.h"

namespace zembrot {
namespace {

constexpr int kAspectWidth = 4, kAspectHeight = 3;
constexpr int kBaseWidth = 320, kBaseHeight = 240;  // one scale step of the 4:3 frame
constexpr int kMaxPrescale = 8;
constexpr double kDesktopShare = 0.85;
constexpr Uint64 kIdlePollMs = 2;  // how often a waiting window looks for events

// Ends the video system, and all of SDL when nothing else of it is in use in this process, so
// that the libraries it started (the desktop bus among them) are shut down too.
void stop_video() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(0) == 0) SDL_Quit();
}

// Why no display could be found, in words a user can act on.
std::string no_display_reason(const char* sdl_says) {
#ifdef _WIN32
  return sdl_says;  // Windows always has its desktop: SDL's own words
#endif
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
  return sdl_says;
}

bool start_video(std::string* error) {
  // Signals belong to the program runner, which lets the program leave normally.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's class, by which docks and task bars match it to the desktop entry (its
  // StartupWMClass on X11, its file name on Wayland); a class the user set stays.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", "zembrot", 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", "org.zembrot.zembrot", 0);
  bool started;
  {
    QuietStderr hush(true);
    started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (!started) {
    if (error) *error = no_display_reason(SDL_GetError());
    return false;
  }
  // Drivers that draw nowhere would make a window nobody can see or close: no display at all.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    if (error)
      *error =
          no_display_reason((std::string("SDL found only its '") + driver + "' driver").c_str());
    stop_video();
    return false;
  }
  return true;
}

// The PC key that a host key stands for; nothing for modifiers alone and keys a PC program of
// this kind never sees.
std::optional<PcKey> pc_key_of(SDL_Keycode s) {
  if (s >= SDLK_a && s <= SDLK_z) return pc_key_after(PcKey::kA, static_cast<int>(s - SDLK_a));
  if (s >= SDLK_0 && s <= SDLK_9) return pc_key_after(PcKey::k0, static_cast<int>(s - SDLK_0));
  if (s >= SDLK_F1 && s <= SDLK_F10) return pc_key_after(PcKey::kF1, static_cast<int>(s - SDLK_F1));
  switch (s) {
    case SDLK_SPACE:
      return PcKey::kSpace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return PcKey::kEnter;
    case SDLK_ESCAPE:
      return PcKey::kEscape;
    case SDLK_BACKSPACE:
      return PcKey::kBackspace;
    case SDLK_TAB:
      return PcKey::kTab;
    case SDLK_UP:
      return PcKey::kUp;
    case SDLK_DOWN:
      return PcKey::kDown;
    case SDLK_LEFT:
      return PcKey::kLeft;
    case SDLK_RIGHT:
      return PcKey::kRight;
    case SDLK_PAGEUP:
      return PcKey::kPgUp;
    case SDLK_PAGEDOWN:
      return PcKey::kPgDn;
    case SDLK_HOME:
      return PcKey::kHome;
    case SDLK_END:
      return PcKey::kEnd;
    case SDLK_INSERT:
      return PcKey::kInsert;
    case SDLK_DELETE:
      return PcKey::kDelete;
    default:
      return std::nullopt;
  }
}

// What the BIOS delivers for a host key, with Shift, Ctrl and Alt, and Caps Lock turning the
// letters only, as on the PC.
std::optional<uint16_t> pc_code_of(const SDL_Keysym& k) {
  std::optional<PcKey> key = pc_key_of(k.sym);
  if (!key) return std::nullopt;
  KeyModifiers mods;
  mods.shift = (k.mod & KMOD_SHIFT) != 0;
  mods.ctrl = (k.mod & KMOD_CTRL) != 0;
  mods.alt = (k.mod & KMOD_ALT) != 0;
  if (*key >= PcKey::kA && *key <= PcKey::kZ && (k.mod & KMOD_CAPS)) mods.shift = !mods.shift;
  return pc_key_code(*key, mods);
}

// The host's volume keys: - and + (also = , the unshifted +, and the keypad's), M to mute.
constexpr int kNoVolumeKey = 2;
int volume_step_of(const SDL_Keysym& k) {
  if (k.mod & (KMOD_CTRL | KMOD_ALT)) return kNoVolumeKey;
  switch (k.sym) {
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return -1;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
      return 1;
    case SDLK_m:
      return 0;
    default:
      return kNoVolumeKey;
  }
}

uint16_t button_bit(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return kMouseLeft;
    case SDL_BUTTON_RIGHT:
      return kMouseRight;
    case SDL_BUTTON_MIDDLE:
      return kMouseMiddle;
    default:
      return 0;
  }
}

}  // namespace

struct SdlWindow::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* screen = nullptr;  // 320 x 200, as the VGA shows it
  SDL_Texture* sharp = nullptr;   // the screen enlarged by whole pixels
  int sharp_x = 0, sharp_y = 0;
  int windowed_scale = 1;  // the scale it was opened at, for a window opened in full screen
  uint16_t buttons = 0;
  bool dirty = true;
  bool shown_once = false;
  std::array<uint8_t, kScreenBytes> last_pixels{};
  std::array<uint8_t, kDacBytes> last_dac{};
  std::array<uint8_t, kScreenBytes * 4> rgba{};  // red, green, blue, alpha bytes

  ~Impl() {
    if (sharp) SDL_DestroyTexture(sharp);
    if (screen) SDL_DestroyTexture(screen);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    stop_video();
  }

  // The letterboxed 4:3 frame in the renderer's output pixels.
  SDL_Rect frame() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    SDL_Rect r{0, 0, w, h};
    if (w * kAspectHeight > h * kAspectWidth) {
      r.w = h * kAspectWidth / kAspectHeight;
    } else {
      r.h = w * kAspectHeight / kAspectWidth;
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
  }

  // A window position (in window coordinates) as a screen pixel.
  void to_screen(int wx, int wy, int* sx, int* sy) const {
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    SDL_Rect f = frame();
    double ox = static_cast<double>(wx) * ow / ww - f.x;
    double oy = static_cast<double>(wy) * oh / wh - f.y;
    *sx = std::clamp(static_cast<int>(ox * kScreenWidth / std::max(f.w, 1)), 0, kScreenWidth - 1);
    *sy = std::clamp(static_cast<int>(oy * kScreenHeight / std::max(f.h, 1)), 0, kScreenHeight - 1);
  }

  void draw() {
    SDL_UpdateTexture(screen, nullptr, rgba.data(), kScreenWidth * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_RenderClear(renderer);
    SDL_Rect f = frame();
    // Whole-pixel enlargement to at least the frame's size, then a smooth fit: every VGA pixel
    // keeps sharp edges and all of them come out the same size.
    int kx = std::clamp((f.w + kScreenWidth - 1) / kScreenWidth, 1, kMaxPrescale);
    int ky = std::clamp((f.h + kScreenHeight - 1) / kScreenHeight, 1, kMaxPrescale);
    if (SDL_RenderTargetSupported(renderer) && (kx != sharp_x || ky != sharp_y || !sharp)) {
      if (sharp) SDL_DestroyTexture(sharp);
      sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                kScreenWidth * kx, kScreenHeight * ky);
      if (sharp) SDL_SetTextureScaleMode(sharp, SDL_ScaleModeLinear);
      sharp_x = kx;
      sharp_y = ky;
    }
    if (sharp && SDL_SetRenderTarget(renderer, sharp) == 0) {
      SDL_RenderCopy(renderer, screen, nullptr, nullptr);
      SDL_SetRenderTarget(renderer, nullptr);
      SDL_RenderCopy(renderer, sharp, nullptr, &f);
    } else {
      SDL_RenderCopy(renderer, screen, nullptr, &f);
    }
    SDL_RenderPresent(renderer);
    dirty = false;
  }

  void toggle_fullscreen(WindowEvents& events) {
    bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    dirty = true;
    events.window_changed();
  }

  void handle(const SDL_Event& e, WindowEvents& events) {
    switch (e.type) {
      case SDL_QUIT:
        events.close_requested();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) events.close_requested();
        if (e.window.event == SDL_WINDOWEVENT_RESIZED) events.window_changed();
        dirty = true;  // resized, exposed, moved between screens: draw again
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& k = e.key.keysym;
        // The host's own keys never reach the PC.
        if (k.sym == SDLK_F11 ||
            ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT))) {
          if (!e.key.repeat) toggle_fullscreen(events);
          break;
        }
        if (k.sym == SDLK_F12) {
          if (!e.key.repeat) events.screenshot_requested();
          break;
        }
        if (int step = volume_step_of(k); step != kNoVolumeKey && events.volume_key(step)) break;
        // A held key repeats into the buffer, as the keyboard's typematic does.
        if (std::optional<uint16_t> key = pc_code_of(k)) events.key(*key);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // The finger's place is a share of the window's size.
        int ww = 1, wh = 1, x, y;
        SDL_GetWindowSize(window, &ww, &wh);
        to_screen(static_cast<int>(e.tfinger.x * static_cast<float>(ww)),
                  static_cast<int>(e.tfinger.y * static_cast<float>(wh)), &x, &y);
        int phase = e.type == SDL_FINGERDOWN ? 0 : e.type == SDL_FINGERMOTION ? 1 : 2;
        Uint32 now = SDL_GetTicks();
        events.touch(phase, e.tfinger.fingerId, x, y,
                     now >= e.tfinger.timestamp ? now - e.tfinger.timestamp : 0);
        break;
      }
      case SDL_MOUSEMOTION: {
        // A touch screen's fingers come as touches (above), not as the mouse SDL makes of them.
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        int x, y;
        to_screen(e.motion.x, e.motion.y, &x, &y);
        events.pointer(x, y);
        break;
      }
      case SDL_MOUSEWHEEL: {
        int steps = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        if (steps != 0) events.wheel(steps);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        int x, y;
        to_screen(e.button.x, e.button.y, &x, &y);
        events.pointer(x, y);
        uint16_t bit = button_bit(e.button.button);
        buttons = static_cast<uint16_t>(e.type == SDL_MOUSEBUTTONDOWN ? (buttons | bit)
                                                                      : (buttons & ~bit));
        events.buttons(buttons);
        break;
      }
      default:
        break;
    }
  }
};

SdlWindow::SdlWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SdlWindow::~SdlWindow() = default;

bool SdlWindow::display_available(std::string* error) {
  if (!start_video(error)) return false;
  stop_video();
  return true;
}

std::unique_ptr<SdlWindow> SdlWindow::open(int scale, bool fullscreen, std::string* error) {
  if (!start_video(error)) return nullptr;
  auto impl = std::make_unique<Impl>();
  if (scale <= 0) {
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    scale = std::max(1, std::min(static_cast<int>(usable.w * kDesktopShare) / kBaseWidth,
                                 static_cast<int>(usable.h * kDesktopShare) / kBaseHeight));
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  impl->window = SDL_CreateWindow("zembrot", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  kBaseWidth * scale, kBaseHeight * scale, flags);
  if (!impl->window) {
    *error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(impl->window, kBaseWidth, kBaseHeight);
  impl->windowed_scale = scale;
  impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
  if (!impl->renderer) {
    *error = SDL_GetError();
    return nullptr;
  }
  impl->screen = SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_RGBA32,
                                   SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
  if (!impl->screen) {
    *error = SDL_GetError();
    return nullptr;
  }
  SDL_SetTextureScaleMode(impl->screen, SDL_ScaleModeNearest);
  // The programs draw their own pointer; the host's is hidden over the window.
  SDL_ShowCursor(SDL_DISABLE);
  return std::unique_ptr<SdlWindow>(new SdlWindow(std::move(impl)));
}

int SdlWindow::pump(WindowEvents& events, int wait_ms) {
  // The wait is short sleeps between polls, not SDL's own wait: SDL_WaitEventTimeout wakes
  // itself with an event that a second display connection sends to the window, and when the
  // key that makes the program close the window arrives during such a wait, that event can
  // reach the X server after the window is gone; the server's error then ends the process.
  int handled = 0;
  const Uint64 until = SDL_GetTicks64() + static_cast<Uint64>(std::max(wait_ms, 0));
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      impl_->handle(e, events);
      ++handled;
    }
    const Uint64 now = SDL_GetTicks64();
    if (handled > 0 || now >= until) return handled;
    SDL_Delay(static_cast<Uint32>(std::min<Uint64>(kIdlePollMs, until - now)));
  }
}

void SdlWindow::set_title(const std::string& title) {
  SDL_SetWindowTitle(impl_->window, title.c_str());
}

int SdlWindow::scale() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  if (fullscreen()) return impl_->windowed_scale;
  return std::clamp(
      std::min((w + kBaseWidth / 2) / kBaseWidth, (h + kBaseHeight / 2) / kBaseHeight), 1, 16);
}

bool SdlWindow::pointer_over(int* x, int* y) const {
  if (SDL_GetMouseFocus() != impl_->window) return false;
  int wx = 0, wy = 0;
  SDL_GetMouseState(&wx, &wy);
  impl_->to_screen(wx, wy, x, y);
  return true;
}

bool SdlWindow::fullscreen() const {
  return (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void SdlWindow::show(const uint8_t* pixels, const uint8_t* dac) {
  Impl& w = *impl_;
  bool same = w.shown_once && std::memcmp(pixels, w.last_pixels.data(), kScreenBytes) == 0 &&
              std::memcmp(dac, w.last_dac.data(), kDacBytes) == 0;
  if (same && !w.dirty) return;
  if (!same) {
    std::memcpy(w.last_pixels.data(), pixels, kScreenBytes);
    std::memcpy(w.last_dac.data(), dac, kDacBytes);
    Vga::to_rgba(pixels, dac, w.rgba.data());
    w.shown_once = true;
  }
  w.draw();
}

}  // namespace zembrot
