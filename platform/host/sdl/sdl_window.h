// The SDL2 window that shows the VGA's picture: 4:3 with square-looking pixels, sharp at any
// size (whole-pixel enlargement, then a smooth fit into the letterboxed frame), resizable, full
// screen on Alt+Enter and F11, a screenshot on F12. It turns host keys and the host pointer into
// the PC's keys and screen pixels. No SDL type shows through this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zembrot {

// What the window hands on to the machine.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void key(uint16_t pc_key) = 0;             // scan code and character
  virtual void pointer(int x, int y) = 0;            // a screen pixel, 0..319 x 0..199
  virtual void buttons(uint16_t mouse_buttons) = 0;  // bit 0 left, 1 right, 2 middle
  virtual void wheel(int steps) = 0;                 // > 0 away from the user, < 0 towards
  // A finger on a touch screen went down (0), moved (1), came up (2) or was cancelled (3) at a
  // screen pixel, `ms_ago` milliseconds ago.
  virtual void touch(int phase, int64_t finger, int x, int y, uint32_t ms_ago) = 0;
  // The volume keys: -1 quieter, +1 louder, 0 mute on or off. False: not the host's now (the
  // key then goes to the program like any other).
  virtual bool volume_key(int step) = 0;
  // The user resized the window or toggled full screen.
  virtual void window_changed() = 0;
  virtual void close_requested() = 0;
  virtual void screenshot_requested() = 0;
};

class SdlWindow {
 public:
  // `scale` 0: the largest whole scale of 320 x 240 that fits the desktop comfortably.
  static std::unique_ptr<SdlWindow> open(int scale, bool fullscreen, std::string* error);
  // Whether a window could be opened at all (a video system that shows something starts),
  // opening none; false with the reason in *error.
  static bool display_available(std::string* error);
  ~SdlWindow();

  // Hands on the events that have come; when `wait_ms` > 0 and none has, waits up to that long
  // for one. Returns how many were handled.
  int pump(WindowEvents& events, int wait_ms);
  // Shows 320 x 200 colour indices through the colour table (768 components, 0..63); draws
  // only when the picture or the window changed.
  void show(const uint8_t* pixels, const uint8_t* dac);
  void set_title(const std::string& title);
  // The window's size as a whole scale of 320 x 240 (its size out of full screen), and whether
  // it is in full screen: what the settings file keeps.
  int scale() const;
  bool fullscreen() const;
  // Where the host pointer is, as a screen pixel, when it is over the window.
  bool pointer_over(int* x, int* y) const;

 private:
  struct Impl;
  explicit SdlWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zembrot
