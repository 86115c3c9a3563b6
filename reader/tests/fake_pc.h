// A small stand-in for the PC services the reader calls, for tests, the fuzz target and the
// benchmark: video BIOS mode sets and colour blocks, a VGA colour table, CRT start address and
// retrace status on the port bus, a scripted mouse and keyboard, the player service's start
// call, and builders of test assets and data libraries.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/port_bus.h"
#include "platform/runner/program.h"
#include "reader/reader.h"

namespace zembrot::reader::testing {

struct MouseStep {
  uint16_t buttons, x, y;
};

// A key that reaches the keyboard buffer once `after_retraces` retraces have begun and the
// mouse has been polled `after_polls` times.
struct KeyStep {
  uint64_t after_retraces;
  uint16_t key;
  int after_polls = 0;
};

class FakePc : public PortDevice {
 public:
  explicit FakePc(Machine& m);
  ~FakePc() override;

  uint8_t in8(uint16_t port) override;
  void out8(uint16_t port, uint8_t value) override;
  void out16(uint16_t port, uint16_t value) override;

  // What the reader did.
  std::vector<uint16_t> video_modes;
  std::vector<uint16_t> crtc_writes;  // every 16-bit write to 0x3D4
  uint8_t dac[768] = {};              // the colour table as the ports and BIOS left it
  std::vector<std::vector<uint8_t>> colour_blocks;  // every INT 10h 1012h table
  int player_starts = 0;
  uint64_t retraces = 0;  // retraces begun (reads of 0x3DA that saw bit 3 rise)
  int mouse_polls = 0;
  std::vector<MouseStep> mouse_settings;  // function 4, 7, 8 calls as {function, cx, dx}

  // What the user does: each poll takes the next step; the last one stays.
  std::deque<MouseStep> mouse;
  std::deque<KeyStep> keys;

 private:
  static void video_bios(Machine& m, Regs& r, void* self);
  static void keyboard_bios(Machine& m, Regs& r, void* self);
  static void mouse_driver(Machine& m, Regs& r, void* self);
  static void player_service(Machine& m, Regs& r, void* self);
  bool key_ready() const;

  Machine& machine_;
  uint32_t status_reads_ = 0;
  bool last_retrace_ = false;
  uint32_t dac_index_ = 0;
  MouseStep last_mouse_{0, 0, 0};
};

// A hosted machine with the fake services, the reader's image bound, and the test assets.
struct Rig {
  Rig();
  ~Rig();
  HostedMachine hosted;
  std::unique_ptr<FakePc> pc;
  std::unique_ptr<assets::ReaderAssets> art;
  std::unique_ptr<ReaderState> s;
  Machine& m() { return *hosted.machine; }
  // Writes an absolute file name into the reader's library-name slot.
  void set_library_name(const std::string& path);
  // Writes `bytes` as a new file zembrot7.dat in a folder of the rig's own (gone with the rig)
  // and names it in the library-name slot.
  void set_library_file(const std::vector<uint8_t>& bytes);

 private:
  std::filesystem::path folder_;
};

// Test assets: every font cell filled with its own code (so a raster pixel names the glyph
// that put it there), the cursor image of the issue, a palette of all 63s, a short banner.
std::unique_ptr<assets::ReaderAssets> make_test_assets();

struct Entry {
  std::string name;
  std::vector<uint8_t> data;
};
struct LibraryLayout {
  std::vector<uint8_t> program{'E', 'L', 'F', 0};  // what stands before the entries
  std::optional<uint16_t> count;                   // the trailer's count, if not the true one
  bool magic = true;
};
// A file holding `layout.program`, the entries' data in order, the directory, count and magic.
std::vector<uint8_t> build_library(const std::vector<Entry>& entries,
                                   const LibraryLayout& layout = {});

// Runs `fn`, which may end the program through DOS function 4Ch, with standard output caught.
struct Outcome {
  bool exited = false;
  int code = 0;
  std::string console;
};
template <typename Fn>
Outcome run_catching(Fn fn);
Outcome run_catching_impl(void (*call)(void*), void* context);
template <typename Fn>
Outcome run_catching(Fn fn) {
  return run_catching_impl([](void* c) { (*static_cast<Fn*>(c))(); }, &fn);
}

// A text of `lines` lines "line N" each ended by CR LF.
std::vector<uint8_t> lines_text(int lines, bool last_break = true);
// Puts `text` into the reader's text buffer as the loaded text and counts its pages.
void load_text(ReaderState& s, const std::vector<uint8_t>& text);

}  // namespace zembrot::reader::testing
