// The PC stand-in for the reader's tests: BIOS, driver and VGA port answers with a record of
// what the reader asked for, and builders of assets, libraries and texts.
#include "reader/tests/fake_pc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/dos/dos.h"
#include "reader/pc.h"
#include "tests/support/scratch.h"

namespace zembrot::reader::testing {

FakePc::FakePc(Machine& m) : machine_(m) {
  m.set_rom_handler(pc::kVideoBios, video_bios, this);
  m.set_rom_handler(pc::kKeyboardBios, keyboard_bios, this);
  m.set_rom_handler(pc::kMouseDriver, mouse_driver, this);
  m.set_rom_handler(kPlayerServiceVector, player_service, this);
  m.ports().attach(this, pc::kDacWriteIndex, pc::kInputStatus);
}

FakePc::~FakePc() {
  machine_.ports().detach(this);
}

uint8_t FakePc::in8(uint16_t port) {
  if (port != pc::kInputStatus) return 0xFF;
  // Two reads in the retrace, two outside it.
  bool retrace = (status_reads_++ / 2) % 2 == 1;
  if (retrace && !last_retrace_) ++retraces;
  last_retrace_ = retrace;
  return retrace ? pc::kInputStatusRetrace : 0;
}

void FakePc::out8(uint16_t port, uint8_t value) {
  if (port == pc::kDacWriteIndex) dac_index_ = uint32_t{value} * 3;
  if (port == pc::kDacData) {
    dac[dac_index_ % 768] = value;
    dac_index_ = (dac_index_ + 1) % 768;
  }
}

void FakePc::out16(uint16_t port, uint16_t value) {
  if (port == pc::kCrtcIndex) crtc_writes.push_back(value);
}

void FakePc::video_bios(Machine& m, Regs& r, void* self) {
  auto* pc = static_cast<FakePc*>(self);
  if (r.ax() == pc::kSetColourBlock) {
    const uint8_t* table = m.span(r.es, r.dx(), uint32_t{r.cx()} * 3);
    if (!table) return;
    pc->colour_blocks.emplace_back(table, table + uint32_t{r.cx()} * 3);
    std::memcpy(pc->dac + uint32_t{r.bx()} * 3, table, std::min<uint32_t>(r.cx() * 3u, 768));
    return;
  }
  if (r.ah() == 0) pc->video_modes.push_back(r.al());
}

bool FakePc::key_ready() const {
  return !keys.empty() && keys.front().after_retraces <= retraces &&
         keys.front().after_polls <= mouse_polls;
}

void FakePc::keyboard_bios(Machine&, Regs& r, void* self) {
  auto* pc = static_cast<FakePc*>(self);
  if (r.ah() == pc::kKeyStatus) {
    bool ready = pc->key_ready();
    r.flags = static_cast<uint16_t>(ready ? r.flags & ~kFlagZero : r.flags | kFlagZero);
    if (ready) r.set_ax(pc->keys.front().key);
    return;
  }
  if (r.ah() == pc::kReadKey) {
    if (!pc->key_ready()) throw std::runtime_error("the reader waited for a key that never comes");
    r.set_ax(pc->keys.front().key);
    pc->keys.pop_front();
  }
}

void FakePc::mouse_driver(Machine&, Regs& r, void* self) {
  auto* pc = static_cast<FakePc*>(self);
  switch (r.ax()) {
    case pc::kMouseGetState:
      if (++pc->mouse_polls > 1'000'000) throw std::runtime_error("the reader polls forever");
      if (!pc->mouse.empty()) {
        pc->last_mouse_ = pc->mouse.front();
        pc->mouse.pop_front();
      }
      r.set_bx(pc->last_mouse_.buttons);
      r.set_cx(pc->last_mouse_.x);
      r.set_dx(pc->last_mouse_.y);
      break;
    case pc::kMouseSetPosition:
    case pc::kMouseSetXRange:
    case pc::kMouseSetYRange:
      pc->mouse_settings.push_back({r.ax(), r.cx(), r.dx()});
      if (r.ax() == pc::kMouseSetPosition) pc->last_mouse_ = {0, r.cx(), r.dx()};
      break;
    default:
      break;
  }
}

void FakePc::player_service(Machine&, Regs& r, void* self) {
  if (r.ax() == kServiceStartPlayback) ++static_cast<FakePc*>(self)->player_starts;
}

Rig::Rig() : hosted(boot_hosted(Profile{}, image::kImageParagraphs)) {
  pc = std::make_unique<FakePc>(*hosted.machine);
  art = make_test_assets();
  s = std::make_unique<ReaderState>();
  if (!bind_image(*s, *hosted.machine, hosted.start.psp, *art)) {
    throw std::runtime_error("the reader's image does not fit");
  }
}

Rig::~Rig() {
  hosted.dos->close_all();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

void Rig::set_library_name(const std::string& path) {
  if (path.size() >= image::kLibraryNameBytes) throw std::runtime_error("name too long: " + path);
  std::memcpy(s->data + image::kLibraryName, path.c_str(), path.size() + 1);
}

// The pointer image.
constexpr uint8_t kCursor[72] = {
    101, 0, 0,   0, 0,   0,   0,   0,   102, 102, 0, 0, 0,   0,   0,   0,   102, 103,
    102, 0, 0,   0, 0,   0,   103, 103, 103, 103, 0, 0, 0,   0,   103, 104, 103, 103,
    103, 0, 0,   0, 103, 104, 104, 103, 103, 103, 0, 0, 104, 105, 104, 104, 104, 104,
    104, 0, 105, 0, 105, 105, 105, 105, 104, 105, 0, 0, 0,   0,   105, 0,   105, 0};

std::unique_ptr<assets::ReaderAssets> make_test_assets() {
  auto a = std::make_unique<assets::ReaderAssets>();
  std::memset(a.get(), 0, sizeof *a);
  std::memcpy(a->magic, "ZMAG-READER-BLOB", 16);
  std::memset(a->main_palette, 63, sizeof a->main_palette);
  for (int code = 0; code < 256; ++code) {
    int base = (code / 53) * 2240 + (code % 53) * 6;
    for (int row = 0; row < 7; ++row) {
      std::memset(a->font_atlas + base + row * 320, code, 6);
    }
  }
  // The pressed picture: 200 everywhere, so a copied button shows where it landed.
  std::memset(a->pressed_picture, 200, sizeof a->pressed_picture);
  std::memcpy(a->cursor_image, kCursor, sizeof kCursor);
  const assets::ButtonEntry buttons[6] = {{54674, 35, 18}, {54940, 34, 18}, {55211, 29, 16},
                                          {55784, 23, 13}, {55747, 23, 13}, {54412, 34, 18}};
  std::memcpy(a->button_table, buttons, sizeof buttons);
  const char banner[] = " test banner\r\n$";
  std::memcpy(a->closing_banner, banner, sizeof banner - 1);
  a->closing_banner_length = sizeof banner - 1;
  return a;
}

namespace {
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> build_library(const std::vector<Entry>& entries, const LibraryLayout& layout) {
  std::vector<uint8_t> file = layout.program;
  std::vector<uint32_t> offsets;
  for (const Entry& e : entries) {
    offsets.push_back(static_cast<uint32_t>(file.size()));
    file.insert(file.end(), e.data.begin(), e.data.end());
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    char name[12] = {};
    std::memcpy(name, entries[i].name.data(), std::min<size_t>(12, entries[i].name.size()));
    file.insert(file.end(), name, name + 12);
    put32(file, offsets[i]);
    put32(file, static_cast<uint32_t>(entries[i].data.size()));
  }
  uint16_t count = layout.count.value_or(static_cast<uint16_t>(entries.size()));
  file.push_back(static_cast<uint8_t>(count));
  file.push_back(static_cast<uint8_t>(count >> 8));
  const char* magic = layout.magic ? "MIRTOK!" : "MIRTOK?";
  file.insert(file.end(), magic, magic + 7);
  return file;
}

void Rig::set_library_file(const std::vector<uint8_t>& bytes) {
  if (folder_.empty()) folder_ = test_support::make_scratch_folder("zembrot-reader");
  std::string path = (folder_ / "zembrot7.dat").string();
  // A file of its own each time: a handle the reader still holds keeps the earlier bytes.
  std::filesystem::remove(path);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  set_library_name(path);
}

Outcome run_catching_impl(void (*call)(void*), void* context) {
  Outcome outcome;
  std::fflush(stdout);
  FILE* capture = std::tmpfile();
  int saved = dup(1);
  dup2(fileno(capture), 1);
  auto restore = [&] {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  };
  try {
    call(context);
  } catch (const ProgramExit& e) {
    outcome.exited = true;
    outcome.code = e.code;
  } catch (...) {
    restore();
    std::fclose(capture);
    throw;
  }
  restore();
  std::rewind(capture);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, capture)) > 0) outcome.console.append(buffer, n);
  std::fclose(capture);
  return outcome;
}

std::vector<uint8_t> lines_text(int lines, bool last_break) {
  std::vector<uint8_t> t;
  for (int i = 1; i <= lines; ++i) {
    std::string line = "line " + std::to_string(i);
    t.insert(t.end(), line.begin(), line.end());
    if (i < lines || last_break) {
      t.push_back('\r');
      t.push_back('\n');
    }
  }
  return t;
}

void load_text(ReaderState& s, const std::vector<uint8_t>& text) {
  if (!text.empty()) std::memcpy(s.text_buffer, text.data(), text.size());
  s.text_length = static_cast<uint16_t>(text.size());
  count_pages(s);
}

}  // namespace zembrot::reader::testing
