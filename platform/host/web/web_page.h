// The calls between the web host and the page's script (web_host_library.js, linked into the
// program): everything the wasm side asks of the browser. The page never calls into the
// program while it waits, so that a paused program's stack stays as it was.
#pragma once

#include <cstdint>

extern "C" {

// ---- screen ----
// Whether the display has refreshed since the last picture was handed over (so a new one can
// be shown).
int zembrot_page_frame_wanted();
// A 320 x 200 RGBA picture for the canvas (`text_mode`: the programs are in text mode and the
// page shows the console instead).
void zembrot_page_present(const uint8_t* rgba, int text_mode);
// The same picture as a PNG data URL in window.zembrot.shots[path].
void zembrot_page_shot(const char* path, const uint8_t* rgba);

// ---- input ----
// The oldest input event waiting, or 0 when none is, its numbers in values[0..4] (a..e): 1 a
// key (the key's name, as the input scripts name keys, in `name`, and a its modifier bits), 2
// the pointer moved to the screen pixel (a, b), 3 the mouse buttons are now a (bit 0 left, 1
// right, 2 middle), 4 the wheel turned a steps (up positive), 5 a finger (b names it) went
// down (a 0), moved (1), came up (2) or was cancelled (3) at the screen pixel (c, d), e
// milliseconds ago.
int zembrot_page_take_event(int32_t* values, char* name, int name_size);

// Gives the browser `ms` milliseconds, or less when an input event comes meanwhile (the
// program resumes at once to take it). Only at a wait for input: the program is paused
// (asyncify) until then.
void zembrot_page_wait(int ms);

// ---- sound ----
// Interleaved stereo 16-bit frames at `rate` Hz, queued for Web Audio.
void zembrot_page_audio_write(const int16_t* stereo, int frames, double rate);
// Seconds of sound queued and not yet played.
double zembrot_page_audio_queued();

// ---- the run ----
void zembrot_page_finished(int exit_code);
}

// Modifier bits of a key event.
constexpr int32_t kPageShift = 1, kPageCtrl = 2, kPageAlt = 4, kPageCapsLock = 8;
enum PageEvent : int {
  kPageNoEvent = 0,
  kPageKey = 1,
  kPagePointer = 2,
  kPageButtons = 3,
  kPageWheel = 4,
  kPageTouch = 5
};
constexpr int kPageEventValues = 5;
