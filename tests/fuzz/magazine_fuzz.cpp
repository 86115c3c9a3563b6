// SPDX-License-Identifier: MIT
// The whole magazine on one input (see magazine_fuzz.h): the machine the settings bytes choose,
// the launcher's installers with the input script in a file of the run's own folder, the
// reader nested from the build's own zembrot7.dat (or the same issue behind a stub record),
// and emulated time that moves by a millisecond at each of the programs' input queries, so
// that a run is the same every time and needs no thread. Afterwards the invariants: the run
// ended with one of the codes it may end with, the console holds only the programs' own
// texts, the launcher put back the vectors and the marker slot it took, and no program is
// left running on the machine.
#include "tests/fuzz/magazine_fuzz.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/launcher.h"
#include "launcher/launcher_data.h"
#include "launcher/marker.h"
#include "launcher/program.h"
#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_file.h"
#include "platform/host/input/input_script.h"
#include "platform/host/native/sound_card_setting.h"
#include "platform/host/native/video_host.h"
#include "platform/runner/child_runners.h"
#include "platform/runner/program.h"
#include "programs/programs.h"
#include "reader/assets/assets.h"
#include "reader/program.h"
#include "reader/reader.h"
#include "tests/support/files.h"

namespace zembrot::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kQueryStepPs = 1'000'000'000;  // 1 ms of emulated time at each input query
constexpr char kLibraryMagic[] = "MIRTOK!";
constexpr size_t kLibraryMagicBytes = 7, kDirectoryRecordBytes = 20;

uint32_t le32(const std::string& f, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(f[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(f[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(f[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24;
}
void put32(std::string& f, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
}

// The issue file with a stub record and the asset blob in place of the reader's executable, as
// a host without program files gets it; empty when the file is not laid out as expected.
std::string stub_issue(const std::string& file) {
  if (file.size() < kLibraryMagicBytes + 2 ||
      file.compare(file.size() - kLibraryMagicBytes, kLibraryMagicBytes, kLibraryMagic) != 0)
    return "";
  size_t count_at = file.size() - kLibraryMagicBytes - 2;
  size_t count = static_cast<uint8_t>(file[count_at]) | static_cast<uint8_t>(file[count_at + 1]) << 8;
  if (count == 0 || count * kDirectoryRecordBytes > count_at) return "";
  size_t records = count_at - count * kDirectoryRecordBytes;
  uint32_t first = static_cast<uint32_t>(records);
  for (size_t i = 0; i < count; ++i)
    first = std::min(first, le32(file, records + i * kDirectoryRecordBytes + 12));
  const std::string_view magic(assets::reader_assets.magic, sizeof assets::reader_assets.magic);
  size_t blob = std::string_view(file).substr(0, first).find(magic);
  if (blob == std::string::npos || first - blob < sizeof(assets::ReaderAssets)) return "";
  auto stub = make_program_stub(reader::kProgramName, reader::image::kImageParagraphs);
  std::string out(stub.begin(), stub.end());
  out += file.substr(blob, sizeof(assets::ReaderAssets));
  const uint32_t program = static_cast<uint32_t>(out.size());
  out += file.substr(first);
  size_t moved = records - first + program;  // where the records lie in the new file
  for (size_t i = 0; i < count; ++i) {
    size_t at = moved + i * kDirectoryRecordBytes + 12;
    put32(out, at, le32(out, at) - first + program);
  }
  return out;
}

// The run's folders (DOS current directories with the module and either reader file, the
// script, the shots, an empty settings folder) and the environment the installers read; made
// once for the process and removed when it ends.
struct Scene {
  fs::path root;
  fs::path program_dir, stub_dir, script, shot;
  int console = -1;  // standard output while a run lasts
  std::string banner;  // the closing banner of the issue's own asset blob, as the reader prints it
  bool ready = false;

  Scene() {
    std::string name = (fs::temp_directory_path() / "zembrot-magazine-fuzz-XXXXXX").string();
    if (!mkdtemp(name.data())) return;
    root = name;
    program_dir = root / "program";
    stub_dir = root / "stub";
    script = root / "script.txt";
    shot = root / "shot.png";
    std::error_code ec;
    fs::create_directories(program_dir, ec);
    fs::create_directories(stub_dir, ec);
    fs::create_directories(root / "config", ec);
    const fs::path run = ZEMBROT_RUN_DIR;
    const std::string issue = test_support::slurp(run / "zembrot7.dat");
    const std::string stubbed = stub_issue(issue);
    for (const fs::path& dir : {program_dir, stub_dir}) {
      fs::copy_file(run / "zemb.mod", dir / "zemb.mod", ec);
      std::ofstream(dir / "zembrot7.dat", std::ios::binary) << (dir == stub_dir ? stubbed : issue);
    }
    setenv("ZEMBROT_VIDEO", "headless", 1);
    setenv("ZEMBROT_AUDIO", "none", 1);
    setenv("ZEMBROT_INPUT", script.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    for (const char* unset : {"ZEMBROT_SCALE", "ZEMBROT_FULLSCREEN", "ZEMBROT_VOLUME",
                              "ZEMBROT_MACHINE", "ZEMBROT_DUMP_VECTORS", "ULTRASND"})
      unsetenv(unset);
    console = memfd_create("zembrot-console", MFD_CLOEXEC);
    // The stub file holds the blob right behind its record.
    if (stubbed.size() >= kProgramStubBytes + sizeof(assets::ReaderAssets)) {
      assets::ReaderAssets blob;
      std::memcpy(static_cast<void*>(&blob), stubbed.data() + kProgramStubBytes, sizeof blob);
      banner.assign(blob.closing_banner,
                    std::min<size_t>(blob.closing_banner_length, sizeof blob.closing_banner));
      banner.resize(std::min(banner.size(), banner.find('$')));
    }
    ready = !issue.empty() && !stubbed.empty() && console >= 0;
  }
  ~Scene() {
    if (console >= 0) close(console);
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
};

Profile profile_of(const uint8_t* s) {
  Profile p;
  static constexpr CpuKind kCpus[] = {CpuKind::k386, CpuKind::k386, CpuKind::k286, CpuKind::kV86};
  static constexpr uint16_t kTops[] = {0xA000, 0x9000, 0x6000, 0x2000};
  static constexpr std::optional<uint16_t> kPorts[] = {0x220, 0x220, 0x240, 0x260,
                                                       0x210, 0x280, std::nullopt, 0x230};
  static constexpr uint32_t kCardKib[] = {1024, 512, 256, 768};
  static constexpr uint16_t kLoads[] = {0x0B00, 0x0B00, 0x0B00, 0x0B00,
                                        0x0A00, 0x1000, 0x2000, 0x10B3};
  p.cpu = kCpus[s[0] & 3];
  p.mouse = (s[0] & 4) == 0;
  p.vga = (s[0] & 8) == 0;
  p.memory_top = kTops[s[0] >> 6];
  p.gus_port = kPorts[s[1] & 7];
  p.gus_memory_kib = kCardKib[(s[1] >> 3) & 3];
  p.load_segment = std::min<uint16_t>(kLoads[s[1] >> 5], static_cast<uint16_t>(p.memory_top - 1));
  p.children = ChildMode::kNested;
  return p;
}

const char* ultrasnd_of(uint8_t s) {
  static constexpr const char* kSettings[] = {nullptr,          "ULTRASND=220,1,1,5,11",
                                              "ULTRASND=240,5,5,11,11", "ULTRASND=220,1,1,,5",
                                              "ULTRASND=300,1,1,5,5",   "ULTRASND=260,1,1,15,7",
                                              "ULTRASND=x",             "ULTRASND="};
  return kSettings[s & 7];
}

// The script as the run plays it (see magazine_fuzz.h).
std::string bounded_script(std::string_view text, const fs::path& shot) {
  text = text.substr(0, std::min(text.size(), kMaxScriptBytes));
  std::string out;
  size_t lines = 0;
  while (!text.empty() && lines < kMaxScriptLines) {
    size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lines;
    std::string_view words(line);
    while (!words.empty() && (words.front() == ' ' || words.front() == '\t')) words.remove_prefix(1);
    if (words.starts_with("shot")) {
      line = "shot " + shot.string();
    } else if (words.starts_with("wait ")) {
      long n = std::strtol(line.c_str() + (words.data() - line.data()) + 5, nullptr, 10);
      if (n > kMaxWait) line = "wait " + std::to_string(kMaxWait);
    }
    out += line + "\n";
  }
  return out +
         "up left\nup right\nup middle\nwait 5\n"
         "key escape\nwait 600\nkey escape\nwait 600\nkey escape\nwait 600\nkey escape\n";
}

// Emulated time moves at the programs' input queries: the keyboard and mouse services take a
// step of it first whenever the program's interrupt flag is set (the timer's handlers then run
// as they would have meanwhile).
Machine::RomHandler g_keyboard, g_mouse;

void step_then(Machine& m, Regs& r, const Machine::RomHandler& inner) {
  if (!m.lock().held_by_this_thread()) m.run_until(m.clock().now_ps + kQueryStepPs);
  if (inner.fn) inner.fn(m, r, inner.context);
}

bool install_query_clock(Machine& m, std::string*) {
  g_keyboard = m.rom_handler(kKeyboardBiosVector);
  g_mouse = m.rom_handler(kMouseDriverVector);
  m.set_rom_handler(
      kKeyboardBiosVector, [](Machine& mm, Regs& r, void*) { step_then(mm, r, g_keyboard); },
      nullptr);
  m.set_rom_handler(
      kMouseDriverVector, [](Machine& mm, Regs& r, void*) { step_then(mm, r, g_mouse); }, nullptr);
  return true;
}

const ProgramInfo kLauncherInfo{launcher::kImageParagraphs,
                                {install_video_input, install_sound_card, install_query_clock}};

const ProgramRegistry& registry() {
  static const ProgramRegistry table{{"launcher", &kLauncherInfo, launcher::launcher_entry},
                                     programs::reader_program()};
  return table;
}

// Whether `console` is a run of the programs' own texts from its start to its end: the
// launcher's (its two card lines with the digits written over their x's, and the line end after
// "loading"), the reader's, and the closing banner as the reader prints it (up to its '$').
bool system_texts_only(std::string_view console, std::string_view closing, std::string* rest) {
  using launcher::Text;
  std::vector<std::string_view> texts(launcher::kTexts.begin(), launcher::kTexts.end());
  for (std::string_view t : {std::string_view("library file not found.\a\r\n"),
                             std::string_view("file not found in library.\a\r\n"),
                             std::string_view("error while reading library file.\a\r\n"),
                             std::string_view("\r\n"), closing})
    texts.push_back(t);
  auto is_template = [](std::string_view t) {
    return t == launcher::text_of(Text::kGusFromEnvironment) ||
           t == launcher::text_of(Text::kGusProbed);
  };
  while (!console.empty()) {
    bool matched = false;
    for (std::string_view t : texts) {
      if (t.empty() || console.size() < t.size()) continue;
      bool same = true;
      for (size_t i = 0; i < t.size() && same; ++i) {
        char c = console[i];
        same = c == t[i] || (is_template(t) && t[i] == 'x' &&
                             ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')));
      }
      if (same) {
        console.remove_prefix(t.size());
        matched = true;
        break;
      }
    }
    if (!matched) {
      *rest = std::string(console.substr(0, 80));
      return false;
    }
  }
  return true;
}

struct Taken {
  FarPtr timer, service;
  std::array<uint8_t, 4> marker;
};

Taken taken_by_the_launcher(Machine& m) {
  Taken t{m.vector(8), m.vector(kPlayerServiceVector), {}};
  for (uint32_t i = 0; i < 4; ++i) t.marker[i] = m.read8(kMarkerAddress + i);
  return t;
}

std::string console_bytes(int fd) {
  std::string out;
  char buf[4096];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

}  // namespace

MagazineOutcome run_magazine(const uint8_t* data, size_t size) {
  static Scene scene;
  MagazineOutcome outcome;
  if (!scene.ready || size < kSettingsBytes) return outcome;
  const uint8_t* settings = data;
  std::string script = bounded_script(
      std::string_view(reinterpret_cast<const char*>(data + kSettingsBytes), size - kSettingsBytes),
      scene.shot);
  std::string error;
  if (!parse_input_script(script, "fuzz", &error)) return outcome;
  std::ofstream(scene.script, std::ios::binary | std::ios::trunc) << script;
  const bool stub = (settings[0] & 0x20) != 0;
  setenv("ZEMBROT_DOS_DIR", (stub ? scene.stub_dir : scene.program_dir).c_str(), 1);
  if (settings[0] & 0x10)
    setenv("ZEMBROT_KEYS", "original", 1);
  else
    unsetenv("ZEMBROT_KEYS");

  const Profile profile = profile_of(settings);
  auto machine = boot_machine(profile);
  if (!machine) return outcome;
  machine->set_program_name("launcher");
  Dos dos(*machine, host_child_runners(&registry()));
  dos.install();
  std::string ultrasnd = ultrasnd_of(settings[2]) ? ultrasnd_of(settings[2]) : "";
  char* env[] = {ultrasnd.empty() ? nullptr : ultrasnd.data(), nullptr};
  const uint16_t psp = dos.boot_first_program((scene.program_dir / "launcher").string(), env);

  // The console goes to a file of its own for the run.
  std::fflush(stdout);
  if (ftruncate(scene.console, 0) != 0 || lseek(scene.console, 0, SEEK_SET) != 0) return outcome;
  const int saved = dup(STDOUT_FILENO);
  dup2(scene.console, STDOUT_FILENO);
  int code = -1;
  Taken before{};
  if (install_hosts(*machine, kLauncherInfo.installers, &error)) {
    outcome.ran = true;
    before = taken_by_the_launcher(*machine);
    ProgramContext context{*machine, dos, program_start(psp, kLauncherInfo.image_paragraphs),
                           (scene.program_dir / "launcher").string()};
    try {
      code = launcher::launcher_entry(context);
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
    dos.close_all();
  }
  const int nesting = machine->nesting();
  const Taken after = taken_by_the_launcher(*machine);
  machine->shutdown();
  if (machine->exit_code_override()) code = machine->exit_code_override();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  if (!outcome.ran) return outcome;
  outcome.exit_code = code & 0xFF;
  outcome.console = console_bytes(scene.console);

  auto broken = [&](const std::string& what) { outcome.broken.push_back(what); };
  // 0 after a normal run, 255 after a fatal stop, 3 when the host had to stop the run.
  if (outcome.exit_code != 0 && outcome.exit_code != 255 && outcome.exit_code != kStoppedRunExitCode)
    broken("exit code " + std::to_string(outcome.exit_code));
  std::string rest;
  if (!system_texts_only(outcome.console, scene.banner, &rest))
    broken("the console holds something other than the programs' texts: '" + rest + "'");
  if (!(after.timer == before.timer) || !(after.service == before.service) ||
      after.marker != before.marker)
    broken("the launcher did not put back vector 8, vector 0xFF or the marker slot");
  if (nesting != 0) broken("a nested program is still running on the machine");
  return outcome;
}

}  // namespace zembrot::fuzz
