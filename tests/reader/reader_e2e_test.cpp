// End-to-end scenarios of the reader: zembrot7 started from a shell, the launcher running
// zembrot7.dat headless with an input script, and a stand-in parent that reports the reader's
// own exit code. Screens are checked pixel by pixel against what the reader must show: the
// pictures and texts taken from the issue file itself, the page drawn by the reader's own page
// routines on an in-process machine, and the counter read back through the font.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/devices/vga/vga.h"
#include "platform/image/png_io.h"
#include "reader/assets/assets.h"
#include "tests/support/child_mode.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#ifdef ZEMBROT_E2E_WITH_LAUNCHER
#include "platform/dos/dos.h"
#include "platform/dos/program_file.h"
#include "platform/runner/program.h"
#include "reader/program.h"
#include "reader/reader.h"
#endif

namespace {

using zembrot::test_support::slurp;

namespace fs = std::filesystem;

using ProcessRun = zembrot::test_support::ProgramRun;

// Runs `program` in `folder` with `env` added to a clean environment (no display). Standard
// error comes back with Linux's line ends.
ProcessRun run_in(const fs::path& folder, const fs::path& program,
                  const std::vector<std::string>& env) {
  zembrot::test_support::RunOptions options{folder, {}, true, std::chrono::seconds(120)};
  options.env.push_back("ZEMBROT_MACHINE=" + zembrot::test_support::with_children(""));
  options.env.insert(options.env.end(), env.begin(), env.end());
  ProcessRun r = zembrot::test_support::run_program(program, options);
  r.err = zembrot::test_support::unix_lines(r.err);
  return r;
}

TEST(ReaderWithoutLauncher, ExitsWith255PrintsNothingOpensNoWindow) {
  zembrot::test_support::ScratchFolder scratch("zembrot-reader-e2e");
  const fs::path& folder = scratch.path();
  // Even with the issue file beside it and a window asked for without any display to open it
  // on (a window attempt would say so on standard error), the reader leaves before touching
  // anything.
  fs::copy_file(ZEMBROT_READER_PROGRAM, folder / "zembrot7.dat");
  ProcessRun r = run_in(folder, folder / "zembrot7.dat", {"ZEMBROT_VIDEO=window"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

#ifdef ZEMBROT_E2E_WITH_LAUNCHER

namespace reader = zembrot::reader;
using zembrot::png::Image;

const zembrot::assets::ReaderAssets& art = zembrot::assets::reader_assets;
constexpr size_t kScreenBytes = 64000;
constexpr size_t kPaletteBytes = 768;
constexpr char kMagic[] = "MIRTOK!";
constexpr size_t kTrailerBytes = 9, kRecordBytes = 20, kNameBytes = 12;

uint32_t le32(const std::string& f, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8 |
                               static_cast<uint8_t>(f[at + 2]) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24);
}
uint16_t le16(const std::string& f, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8);
}
void put32(std::string& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// The directory of an issue file as its trailer describes it.
struct DirectoryRecord {
  std::string name;
  size_t record_at;  // where the record lies in the file
  uint32_t offset, size;
};
std::vector<DirectoryRecord> directory_of(const std::string& file) {
  std::vector<DirectoryRecord> records;
  uint16_t count = le16(file, file.size() - kTrailerBytes);
  size_t first = file.size() - kTrailerBytes - count * kRecordBytes;
  for (size_t i = 0; i < count; ++i) {
    size_t at = first + i * kRecordBytes;
    std::string name = file.substr(at, kNameBytes);
    name.resize(std::strlen(name.c_str()));
    records.push_back({name, at, le32(file, at + 12), le32(file, at + 16)});
  }
  return records;
}

// The issue as the reader sees it: the program part, the pictures and the texts.
struct Issue {
  std::string program;             // everything before the first entry
  std::string graphics, note;      // GRAPHICS.Z07 and HI_RIPP.TXT as stored
  std::vector<std::string> texts;  // text 0 the contents, then the articles

  const uint8_t* main_picture() const {
    return reinterpret_cast<const uint8_t*>(graphics.data()) + kPaletteBytes + kScreenBytes;
  }
  const uint8_t* title_picture() const {
    return reinterpret_cast<const uint8_t*>(graphics.data()) + kPaletteBytes;
  }

  // A library file of this issue: program, entries, directory, count, magic.
  std::string file() const {
    std::string datas, articles;
    put16(datas, static_cast<uint16_t>(texts.size()));
    for (const std::string& t : texts) {
      put16(datas, static_cast<uint16_t>(t.size()));
      articles += t;
    }
    struct Piece {
      const char* name;
      const std::string* data;
    };
    std::array<Piece, 4> pieces{{{"HI_RIPP.TXT", &note},
                                 {"DATAS.Z07", &datas},
                                 {"GRAPHICS.Z07", &graphics},
                                 {"ARTICLES.Z07", &articles}}};
    std::string out = program, directory;
    // Data in the reverse of directory order, as the issue's own file has it.
    std::array<uint32_t, 4> offsets{};
    for (size_t i = pieces.size(); i-- > 0;) {
      offsets[i] = static_cast<uint32_t>(out.size());
      out += *pieces[i].data;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
      std::string record(kRecordBytes, '\0');
      std::memcpy(record.data(), pieces[i].name, std::strlen(pieces[i].name));
      put32(record, 12, offsets[i]);
      put32(record, 16, static_cast<uint32_t>(pieces[i].data->size()));
      directory += record;
    }
    out += directory;
    put16(out, static_cast<uint16_t>(pieces.size()));
    return out + kMagic;
  }
};

Issue read_issue(const std::string& file) {
  Issue issue;
  std::string datas, articles;
  uint32_t first = static_cast<uint32_t>(file.size());
  for (const DirectoryRecord& r : directory_of(file)) {
    std::string data = file.substr(r.offset, r.size);
    if (r.name == "GRAPHICS.Z07") issue.graphics = data;
    if (r.name == "DATAS.Z07") datas = data;
    if (r.name == "ARTICLES.Z07") articles = data;
    if (r.name == "HI_RIPP.TXT") issue.note = data;
    first = std::min(first, r.offset);
  }
  issue.program = file.substr(0, first);
  size_t at = 0;
  for (uint16_t i = 0; i < le16(datas, 0); ++i) {
    uint16_t size = le16(datas, 2 + 2 * size_t{i});
    issue.texts.push_back(articles.substr(at, size));
    at += size;
  }
  return issue;
}

std::string issue_file() {
  return slurp(fs::path(ZEMBROT_RUN_DIR) / "zembrot7.dat");
}

// Pages of a text that follows the conventions: 20 CR LF lines a page.
int pages_of(const std::string& text) {
  int breaks = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) breaks += text[i] == '\r' && text[i + 1] == '\n';
  return (breaks + 19) / 20;
}

std::string two_digits(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

struct Point {
  int x, y;
};

// Where a click hits button k: a pixel of its label (colour 7 .. 20) in the main picture.
Point label_of(const Issue& issue, int k) {
  const auto& b = art.button_table[k];
  int x0 = b.offset % 320, y0 = b.offset / 320;
  for (int y = y0; y < y0 + b.height; ++y) {
    for (int x = x0; x < x0 + b.width; ++x) {
      uint8_t c = issue.main_picture()[y * 320 + x];
      if (c >= 7 && c <= 20) return {x, y};
    }
  }
  ADD_FAILURE() << "button " << k << " has no label pixel";
  return {0, 0};
}

// A point in text row `row` of the text window.
Point text_row(int row) {
  return {100, 18 + 7 * row + 3};
}

// An input script: each command acts at one of the reader's input queries, so every screen is
// tied to the program's own progress, never to the clock.
struct Script {
  std::string text;
  Script& add(const std::string& line) {
    text += line + "\n";
    return *this;
  }
  Script& move(Point p) { return add("move " + std::to_string(p.x) + " " + std::to_string(p.y)); }
  Script& shot(const std::string& name) { return add("shot " + name + ".png"); }
  // Moves there and rests, presses, holds for two polls (a shot of the held state if named),
  // releases, and waits until the cursor is back on the pointer.
  Script& click(Point p, const std::string& held = "", const std::string& button = "left") {
    move(p).add("wait 2").add("down " + button).add("wait 2");
    if (!held.empty()) shot(held);
    return add("up " + button).add("wait 4");
  }
  // Past the title: the key that ends its wait, then the queries of emptying the buffer.
  Script& past_title() { return add("key space").add("wait 4"); }
};

// The screen the reader must show for a page of `text` on an in-process machine with the
// reader's own page and cursor routines: the main picture, the page in the text window under
// the frame band, the counter, button `pressed` (if any) in its pressed image, and the cursor
// on the pointer.
class Oracle {
 public:
  explicit Oracle(const Issue& issue)
      : issue_(issue),
        hosted_(zembrot::boot_hosted(zembrot::Profile{}, reader::image::kImageParagraphs)) {
    if (!reader::bind_image(s_, *hosted_.machine, hosted_.start.psp, art)) {
      ADD_FAILURE() << "the reader's image does not fit";
    }
    std::memcpy(s_.main_picture, issue.main_picture(), kScreenBytes);
  }
  ~Oracle() { hosted_.dos->close_all(); }

  std::vector<uint8_t> page(int text, uint16_t page, Point pointer, int pressed = -1) {
    std::memset(s_.screen, 0, 0x10000);
    std::memcpy(s_.screen, s_.main_picture, kScreenBytes);
    const std::string& t = issue_.texts[static_cast<size_t>(text)];
    std::memcpy(s_.text_buffer, t.data(), t.size());
    s_.text_length = static_cast<uint16_t>(t.size());
    reader::count_pages(s_);
    s_.view_mode = text == 0 ? reader::kViewContents : reader::kViewArticle;
    s_.contents_page = s_.article_page = page;
    reader::find_page_start(s_);
    s_.cursor_x = s_.cursor_y = 0;
    reader::save_cursor_background(s_, 0, 0);
    if (pressed >= 0) reader::show_pressed_button(s_, pressed);
    reader::render_page(s_);
    reader::move_cursor(s_, static_cast<uint16_t>(pointer.x), static_cast<uint16_t>(pointer.y));
    return {s_.screen, s_.screen + kScreenBytes};
  }

 private:
  const Issue& issue_;
  zembrot::HostedMachine hosted_;
  reader::ReaderState s_;
};

::testing::AssertionResult same_screen(const Image& shot, const std::vector<uint8_t>& want) {
  if (shot.pixels.size() != want.size())
    return ::testing::AssertionFailure() << "the shot has " << shot.pixels.size() << " pixels";
  int count = 0, x0 = 320, y0 = 200, x1 = -1, y1 = -1;
  for (size_t i = 0; i < want.size(); ++i) {
    if (shot.pixels[i] == want[i]) continue;
    ++count;
    int x = static_cast<int>(i % 320), y = static_cast<int>(i / 320);
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << count << " pixels differ within x " << x0 << ".." << x1 << ", y " << y0 << ".." << y1;
}

// An oracle of its own for the text window of a page that keeps to the rules (CR LF lines of
// at most 53 characters): text row r shows line `first_line` + r of `text` glyph by glyph from
// the font, and nothing after the text's last line. Pixels under the cursor's box at `pointer`
// and under the frame band's non-zero pixels are left out.
::testing::AssertionResult window_reads(const Image& shot, const std::string& text, int first_line,
                                        const uint8_t* main_picture, Point pointer) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  for (int row = 0; row < 20; ++row) {
    size_t n = static_cast<size_t>(first_line + row);
    std::string line = n < lines.size() ? lines[n] : "";
    for (int col = 0; col < 53; ++col) {
      auto code = col < static_cast<int>(line.size()) ? static_cast<uint8_t>(line[size_t(col)])
                                                      : uint8_t{0};
      int atlas = (code / 53) * 2240 + (code % 53) * 6;
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 6; ++x) {
          int sx = 6 * col + x, sy = 18 + 7 * row + y;
          bool under_cursor =
              sx >= pointer.x && sx < pointer.x + 8 && sy >= pointer.y && sy < pointer.y + 9;
          if (under_cursor || (sy >= 152 && main_picture[sy * 320 + sx] != 0)) continue;
          uint8_t want = code == 0 ? 0 : art.font_atlas[atlas + y * 320 + x];
          if (shot.pixels[size_t(sy * 320 + sx)] != want) {
            return ::testing::AssertionFailure()
                   << "text row " << row << " column " << col << " is not '"
                   << (code ? std::string(1, char(code)) : std::string("blank")) << "' of line "
                   << n + 1;
          }
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The counter as it shows on a shot: each of the five cells matched against the font's digits
// and slash ('?' for a cell that is none of them).
std::string counter(const Image& shot) {
  std::string text;
  for (int cell = 0; cell < 5; ++cell) {
    char found = '?';
    for (char c : std::string("0123456789/")) {
      auto code = static_cast<uint8_t>(c);
      int atlas = (code / 53) * 2240 + (code % 53) * 6;
      bool same = true;
      for (int row = 0; row < 7 && same; ++row) {
        for (int col = 0; col < 6 && same; ++col) {
          same = shot.pixels[static_cast<size_t>((6 + row) * 320 + 274 + 6 * cell + col)] ==
                 art.font_atlas[atlas + row * 320 + col];
        }
      }
      if (same) found = c;
    }
    text.push_back(found);
  }
  return text;
}

std::string banner() {
  return std::string(art.closing_banner, art.closing_banner_length - 1);
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One run in a folder of its own; the folder goes when the test passed.
struct Scenario {
  zembrot::test_support::ScratchFolder scratch{"zembrot-reader-e2e"};
  fs::path folder = scratch.path();
  ProcessRun run;
  bool has(const std::string& name) const { return fs::exists(folder / (name + ".png")); }
  Image shot(const std::string& name) const {
    Image image;
    std::string error;
    EXPECT_TRUE(zembrot::png::read_indexed((folder / (name + ".png")).string(), &image, &error))
        << error;
    if (image.pixels.size() != kScreenBytes) image.pixels.assign(kScreenBytes, 0);
    return image;
  }
  // A copy of a checked screen for a look by eye: kept on purpose, in one folder that each run
  // fills again (see the README's notes on the tests).
  void keep(const std::string& name, const std::string& as) const {
    const fs::path kept = zembrot::test_support::scratch_root() / "zembrot-screens";
    fs::create_directories(kept);
    // Removed first: mingw's copy_file does not overwrite.
    fs::remove(kept / as);
    fs::copy_file(folder / (name + ".png"), kept / as);
  }
};

enum class Parent { kLauncher, kStandIn };

// A stretch of the issue file left unwritten (a hole, which the file system does not store):
// `bytes` of them in front of byte `at` of the given file.
struct Hole {
  size_t at = 0;
  uint64_t bytes = 0;
};

// `parent` running the issue file `file`, headless and silent, playing `script`.
Scenario play(const Script& script, const std::string& file = issue_file(),
              Parent parent = Parent::kLauncher, const std::vector<std::string>& extra_env = {},
              Hole hole = {}) {
  Scenario s;
  fs::path run = ZEMBROT_RUN_DIR;
  fs::path program = s.folder / ZEMBROT_LAUNCHER_NAME;
  if (parent == Parent::kLauncher) {
    fs::copy_file(run / ZEMBROT_LAUNCHER_NAME, program);
    fs::copy_file(run / "zemb.mod", s.folder / "zemb.mod");
  } else {
    program = ZEMBROT_READER_PARENT;
  }
  {
    std::ofstream out(s.folder / "zembrot7.dat", std::ios::binary);
    out << file.substr(0, hole.bytes ? hole.at : file.size());
    if (hole.bytes) {
      out.seekp(static_cast<std::streamoff>(hole.at + hole.bytes));
      out << file.substr(hole.at);
    }
  }
  fs::permissions(s.folder / "zembrot7.dat", fs::perms::owner_all, fs::perm_options::add);
  std::ofstream(s.folder / "input.txt") << script.text;
  std::vector<std::string> env = {"ZEMBROT_VIDEO=headless", "ZEMBROT_AUDIO=none",
                                  "ZEMBROT_INPUT=input.txt", "ULTRASND=220,1,1,11,7"};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  s.run = run_in(s.folder, program, env);
  return s;
}

// The issue's own file, read back, and the oracle of its screens.
class IssueRun : public ::testing::Test {
 protected:
  std::string file_ = issue_file();
  Issue issue_ = read_issue(file_);
  Oracle oracle_{issue_};

  std::string count(int text, int page) const {
    return two_digits(page + 1) + "/" + two_digits(pages_of(issue_.texts[size_t(text)]));
  }
  int last_article() const { return static_cast<int>(issue_.texts.size()) - 1; }
};

TEST_F(IssueRun, TitleAfterTheFadeInThenContentsThenExitButtonAndBanner) {
  Point exit = label_of(issue_, reader::kButtonExit);
  Script script;
  script.shot("title").past_title().shot("contents").click(exit, "exit-held");
  Scenario s = play(script, file_);

  EXPECT_EQ(s.run.code, 0) << s.run.err;
  EXPECT_EQ(s.run.err, "");
  // The reader's only output is the banner, byte for byte, after the launcher's own lines.
  EXPECT_TRUE(ends_with(s.run.out, banner())) << s.run.out;
  EXPECT_EQ(s.run.out.find(banner()), s.run.out.size() - banner().size());

  // The title picture with colours 0 .. 99 at the title palette exactly.
  Image title = s.shot("title");
  EXPECT_TRUE(same_screen(title, {issue_.title_picture(), issue_.title_picture() + kScreenBytes}));
  for (size_t i = 0; i < 300; ++i) {
    ASSERT_EQ(title.palette8[i], zembrot::dac_to_8bit(uint8_t(issue_.graphics[i])))
        << "title colour " << i / 3;
  }

  // The main screen: contents page 1 of 1, the cursor at the driver's first position (1, 1),
  // every colour from the main palette.
  Image contents = s.shot("contents");
  EXPECT_TRUE(same_screen(contents, oracle_.page(0, 0, {1, 1})));
  EXPECT_EQ(counter(contents), "01/" + two_digits(pages_of(issue_.texts[0])));
  EXPECT_TRUE(window_reads(contents, issue_.texts[0], 0, issue_.main_picture(), {1, 1}));
  for (size_t i = 0; i < kPaletteBytes; ++i) {
    ASSERT_EQ(contents.palette8[i], zembrot::dac_to_8bit(art.main_palette[i]))
        << "main colour " << i / 3;
  }
  EXPECT_TRUE(same_screen(s.shot("exit-held"), oracle_.page(0, 0, exit, reader::kButtonExit)));

  s.keep("title", "title.png");
  s.keep("contents", "contents.png");
}

// The issue with a stub record in place of the reader's executable, as "zmag build --stub"
// makes it for hosts without program files: nested, the launcher runs its own copy of the
// reader's code with the file's assets and shows what the executable shows, byte for byte; no
// child process can be made of it, so DOS refuses it and the launcher ends after its own lines.
TEST_F(IssueRun, StubInPlaceOfTheProgramRunsNestedWithTheSameScreens) {
  Issue stubbed = issue_;
  size_t blob = issue_.program.find(std::string_view(art.magic, sizeof art.magic));
  ASSERT_NE(blob, std::string::npos);
  auto record = zembrot::make_program_stub(reader::kProgramName, reader::image::kImageParagraphs);
  stubbed.program = std::string(record.begin(), record.end()) +
                    issue_.program.substr(blob, sizeof(zembrot::assets::ReaderAssets));
  Script script;
  script.shot("title").past_title().shot("contents").click(text_row(0)).shot("article");
  script.add("key escape");
  Scenario from_stub = play(script, stubbed.file());
  if (!zembrot::test_support::nested_children()) {
    EXPECT_EQ(from_stub.run.code, 0) << from_stub.run.err;
    EXPECT_FALSE(from_stub.has("title"));
    EXPECT_FALSE(ends_with(from_stub.run.out, banner()));
    EXPECT_EQ(from_stub.run.err,
              "zembrot: zembrot7.dat was not run: it is a program stub, which runs only nested "
              "(children=nested)\n");
    return;
  }
  // The same file with 1.5 GiB of nothing between the program part and the library: the run
  // reads the blob behind the stub and the library from the end, never the stretch between.
  constexpr uint64_t kGap = 3ull << 29;
  std::string far_file = stubbed.file();
  for (const DirectoryRecord& r : directory_of(far_file))
    put32(far_file, r.record_at + 12, static_cast<uint32_t>(r.offset + kGap));
  Scenario from_far = play(script, far_file, Parent::kLauncher, {}, {stubbed.program.size(), kGap});
#ifndef _WIN32
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(children.ru_maxrss, 1024L * 1024) << "KiB at most in one process of the runs";
#endif
  Scenario from_program = play(script, file_);
  for (const Scenario* run : {&from_stub, &from_far}) {
    EXPECT_EQ(run->run.code, from_program.run.code);
    EXPECT_EQ(run->run.out, from_program.run.out);
    EXPECT_EQ(run->run.err, "");
    for (const char* name : {"title", "contents", "article"}) {
      EXPECT_EQ(slurp(run->folder / (std::string(name) + ".png")),
                slurp(from_program.folder / (std::string(name) + ".png")))
          << name;
    }
  }
}

// The issue tool rewrites the assets inside the program part; the reader shows the file's, also
// when the launcher runs its own copy of the reader's code nested.
TEST_F(IssueRun, AssetsOfTheFileAreTheOnesShown) {
  size_t blob = issue_.program.find(std::string_view(art.magic, sizeof art.magic));
  ASSERT_NE(blob, std::string::npos);
  std::string file = file_;
  size_t first = blob + offsetof(zembrot::assets::ReaderAssets, closing_banner);
  ASSERT_EQ(file[first], ' ');
  file[first] = '*';
  Script script;
  script.past_title().add("key escape");
  Scenario s = play(script, file);
  std::string patched = banner();
  patched[0] = '*';
  EXPECT_TRUE(ends_with(s.run.out, patched)) << s.run.out;
}

// DOS learns from the issue file which program it holds, and how large its image is.
TEST_F(IssueRun, FileNamesTheReaderAndItsImageSize) {
  auto info = zembrot::inspect_program_file((fs::path(ZEMBROT_RUN_DIR) / "zembrot7.dat").string());
  ASSERT_TRUE(info);
  // Where children only run nested (Windows), the file is the stub form: no executable.
  EXPECT_EQ(info->host_executable, bool{ZEMBROT_HAVE_PROCESSES});
  EXPECT_EQ(info->name, reader::kProgramName);
  EXPECT_EQ(info->image_paragraphs, reader::image::kImageParagraphs);
}

// A script that ends with the reader still running stops the run with exit code 3, and the
// message names the reader's file, whichever way the reader runs.
TEST_F(IssueRun, ScriptEndingEarlyStopsTheRunNamingTheReader) {
  Script script;
  script.add("wait 10");
  Scenario s = play(script, file_);
  EXPECT_EQ(s.run.code, 3);
  // The launcher's host then names the stopped reader's exit code, as for any failed child.
  EXPECT_EQ(s.run.err,
            "zembrot7.dat: the input script input.txt has ended and the program was still "
            "running 200000 input queries later; stopped (exit 3)\n"
            "zembrot: zembrot7.dat ended with exit code 3\n");
}

TEST_F(IssueRun, PagesTurnWithinTheirGuards) {
  const int pages = pages_of(issue_.texts[1]);
  ASSERT_GE(pages, 3) << "article 1 is meant to have a few pages";
  Point next = label_of(issue_, reader::kButtonNextPage);
  Point prev = label_of(issue_, reader::kButtonPrevPage);
  Script script;
  script.past_title().click(text_row(0)).shot("opened");
  script.click(prev, "first-prev-held").shot("first-prev");  // nothing before the first page
  for (int p = 1; p < pages; ++p) script.click(next).shot("page" + std::to_string(p));
  script.click(next, "last-next-held").shot("last-next");  // nothing after the last page
  script.click(prev).shot("back");
  script.add("key escape");
  Scenario s = play(script, file_);
  EXPECT_EQ(s.run.code, 0) << s.run.err;

  Image opened = s.shot("opened");
  EXPECT_TRUE(same_screen(opened, oracle_.page(1, 0, text_row(0))));
  EXPECT_EQ(counter(opened), count(1, 0));
  EXPECT_TRUE(
      same_screen(s.shot("first-prev-held"), oracle_.page(1, 0, prev, reader::kButtonPrevPage)));
  EXPECT_TRUE(same_screen(s.shot("first-prev"), oracle_.page(1, 0, prev)));
  for (int p = 1; p < pages; ++p) {
    Image page = s.shot("page" + std::to_string(p));
    EXPECT_TRUE(same_screen(page, oracle_.page(1, uint16_t(p), next))) << "page " << p + 1;
    EXPECT_EQ(counter(page), count(1, p));
    EXPECT_TRUE(window_reads(page, issue_.texts[1], 20 * p, issue_.main_picture(), next));
  }
  auto last = uint16_t(pages - 1);
  EXPECT_TRUE(
      same_screen(s.shot("last-next-held"), oracle_.page(1, last, next, reader::kButtonNextPage)));
  EXPECT_TRUE(same_screen(s.shot("last-next"), oracle_.page(1, last, next)));
  EXPECT_TRUE(same_screen(s.shot("back"), oracle_.page(1, uint16_t(pages - 2), prev)));
  s.keep("opened", "article.png");
}

TEST_F(IssueRun, ArticlesStepWithinTheirGuardsAndReopenOnTheirFirstPage) {
  const int last = last_article();
  Point next_article = label_of(issue_, reader::kButtonNextArticle);
  Point prev_article = label_of(issue_, reader::kButtonPrevArticle);
  Point index = label_of(issue_, reader::kButtonContents);
  Point next_page = label_of(issue_, reader::kButtonNextPage);
  Script script;
  script.past_title();
  // In contents mode the article buttons and the contents button only animate.
  script.click(next_article, "contents-next-held").click(prev_article).click(index);
  script.shot("contents-still");
  // A line below the last article's opens nothing.
  script.click(text_row(last)).shot("below-the-list");
  // Article 1: previous article does not lead to the contents.
  script.click(text_row(0)).click(prev_article, "first-prev-held").shot("first-prev");
  script.click(next_article).shot("second");
  // Read on, go back, open article 1 again: it starts on its first page.
  script.click(index).click(text_row(0)).click(next_page).click(index);
  script.click(text_row(0)).shot("reopened");
  // The last article: next article only animates; previous article steps back.
  script.click(index).click(text_row(last - 1)).shot("last");
  script.click(next_article, "last-next-held").shot("last-next");
  script.click(prev_article).shot("before-last");
  script.add("key escape");
  Scenario s = play(script, file_);
  EXPECT_EQ(s.run.code, 0) << s.run.err;

  EXPECT_TRUE(same_screen(s.shot("contents-next-held"),
                          oracle_.page(0, 0, next_article, reader::kButtonNextArticle)));
  EXPECT_TRUE(same_screen(s.shot("contents-still"), oracle_.page(0, 0, index)));
  EXPECT_TRUE(same_screen(s.shot("below-the-list"), oracle_.page(0, 0, text_row(last))));
  EXPECT_TRUE(same_screen(s.shot("first-prev-held"),
                          oracle_.page(1, 0, prev_article, reader::kButtonPrevArticle)));
  Image first = s.shot("first-prev");
  EXPECT_TRUE(same_screen(first, oracle_.page(1, 0, prev_article)));
  EXPECT_EQ(counter(first), count(1, 0));
  EXPECT_TRUE(same_screen(s.shot("second"), oracle_.page(2, 0, next_article)));
  EXPECT_TRUE(same_screen(s.shot("reopened"), oracle_.page(1, 0, text_row(0))));
  EXPECT_TRUE(same_screen(s.shot("last"), oracle_.page(last, 0, text_row(last - 1))));
  EXPECT_TRUE(same_screen(s.shot("last-next-held"),
                          oracle_.page(last, 0, next_article, reader::kButtonNextArticle)));
  EXPECT_TRUE(same_screen(s.shot("last-next"), oracle_.page(last, 0, next_article)));
  EXPECT_TRUE(same_screen(s.shot("before-last"), oracle_.page(last - 1, 0, prev_article)));
}

// An issue of its own with a contents of three pages, so that articles open from a later page:
// the contents button and the right button must come back to that page.
TEST_F(IssueRun, ContentsButtonAndRightButtonReturnToTheContentsPageOfTheArticle) {
  Issue big = issue_;
  big.texts.assign(1, "");
  constexpr int kArticles = 44;  // 20 + 20 + 4 contents lines
  for (int i = 1; i <= kArticles; ++i) {
    big.texts[0] += "ARTICLE " + two_digits(i) + "\r\n";
    std::string text;
    for (int line = 1; line <= 20 + i; ++line) {
      text += "ARTICLE " + two_digits(i) + " LINE " + std::to_string(line) + "\r\n";
    }
    big.texts.push_back(text);
  }
  Oracle oracle(big);
  Point next_page = label_of(big, reader::kButtonNextPage);
  Point prev_page = label_of(big, reader::kButtonPrevPage);
  Point index = label_of(big, reader::kButtonContents);
  Point anywhere{150, 100};
  Script script;
  script.past_title().click(prev_page).click(next_page).shot("contents2");
  script.click(text_row(2)).shot("article23");
  script.click(index).shot("index");
  script.click(text_row(0)).click(next_page).shot("article21-page2");
  script.click(anywhere, "right-held", "right").shot("right");
  script.click(next_page).click(next_page, "contents3-next-held").click(prev_page);
  script.click(prev_page).shot("contents1");
  script.click(anywhere, "contents-right-held", "right");
  script.add("key escape");
  Scenario s = play(script, big.file());
  EXPECT_EQ(s.run.code, 0) << s.run.err;

  Image contents2 = s.shot("contents2");
  EXPECT_TRUE(same_screen(contents2, oracle.page(0, 1, next_page)));
  EXPECT_EQ(counter(contents2), "02/03");
  EXPECT_TRUE(window_reads(contents2, big.texts[0], 20, big.main_picture(), next_page));
  EXPECT_TRUE(same_screen(s.shot("article23"), oracle.page(23, 0, text_row(2))));
  Image back = s.shot("index");
  EXPECT_TRUE(same_screen(back, oracle.page(0, 1, index)));
  EXPECT_EQ(counter(back), "02/03");
  Image article21 = s.shot("article21-page2");
  EXPECT_TRUE(same_screen(article21, oracle.page(21, 1, next_page)));
  EXPECT_EQ(counter(article21), "02/03");
  EXPECT_TRUE(window_reads(article21, big.texts[21], 20, big.main_picture(), next_page));
  // The right button shows the contents button pressed while it is held, wherever it is.
  EXPECT_TRUE(
      same_screen(s.shot("right-held"), oracle.page(0, 1, anywhere, reader::kButtonContents)));
  EXPECT_TRUE(same_screen(s.shot("right"), oracle.page(0, 1, anywhere)));
  EXPECT_TRUE(same_screen(s.shot("contents3-next-held"),
                          oracle.page(0, 2, next_page, reader::kButtonNextPage)));
  Image first = s.shot("contents1");
  EXPECT_TRUE(same_screen(first, oracle.page(0, 0, prev_page)));
  EXPECT_EQ(counter(first), "01/03");
  EXPECT_TRUE(same_screen(s.shot("contents-right-held"),
                          oracle.page(0, 0, anywhere, reader::kButtonContents)));
}

TEST_F(IssueRun, KeysTypedWhileTheTitleWaitsAreAllDiscarded) {
  Script script;
  script.add("key space").add("key q").add("wait 10").shot("main").add("key x");
  Scenario s = play(script, file_);
  EXPECT_EQ(s.run.code, 0) << s.run.err;
  EXPECT_TRUE(same_screen(s.shot("main"), oracle_.page(0, 0, {1, 1})));
  EXPECT_TRUE(ends_with(s.run.out, banner()));
}

TEST_F(IssueRun, KeyTypedDuringTheFadeOutQuitsAtOnce) {
  // The title's key wait takes three queries: the check that finds space, its read and the
  // check that finds the buffer empty. The fade-out and the preparation of the main screen ask
  // nothing, so a key that arrives at the next query was typed while they ran; the main loop
  // finds it at its first still poll. A reader that lost it would still be there for the shot.
  Script script;
  script.add("key space").add("wait 2").add("key q").add("wait 10").shot("too-late");
  Scenario s = play(script, file_);
  EXPECT_EQ(s.run.code, 0) << s.run.err;
  EXPECT_FALSE(s.has("too-late"));
  EXPECT_TRUE(ends_with(s.run.out, banner()));
}

// The host's page keys: each is a click on its button through the mouse driver, so a script
// of keys shows the same screens, pointer included, as a script of the clicks themselves. Keys
// that are no page key still quit.
TEST_F(IssueRun, PageKeysShowTheSameScreensAsClicksOnTheirButtons) {
  struct Turn {
    const char* key;
    int button;
  };
  const Turn turns[] = {{"right", reader::kButtonNextPage},   {"pgdn", reader::kButtonNextPage},
                        {"left", reader::kButtonPrevPage},    {"pgup", reader::kButtonPrevPage},
                        {"down", reader::kButtonNextArticle}, {"down", reader::kButtonNextArticle},
                        {"up", reader::kButtonPrevArticle},   {"home", reader::kButtonContents}};
  Script clicks, keys;
  clicks.past_title().click(text_row(0));
  keys.past_title().click(text_row(0));
  int n = 0;
  for (const Turn& t : turns) {
    std::string name = "turn" + std::to_string(n++);
    clicks.click(label_of(issue_, t.button)).shot(name);
    keys.add(std::string("key ") + t.key).shot(name);
  }
  keys.add("key end").add("wait 10").shot("after-end");
  Scenario by_click = play(clicks, file_);
  Scenario by_key = play(keys, file_);
  EXPECT_EQ(by_key.run.code, 0) << by_key.run.err;
  EXPECT_EQ(by_key.run.err, "");
  for (int i = 0; i < n; ++i) {
    std::string name = "turn" + std::to_string(i);
    EXPECT_TRUE(same_screen(by_key.shot(name), by_click.shot(name).pixels))
        << "after key " << turns[i].key;
  }
  // The turns really went somewhere: article 1's second page, then article 2 and 3.
  EXPECT_EQ(counter(by_key.shot("turn0")), count(1, 1));
  EXPECT_EQ(counter(by_key.shot("turn1")), count(1, 2));
  EXPECT_FALSE(same_screen(by_key.shot("turn4"), by_key.shot("turn3").pixels));
  EXPECT_FALSE(by_key.has("after-end"));
  EXPECT_TRUE(ends_with(by_key.run.out, banner()));
}

// The keyboard's way through the contents: Down moves the reader's pointer from line to line,
// Enter (or Space) clicks there and opens that line's article; on an article Down is the next
// article again, and Escape still quits.
TEST_F(IssueRun, DownThroughTheContentsAndEnterOpenAnArticle) {
  auto row = [](int r) {
    return Point{0,
                 static_cast<uint16_t>(reader::kTextWindowFirstRow + r * reader::kTextRowHeight)};
  };
  Script keys;
  keys.past_title().add("key down").add("key down").add("key down").add("wait 6").shot("chosen");
  keys.add("key enter").add("wait 12").shot("opened");
  keys.add("key down").add("wait 12").shot("next");
  keys.add("key home").add("wait 12").add("key up").add("wait 6").shot("last-line");
  keys.add("key up").add("key space").add("wait 12").shot("by-space").add("key escape");
  Scenario s = play(keys, file_);
  EXPECT_EQ(s.run.code, 0) << s.run.err;
  EXPECT_TRUE(same_screen(s.shot("chosen"), oracle_.page(0, 0, row(2))));
  EXPECT_TRUE(same_screen(s.shot("opened"), oracle_.page(3, 0, row(2))));
  EXPECT_EQ(counter(s.shot("next")), count(4, 0));
  // From the Index button's label, below the window, Up finds the contents' last line of text:
  // the line under the last article's; the one above it opens the last article.
  EXPECT_TRUE(same_screen(s.shot("last-line"), oracle_.page(0, 0, row(last_article()))));
  EXPECT_TRUE(
      same_screen(s.shot("by-space"), oracle_.page(last_article(), 0, row(last_article() - 1))));
  EXPECT_TRUE(ends_with(s.run.out, banner()));
}

TEST_F(IssueRun, WithTheOriginalKeysAnArrowQuits) {
  Script script;
  script.past_title().click(text_row(0)).add("key right").add("wait 10").shot("still-there");
  Scenario s = play(script, file_, Parent::kLauncher, {"ZEMBROT_KEYS=original"});
  EXPECT_EQ(s.run.code, 0) << s.run.err;
  EXPECT_FALSE(s.has("still-there"));
  EXPECT_TRUE(ends_with(s.run.out, banner()));
}

// Damage to the issue file and the text the reader must stop with. Through the launcher the
// text shows after its lines and the launcher ends normally; the stand-in parent reports what
// the launcher does not look at: the reader's exit code, the video mode it left and whether it
// asked for the music.
struct Damage {
  const char* name;
  void (*patch)(std::string& file);
  const char* text;
  int starts;  // 1 when the music is started before the stop
};

void bad_magic(std::string& f) {
  f.back() = '?';
}
void count_zero(std::string& f) {
  f[f.size() - kTrailerBytes] = 0, f[f.size() - kTrailerBytes + 1] = 0;
}
// The texts' entry missing: found only after the title, with the music started.
void articles_missing(std::string& f) {
  for (const DirectoryRecord& r : directory_of(f)) {
    if (r.name == "ARTICLES.Z07") f[r.record_at + 7] = 'X';
  }
}
// The pictures' entry moved so close to the end that the first read comes up short.
void graphics_short(std::string& f) {
  for (const DirectoryRecord& r : directory_of(f)) {
    if (r.name == "GRAPHICS.Z07") put32(f, r.record_at + 12, static_cast<uint32_t>(f.size() - 100));
  }
}

void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.name;
}

class LibraryError : public ::testing::TestWithParam<Damage> {};

TEST_P(LibraryError, GivesItsTextInTextModeAndExits255) {
  std::string file = issue_file();
  GetParam().patch(file);
  Script script;
  script.add("key space");  // for the damage found only after the title

  Scenario own = play(script, file, Parent::kStandIn);
  EXPECT_EQ(own.run.code, 255) << own.run.err;
  EXPECT_EQ(own.run.out, GetParam().text);
  // The host names the failed program once, before the parent carries on.
  EXPECT_EQ(own.run.err,
            "zembrot: zembrot7.dat ended with exit code 255\n"
            "reader ran, exit 255, mode 03h, starts " +
                std::to_string(GetParam().starts) + "\n");

  // The launcher looks at neither result and ends with 0; only the host's line tells.
  Scenario through = play(script, file);
  EXPECT_EQ(through.run.code, 0) << through.run.err;
  EXPECT_TRUE(ends_with(through.run.out, GetParam().text)) << through.run.out;
  EXPECT_NE(through.run.err.find("zembrot: zembrot7.dat ended with exit code 255\n"),
            std::string::npos)
      << through.run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, LibraryError,
    ::testing::Values(
        Damage{"BadMagic", bad_magic, "library file not found.\a\r\n", 1},
        Damage{"CountZero", count_zero, "file not found in library.\a\r\n", 0},
        Damage{"ArticlesMissing", articles_missing, "file not found in library.\a\r\n", 1},
        Damage{"ShortRead", graphics_short, "error while reading library file.\a\r\n", 0}),
    [](const ::testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

#endif

}  // namespace
