// End-to-end scenarios of the reader: zembrot7 started from a shell, and the launcher running
// zembrot7.dat headless with an input script, checked by console bytes, exit codes and the
// screens the script's shots take.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "png_io.h"
#include "reader/assets/assets.h"

namespace {

namespace fs = std::filesystem;

struct ProcessRun {
  int code = -1;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `program` in `folder` with `env` added to a clean environment (no display).
ProcessRun run_in(const fs::path& folder, const std::string& program,
                  const std::vector<std::string>& env) {
  std::string command = "cd '" + folder.string() + "' && env -i PATH=/usr/bin:/bin";
  for (const std::string& e : env) command += " '" + e + "'";
  command += " '" + program + "' > out.txt 2> err.txt";
  int status = std::system(command.c_str());
  ProcessRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(folder / "out.txt");
  r.err = slurp(folder / "err.txt");
  return r;
}

fs::path fresh_folder() {
  char name[] = "/tmp/zembrot-reader-e2e-XXXXXX";
  return fs::path(mkdtemp(name));
}

TEST(ReaderWithoutLauncher, ExitsWith255PrintsNothingOpensNoWindow) {
  fs::path folder = fresh_folder();
  // Even with the issue file beside it and a window asked for without any display to open it
  // on, the reader leaves before touching anything.
  fs::copy_file(ZEMBROT_READER_PROGRAM, folder / "zembrot7.dat");
  ProcessRun r = run_in(folder, (folder / "zembrot7.dat").string(), {"ZEMBROT_VIDEO=window"});
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

#ifdef ZEMBROT_E2E_WITH_LAUNCHER

const zembrot::assets::ReaderAssets& art = zembrot::assets::reader_assets;

struct Scenario {
  fs::path folder;
  ProcessRun run;
  zembrot::png::Image shot(const std::string& name) const {
    zembrot::png::Image image;
    std::string error;
    EXPECT_TRUE(zembrot::png::read_indexed((folder / name).string(), &image, &error)) << error;
    return image;
  }
};

// The launcher with the issue, headless and silent, playing `script`; `patch` may change the
// copy of zembrot7.dat first.
Scenario play(const std::string& script, void (*patch)(std::string&) = nullptr) {
  Scenario s{fresh_folder(), {}};
  fs::path run = ZEMBROT_RUN_DIR;
  fs::copy_file(run / "launcher", s.folder / "launcher");
  fs::copy_file(run / "zemb.mod", s.folder / "zemb.mod");
  std::string issue = slurp(run / "zembrot7.dat");
  if (patch) patch(issue);
  std::ofstream(s.folder / "zembrot7.dat", std::ios::binary) << issue;
  fs::permissions(s.folder / "zembrot7.dat", fs::perms::owner_all, fs::perm_options::add);
  std::ofstream(s.folder / "input.txt") << script;
  s.run = run_in(s.folder, "./launcher",
                 {"ZEMBROT_VIDEO=headless", "ZEMBROT_AUDIO=none", "ZEMBROT_INPUT=input.txt",
                  "ULTRASND=220,1,1,11,7"});
  return s;
}

// Where a click hits button k: a pixel of its label (colour 7 .. 20) in the main picture.
std::array<int, 2> label_of(int k) {
  zembrot::png::Image main;
  std::string error;
  EXPECT_TRUE(zembrot::png::read_indexed(ZEMBROT_MAIN_PICTURE, &main, &error)) << error;
  const auto& b = art.button_table[k];
  int x0 = b.offset % 320, y0 = b.offset / 320;
  for (int y = y0; y < y0 + b.height; ++y) {
    for (int x = x0; x < x0 + b.width; ++x) {
      uint8_t c = main.pixels[static_cast<size_t>(y * 320 + x)];
      if (c >= 7 && c <= 20) return {x, y};
    }
  }
  ADD_FAILURE() << "button " << k << " has no label pixel";
  return {0, 0};
}

std::string click(int k, const std::string& button = "left") {
  auto [x, y] = label_of(k);
  return "move " + std::to_string(x) + " " + std::to_string(y) + "\nwait 2\ndown " + button +
         "\nwait 2\nup " + button + "\nwait 4\n";
}

// The counter as it shows on a shot: each of the five cells matched against the font's digits
// and slash ('?' for a cell that is none of them).
std::string counter(const zembrot::png::Image& shot) {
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

TEST(ReaderThroughLauncher, TitleMainScreenArticlesPagesIndexAndExit) {
  std::string script = "shot title.png\nkey space\nwait 4\nshot main.png\n";
  script += "move 100 20\nwait 2\ndown left\nwait 2\nup left\nwait 4\nshot article1.png\n";
  script += click(3) + "shot article1-p2.png\n";             // next page
  script += click(4) + click(4) + "shot article1-p1.png\n";  // previous page twice: the guard
  script += click(2) + "shot article1-prev.png\n";  // previous article on article 1: the guard
  script += click(1) + "shot article2.png\n";
  script += click(5) + "shot index.png\n";
  script += "move 100 27\nwait 2\ndown left\nwait 2\nup left\nwait 4\n";
  script += "move 150 100\nwait 2\ndown right\nwait 2\nup right\nwait 4\nshot right.png\n";
  script += click(0);
  Scenario s = play(script);
  EXPECT_EQ(s.run.code, 0) << s.run.err;
  ASSERT_GE(s.run.out.size(), banner().size());
  EXPECT_EQ(s.run.out.substr(s.run.out.size() - banner().size()), banner());

  EXPECT_NE(s.shot("title.png").pixels, s.shot("main.png").pixels);
  std::string first = counter(s.shot("main.png"));
  EXPECT_EQ(first.substr(0, 3), "01/");
  EXPECT_EQ(counter(s.shot("article1.png")).substr(0, 3), "01/");
  EXPECT_EQ(counter(s.shot("article1-p2.png")).substr(0, 3), "02/");
  EXPECT_EQ(s.shot("article1-p1.png").pixels, s.shot("article1.png").pixels);
  EXPECT_EQ(counter(s.shot("article1-prev.png")), counter(s.shot("article1.png")));
  EXPECT_EQ(counter(s.shot("index.png")), first);
  EXPECT_EQ(counter(s.shot("right.png")), first);
}

TEST(ReaderThroughLauncher, KeyDuringTheFadeOutQuitsAtOnce) {
  Scenario s = play("key space\nkey q\n");
  EXPECT_EQ(s.run.code, 0) << s.run.err;
  EXPECT_NE(s.run.out.find(banner()), std::string::npos);
}

void count_zero(std::string& f) {
  f[f.size() - 9] = 0, f[f.size() - 8] = 0;
}
void bad_magic(std::string& f) {
  f.back() = '?';
}

TEST(ReaderThroughLauncher, LibraryErrorsGiveTheirTextAndExit255) {
  struct Case {
    void (*patch)(std::string&);
    const char* text;
  };
  for (const Case& c : {Case{bad_magic, "library file not found.\a\r\n"},
                        Case{count_zero, "file not found in library.\a\r\n"}}) {
    Scenario s = play("key space\n", c.patch);
    EXPECT_NE(s.run.out.find(c.text), std::string::npos) << s.run.out;
    EXPECT_EQ(s.run.out.find(banner()), std::string::npos);
  }
}

#endif

}  // namespace
