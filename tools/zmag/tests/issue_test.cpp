// zmag on a small issue folder made here: the built file's layout, the rewritten asset blob,
// reproducible output, the extract round trip, and the refusals of broken folders.
#include "issue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/dos/program_file.h"
#include "platform/image/png_io.h"
#include "screens.h"
#include "tests/support/grey_png.h"
#include "tests/support/scratch.h"

namespace zembrot::zmag {
namespace {
namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void spit(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The closing banner: the name line, then five contact lines ending in column 79.
std::string banner_source() {
  std::string text = " ZEMBROT disk magazine, issue 7, MCMXCVI, by the Zembrot crew\n";
  for (const std::string line :
       {"ZEMBROT 7 Support:", "Writer of the crew", "P.O. Box 12", "00-000 Oldtown", "Poland"})
    text += std::string(79 - line.size(), ' ') + line + "\n";
  return text;
}

// A fresh issue folder in a temporary place, removed again at the end of the test.
class ZmagIssue : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (root_ / "issue").string();
    art::Shapes shapes;
    art::Problems problems;
    const std::string font = slurp(ZEMBROT_FONT_TXT);
    ASSERT_TRUE(art::parse_font(font, "font.txt", &shapes, &problems));
    screens_ = art::draw_issue_screens(shapes);
    spit(dir_ + "/font/font.txt", font);
    write_screen("title.png", screens_.title.pixels, screens_.title.palette);
    write_screen("main.png", screens_.main.pixels, screens_.main.palette);
    write_screen("pressed.png", screens_.pressed.pixels, screens_.main.palette);
    spit(dir_ + "/texts/00-contents.txt", "First article\nSecond article, zażółć\n\n");
    spit(dir_ + "/texts/01-first.txt", "Hello.\nThis is the first text.\n");
    spit(dir_ + "/texts/02-second.txt", "Gęślą jaźń.\n");
    spit(dir_ + "/texts/hi_ripp.txt", "Hi, ripper!\n");
    spit(dir_ + "/texts/closing_banner.txt", banner_source());
    spit(dir_ + "/music/zemb.mod", std::string(1084, 'M'));
    // A stand-in reader program: some code bytes around an asset blob, as the build makes it.
    assets::ReaderAssets blank{};
    std::memcpy(blank.magic, kAssetsMagic, sizeof blank.magic);
    std::string program =
        "\x7f"
        "ELF stand-in reader program ";
    program.append(reinterpret_cast<const char*>(&blank), sizeof blank);
    program.append(300, '\x90');
    blob_at_ = 29;
    reader_ = (root_ / "reader.bin").string();
    spit(reader_, program);
  }
  void write_screen(const std::string& name, const std::vector<uint8_t>& pixels,
                    const std::array<uint8_t, 768>& palette) {
    fs::create_directories(dir_ + "/graphics");
    std::string error;
    ASSERT_TRUE(png::write_indexed_vga(dir_ + "/graphics/" + name, pixels.data(), 320, 200,
                                       palette.data(), &error))
        << error;
  }

  // Loads and builds dir into out; returns the problems (empty on success).
  std::vector<std::string> build(const std::string& dir, const std::string& out,
                                 bool keep = false) {
    return build_as(dir, out, keep ? ProgramPart::kKeep : ProgramPart::kRewriteAssets);
  }
  std::vector<std::string> build_as(const std::string& dir, const std::string& out,
                                    ProgramPart part, const std::string& reader = "") {
    Issue issue;
    std::vector<std::string> messages;
    if (!load_issue(dir, IssueParts::kAll, &issue, &messages)) return messages;
    std::string error;
    if (!build_issue(issue, reader.empty() ? reader_ : reader, part, out, &error)) return {error};
    return {};
  }

  zembrot::test_support::ScratchFolder scratch_{"zmag-issue"};
  const fs::path& root_ = scratch_.path();
  std::string dir_, reader_;
  size_t blob_at_ = 0;
  art::IssueScreens screens_;
};

TEST_F(ZmagIssue, BuildsTheLibraryAndRewritesTheAssets) {
  const std::string out = (root_ / "out").string();
  const auto problems = build(dir_, out);
  ASSERT_TRUE(problems.empty()) << problems.front();
  const std::string file = slurp(out + "/zembrot7.dat");
  const std::string program = slurp(reader_);
  EXPECT_EQ(slurp(out + "/zemb.mod"), std::string(1084, 'M'));

  std::vector<DirectoryRecord> records;
  std::string error;
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  ASSERT_TRUE(read_directory(bytes, &records, &error)) << error;
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].name, "HI_RIPP.TXT");
  EXPECT_EQ(records[1].name, "DATAS.Z07");
  EXPECT_EQ(records[2].name, "GRAPHICS.Z07");
  EXPECT_EQ(records[3].name, "ARTICLES.Z07");
  // Data in reverse order right behind the program part, without gaps, up to the directory.
  EXPECT_EQ(records[3].offset, program.size());
  EXPECT_EQ(records[2].offset, records[3].offset + records[3].size);
  EXPECT_EQ(records[1].offset, records[2].offset + records[2].size);
  EXPECT_EQ(records[0].offset, records[1].offset + records[1].size);
  EXPECT_EQ(records[0].offset + records[0].size, file.size() - 9 - 4 * 20);
  EXPECT_EQ(records[2].size, 128768u);
  EXPECT_EQ(records[1].size, 8u);  // three texts: count + three sizes
  const std::string datas = file.substr(records[1].offset, 8);
  EXPECT_EQ(datas[0], 3);
  EXPECT_EQ(file.substr(records[0].offset, records[0].size), "Hi, ripper!\r\n");

  // GRAPHICS.Z07: title palette, title picture, main picture.
  const std::string graphics = file.substr(records[2].offset, records[2].size);
  EXPECT_EQ(std::memcmp(graphics.data(), screens_.title.palette.data(), 768), 0);
  EXPECT_EQ(std::memcmp(graphics.data() + 768, screens_.title.pixels.data(), 64000), 0);
  EXPECT_EQ(std::memcmp(graphics.data() + 64768, screens_.main.pixels.data(), 64000), 0);

  // The blob now carries the issue's assets; the program around it is unchanged.
  EXPECT_EQ(file.substr(0, blob_at_), program.substr(0, blob_at_));
  const size_t after = blob_at_ + sizeof(assets::ReaderAssets);
  EXPECT_EQ(file.substr(after, program.size() - after), program.substr(after));
  assets::ReaderAssets blob;
  std::memcpy(&blob, file.data() + blob_at_, sizeof blob);
  EXPECT_EQ(std::memcmp(blob.main_palette, screens_.main.palette.data(), 768), 0);
  EXPECT_EQ(std::memcmp(blob.pressed_picture, screens_.pressed.pixels.data(), 64000), 0);
  EXPECT_EQ(blob.cursor_image[0], 101);
  EXPECT_EQ(blob.cursor_image[7 * 8 + 7], 105);
  const uint16_t table[6][3] = {{54674, 35, 18}, {54940, 34, 18}, {55211, 29, 16},
                                {55784, 23, 13}, {55747, 23, 13}, {54412, 34, 18}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(blob.button_table[k].offset, table[k][0]) << k;
    EXPECT_EQ(blob.button_table[k].width, table[k][1]) << k;
    EXPECT_EQ(blob.button_table[k].height, table[k][2]) << k;
  }
  const std::string banner(blob.closing_banner, blob.closing_banner_length);
  EXPECT_EQ(banner.substr(0, 8), " ZEMBROT");
  EXPECT_EQ(banner.substr(banner.size() - 5), "\r\n\r\n$");
}

TEST_F(ZmagIssue, ReproducibleAndExtractRoundTrip) {
  const std::string a = (root_ / "a").string(), b = (root_ / "b").string();
  ASSERT_TRUE(build(dir_, a).empty());
  ASSERT_TRUE(build(dir_, b).empty());
  const std::string built = slurp(a + "/zembrot7.dat");
  EXPECT_EQ(built, slurp(b + "/zembrot7.dat"));

  const std::string x = (root_ / "extracted").string();
  std::vector<std::string> notes;
  std::string error;
  ASSERT_TRUE(extract_issue(a + "/zembrot7.dat", x, &notes, &error)) << error;
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(slurp(x + "/texts/02-article.txt"), "Gęślą jaźń.\n");
  EXPECT_EQ(slurp(x + "/library/HI_RIPP.TXT"), "Hi, ripper!\r\n");
  // The extracted folder, given its music back, builds the very same file.
  spit(x + "/music/zemb.mod", std::string(1084, 'M'));
  const std::string c = (root_ / "c").string();
  const auto problems = build(x, c);
  ASSERT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(slurp(c + "/zembrot7.dat"), built);
}

TEST_F(ZmagIssue, AssetsSourceIsReproducible) {
  Issue issue;
  std::vector<std::string> messages;
  ASSERT_TRUE(load_issue(dir_, IssueParts::kAssets, &issue, &messages));
  const std::string one = assets_source(make_reader_assets(issue));
  const std::string two = assets_source(make_reader_assets(issue));
  EXPECT_EQ(one, two);
  EXPECT_NE(one.find("section(\".zembrot_assets\")"), std::string::npos);
  EXPECT_NE(one.find("90,77,65,71"), std::string::npos);  // "ZMAG", the blob's magic
}

TEST_F(ZmagIssue, LayoutWarningsFailNothingAndLayoutErrorsFailTheFolder) {
  // 21 lines: the last page shows one line. A warning, kept apart from the problems.
  std::string text;
  for (int i = 0; i < 21; ++i) text += "line\n";
  spit(dir_ + "/texts/02-second.txt", text);
  Issue issue;
  std::vector<std::string> messages;
  ASSERT_TRUE(load_issue(dir_, IssueParts::kAll, &issue, &messages)) << messages.at(0);
  ASSERT_EQ(issue.warnings.size(), 1u);
  EXPECT_NE(issue.warnings[0].find("02-second.txt:21:1: warning: page 2, the last"),
            std::string::npos)
      << issue.warnings[0];
  // A box across the page break is an error.
  spit(dir_ + "/texts/02-second.txt", std::string(19, '\n') + "┌┐\n└┘\n\n" + text);
  messages.clear();
  EXPECT_FALSE(load_issue(dir_, IssueParts::kAll, &issue, &messages));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("straddles the break between pages"), std::string::npos)
      << messages[0];
}

TEST_F(ZmagIssue, ProgramMustHoldTheBlobExactlyOnce) {
  std::string program = slurp(reader_);
  spit(reader_, "plain program without assets");
  auto problems = build(dir_, (root_ / "o1").string());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("holds no asset blob"), std::string::npos) << problems[0];
  EXPECT_TRUE(build(dir_, (root_ / "o2").string(), /*keep=*/true).empty());
  EXPECT_EQ(slurp((root_ / "o2/zembrot7.dat").string()).substr(0, 28),
            "plain program without assets");
  program.append(kAssetsMagic, sizeof kAssetsMagic);
  spit(reader_, program);
  problems = build(dir_, (root_ / "o3").string());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("2 times"), std::string::npos) << problems[0];
}

TEST_F(ZmagIssue, StubNamesTheReadersProgramAndCarriesTheAssets) {
  // The stand-in program names no program: there is nothing for a stub to name.
  auto problems = build_as(dir_, (root_ / "o1").string(), ProgramPart::kStub);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("names no program"), std::string::npos) << problems[0];

  // A reader whose stub names "zembrot7": the stub stays, the blob behind it is rewritten, the
  // library follows and lists with offsets from the start of the file.
  auto record = make_program_stub("zembrot7", 0x2400);
  std::string reader(record.begin(), record.end());
  reader += slurp(reader_).substr(blob_at_, sizeof(assets::ReaderAssets));
  const std::string stub_reader = (root_ / "stub-reader.dat").string();
  spit(stub_reader, reader);
  ASSERT_TRUE(build_as(dir_, (root_ / "o2").string(), ProgramPart::kStub, stub_reader).empty());
  const std::string file = slurp((root_ / "o2/zembrot7.dat").string());
  auto info = inspect_program_file((root_ / "o2/zembrot7.dat").string());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "zembrot7");
  EXPECT_EQ(info->image_paragraphs, 0x2400);
  EXPECT_FALSE(info->host_executable);
  assets::ReaderAssets blob;
  std::memcpy(&blob, file.data() + kProgramStubBytes, sizeof blob);
  EXPECT_EQ(std::memcmp(blob.main_palette, screens_.main.palette.data(), 768), 0);
  std::vector<DirectoryRecord> records;
  std::string error;
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  ASSERT_TRUE(read_directory(bytes, &records, &error)) << error;
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3].offset, kProgramStubBytes + sizeof blob);
  // A built stub file serves as the reader of the next build, as an executable one does.
  ASSERT_TRUE(build_as(dir_, (root_ / "o3").string(), ProgramPart::kStub,
                       (root_ / "o2/zembrot7.dat").string())
                  .empty());
  EXPECT_EQ(slurp((root_ / "o3/zembrot7.dat").string()), file);
}

struct BrokenFolder {
  const char* name;
  std::function<void(ZmagIssue*, const std::string& dir)> damage;
  const char* expected;  // a piece of the one problem reported
};

class ZmagRefuses : public ZmagIssue, public ::testing::WithParamInterface<BrokenFolder> {
 public:
  void put_pixel(const std::string& name, int x, int y, uint8_t c) {
    std::vector<uint8_t> px = name == "title.png" ? screens_.title.pixels : screens_.main.pixels;
    px[y * 320 + x] = c;
    write_screen(name, px, name == "title.png" ? screens_.title.palette : screens_.main.palette);
  }
};

TEST_P(ZmagRefuses, BrokenIssueFolder) {
  GetParam().damage(this, dir_);
  const auto problems = build(dir_, (root_ / "out").string());
  // One problem, or for a font shape the shape and the letters copied from it.
  ASSERT_FALSE(problems.empty()) << "built";
  EXPECT_LE(problems.size(), 2u) << problems.back();
  EXPECT_NE(problems[0].find(GetParam().expected), std::string::npos) << problems[0];
  EXPECT_FALSE(fs::exists(root_ / "out" / "zembrot7.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Zmag, ZmagRefuses,
    ::testing::Values(
        BrokenFolder{"LabelColourOutsideTheButtons",
                     [](ZmagIssue* fixture, const std::string&) {
                       static_cast<ZmagRefuses*>(fixture)->put_pixel("main.png", 60, 180, 9);
                     },
                     "graphics/main.png:pixel (60, 180): colour 9: label colours 7..20"},
        BrokenFolder{
            "TitleColourAbove99",
            [](ZmagIssue* fixture, const std::string&) {
              static_cast<ZmagRefuses*>(fixture)->put_pixel("title.png", 5, 6, 140);
            },
            "graphics/title.png:pixel (5, 6): colour 140: the title may use colours 0..99"},
        BrokenFolder{"PictureWithoutPalette",
                     [](ZmagIssue*, const std::string& dir) {
                       test_support::write_grey_png(dir + "/graphics/pressed.png", 320, 200);
                     },
                     "pressed.png: not an indexed (palette) PNG"},
        BrokenFolder{"WrongSize",
                     [](ZmagIssue*, const std::string& dir) {
                       std::vector<uint8_t> px(64 * 64);
                       uint8_t pal[768] = {};
                       png::write_indexed_vga(dir + "/graphics/title.png", px.data(), 64, 64, pal,
                                              nullptr);
                     },
                     "title.png: the picture is 64 x 64 pixels; it must be 320 x 200"},
        BrokenFolder{"FontShapeTouchesTheEdge",
                     [](ZmagIssue*, const std::string& dir) {
                       std::string font = slurp(dir + "/font/font.txt");
                       const size_t at = font.find("@65 A\n") + 6;
                       font.replace(at, 6, ".#####");
                       spit(dir + "/font/font.txt", font);
                     },
                     "glyph 65 reaches its cell's right column"},
        BrokenFolder{"LineOf54Characters",
                     [](ZmagIssue*, const std::string& dir) {
                       spit(dir + "/texts/01-first.txt", std::string(54, 'x') + "\n");
                     },
                     "01-first.txt:1:"},
        BrokenFolder{"CharacterWithoutCode",
                     [](ZmagIssue*, const std::string& dir) {
                       spit(dir + "/texts/02-second.txt", "Snow \u2603\n");
                     },
                     "02-second.txt:1:6"},
        BrokenFolder{"BrowserNamesWithAnUnknownLine",
                     [](ZmagIssue*, const std::string& dir) {
                       spit(dir + "/texts/browser.txt", "# names\ntitle My Issue\n");
                     },
                     "texts/browser.txt:2: expected 'name TEXT' or 'description TEXT'"},
        BrokenFolder{
            "MissingModule",
            [](ZmagIssue*, const std::string& dir) { fs::remove(dir + "/music/zemb.mod"); },
            "the music module is missing"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zembrot::zmag
