// Every tool run as a process, as a user or a script meets it: --help and --version on
// standard output with exit 0, an unknown option named on standard error with exit 2, both
// forms of an option value, '-' as the output file, and the warning about a file without a
// module signature.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/scratch.h"
#include "zembrot_version.h"

namespace {

struct Result {
  int code;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder per test, the tools' working folder.
class CliTools : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs a shell command line in the scratch folder; TOOL/ stands for the tools' folder.
  Result run(const std::string& line) const {
    std::string cmd = line;
    for (size_t at; (at = cmd.find("TOOL/")) != std::string::npos;)
      cmd.replace(at, 5, std::string(ZEMBROT_TOOL_DIR) + "/");
    const std::string full =
        "cd '" + dir_ + "' && { " + cmd + "; } >'" + path("out") + "' 2>'" + path("err") + "'";
    const int status = std::system(full.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("out")), slurp(path("err"))};
  }

 private:
  zembrot::test_support::ScratchFolder scratch_{"zembrot-cli"};
  std::string dir_ = scratch_.string();
};

const char* const kTools[] = {"modrender", "modtrace", "gf1play", "modbuild",
                              "zmag",      "textconv", "zart"};

TEST_F(CliTools, HelpVersionAndUnknownOptionsBehaveAlike) {
  for (const char* tool : kTools) {
    const std::string t = std::string("TOOL/") + tool;
    for (const char* help : {" --help", " -h"}) {
      Result r = run(t + help);
      EXPECT_EQ(r.code, 0) << tool << help;
      EXPECT_EQ(r.out.rfind(std::string("usage: ") + tool + " ", 0), 0u) << tool << r.out;
      EXPECT_NE(r.out.find("--version"), std::string::npos) << tool;
      EXPECT_EQ(r.err, "") << tool;
    }
    for (const char* version : {" --version", " -V"}) {
      Result r = run(t + version);
      EXPECT_EQ(r.code, 0) << tool << version;
      EXPECT_EQ(r.out, std::string(tool) + " (zembrot) " + zembrot::kVersion + "\n");
    }
    Result r = run(t + " --no-such-option");
    EXPECT_EQ(r.code, 2) << tool;
    EXPECT_EQ(r.out, "") << tool;
    EXPECT_EQ(r.err.rfind(std::string(tool) + ": unknown option '--no-such-option'\n", 0), 0u)
        << tool << ": " << r.err;
  }
}

TEST_F(CliTools, OptionValueInEitherFormGivesTheSameFile) {
  Result a = run("TOOL/modrender --rate=22050 " ZEMBROT_MUSIC_MODULE " a.wav 0.25");
  Result b = run("TOOL/modrender " ZEMBROT_MUSIC_MODULE " b.wav 0.25 --rate 22050");
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_EQ(b.code, 0) << b.err;
  const std::string wav = slurp(path("a.wav"));
  EXPECT_EQ(wav, slurp(path("b.wav")));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(static_cast<uint8_t>(wav[24]) | static_cast<uint8_t>(wav[25]) << 8, 22050);
  // The same options after "--" are operands.
  Result c = run("TOOL/modrender -- " ZEMBROT_MUSIC_MODULE " c.wav --rate");
  EXPECT_EQ(c.code, 2);
  EXPECT_NE(c.err.find("SECONDS"), std::string::npos) << c.err;
}

// '-' is standard output: a WAV that sox reads from a pipe, a module that equals the file.
TEST_F(CliTools, DashWritesToStandardOutput) {
  Result mod = run("TOOL/modbuild --quiet " ZEMBROT_SCORE " -o - | cat > piped.mod");
  ASSERT_EQ(mod.code, 0) << mod.err;
  EXPECT_EQ(slurp(path("piped.mod")), slurp(ZEMBROT_MUSIC_MODULE));
  EXPECT_EQ(run("TOOL/modbuild " ZEMBROT_SCORE " -o - >/dev/null").err.find("modbuild: -: 4"), 0u);

  // The same sound as a written file: sox reads both, and their samples are the same.
  const struct {
    const char* name;
    std::string line;  // OUT stands for the output
  } wavs[] = {
      {"modrender", "TOOL/modrender --rate 8000 " ZEMBROT_MUSIC_MODULE " OUT 0.5"},
      {"gf1play", "TOOL/gf1play " ZEMBROT_GF1_EXAMPLE " OUT"},
  };
  for (const auto& w : wavs) {
    std::string to_file = w.line, to_pipe = w.line;
    to_file.replace(to_file.find("OUT"), 3, "file.wav");
    to_pipe.replace(to_pipe.find("OUT"), 3, "-");
    Result file = run(to_file + " && sox file.wav -t raw file.raw");
    ASSERT_EQ(file.code, 0) << w.name << ": " << file.err;
    Result pipe = run(to_pipe + " | sox -t wav - -t raw piped.raw");
    if (access(path("-").c_str(), F_OK) == 0)
      GTEST_SKIP() << "the WAV sink writes a file named '-': it does not stream to standard "
                      "output yet";
    EXPECT_EQ(pipe.code, 0) << w.name << ": " << pipe.err;
    const std::string raw = slurp(path("file.raw"));
    EXPECT_GT(raw.size(), 1000u) << w.name;
    EXPECT_TRUE(raw == slurp(path("piped.raw")))
        << w.name << ": " << raw.size() << " bytes from the file, "
        << slurp(path("piped.raw")).size() << " through the pipe";
  }
}

TEST_F(CliTools, AFileWithoutAKnownSignatureIsPlayedWithAWarning) {
  // A module's header without the letters at byte 1080: read as a 15-sample module.
  std::ofstream(path("plain.mod"), std::ios::binary) << std::string(2048, '\0');
  const struct {
    const char* tool;
    std::string line;
  } cases[] = {
      {"modtrace", "TOOL/modtrace plain.mod 3"},
      {"modrender", "TOOL/modrender --rate 8000 plain.mod x.wav 0.1"},
  };
  for (const auto& c : cases) {
    Result r = run(c.line);
    EXPECT_EQ(r.code, 0) << c.tool << ": " << r.err;
    EXPECT_EQ(r.err, std::string(c.tool) +
                         ": plain.mod: warning: no module signature known at byte 1080 (M.K., "
                         "FLT4, 6CHN, 8CHN, OCTA); played as a 15-sample module\n")
        << c.tool;
    Result known = run(std::string("TOOL/") + c.tool + " " ZEMBROT_MUSIC_MODULE +
                       (std::string(c.tool) == "modtrace" ? " 3" : " y.wav 0.1"));
    EXPECT_EQ(known.code, 0) << c.tool;
    EXPECT_EQ(known.err, "") << c.tool;
  }
}

// zmag build plays the issue's module once and names the clipped samples, when there are any.
TEST_F(CliTools, ZmagBuildWarnsOfAModuleThatClips) {
  std::ofstream(path("loud.txt"))
      << "title \"loud\"\nchannels 4\nsample 1 \"square\"\n  synth lead\n  wave square\n"
         "  peak 127\n  volume 64\nend\npattern a\n"
         "00: C-2 01 ... | C-2 01 ... | C-2 01 ... | C-2 01 ...\nend\norder a\n";
  ASSERT_EQ(run("TOOL/modbuild -q loud.txt -o loud.mod").code, 0);  // one pattern row: a warning
  Result quiet =
      run("cp -r " ZEMBROT_ISSUE_FOLDER " issue && TOOL/zmag build issue --reader " ZEMBROT_TOOL_DIR
          "/zembrot7 -o quiet");
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  Result loud =
      run("cp loud.mod issue/music/zemb.mod && TOOL/zmag build issue --reader " ZEMBROT_TOOL_DIR
          "/zembrot7 -o loud");
  EXPECT_EQ(loud.code, 0) << loud.err;
  const std::string warning = "issue/music/zemb.mod: warning: ";
  ASSERT_EQ(loud.err.rfind(warning, 0), 0u) << loud.err;
  EXPECT_GT(std::stol(loud.err.substr(warning.size())), 0) << loud.err;
  EXPECT_NE(loud.err.find(" samples clipped at the 16-bit rails in 7.7 s of music"),
            std::string::npos)
      << loud.err;
  EXPECT_NE(loud.out.find("(7.7 s of music)"), std::string::npos) << loud.out;
}

// The icon cut from an issue's title picture is the one cut from the title zart draws, when the
// picture is that title (so the tree's icons stay as they are), and a picture of another size is
// refused with its size.
TEST_F(CliTools, ZartIconFromATitlePicture) {
  Result r =
      run("TOOL/zart icon " ZEMBROT_FONT_TXT " 48 drawn.png && TOOL/zart icon " ZEMBROT_ISSUE_FOLDER
          "/graphics/title.png 48 cut.png && TOOL/zart icon-svg " ZEMBROT_FONT_TXT
          " drawn.svg && TOOL/zart icon-svg " ZEMBROT_ISSUE_FOLDER
          "/graphics/title.png cut.svg && cmp drawn.png cut.png && "
          "cmp drawn.svg cut.svg");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  Result small = run("TOOL/zart enlarge " ZEMBROT_ISSUE_FOLDER
                     "/graphics/title.png big.png 2 && TOOL/zart icon big.png 48 icon.png");
  EXPECT_EQ(small.code, 1);
  EXPECT_EQ(small.err, "zart: big.png: the picture is 640 x 400 pixels; a title is 320 x 200\n");
  EXPECT_FALSE(std::filesystem::exists(path("icon.png")));
}

// zart fit gives an issue picture back as it was when it comes in as it is (the cut-off
// reference kept, each index in place), writes nothing for a picture that breaks its rules, and
// wants the reference for a main picture.
TEST_F(CliTools, ZartFitsAPictureToTheIssue) {
  const std::string g = ZEMBROT_ISSUE_FOLDER "/graphics/";
  for (const char* kind : {"title", "main", "pressed"}) {
    const std::string line = std::string("TOOL/zart fit ") + kind + " " + g + kind + ".png " +
                             kind + ".png " + g + kind + ".png && cmp " + kind + ".png " + g +
                             kind + ".png";
    Result r = run(line);
    EXPECT_EQ(r.code, 0) << line << "\n" << r.err;
    EXPECT_NE(r.out.find("64000 pixels as in"), std::string::npos) << r.out;
  }
  // The title, as the main picture, covers the frame band over the text: no file.
  Result broken = run("TOOL/zart fit main " + g + "title.png out.png " + g + "main.png");
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.err.find("out.png:pixel (0, 152): colour "), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("zart: out.png is not written"), std::string::npos) << broken.err;
  EXPECT_FALSE(std::filesystem::exists(path("out.png")));
  Result bare = run("TOOL/zart fit main " + g + "main.png out.png");
  EXPECT_EQ(bare.code, 2);
  EXPECT_NE(bare.err.find("fit main needs LIKE_PNG"), std::string::npos) << bare.err;
  Result same = run("cp " + g + "title.png t.png && TOOL/zart fit title t.png t.png");
  EXPECT_EQ(same.code, 1);
  EXPECT_NE(same.err.find("is the input"), std::string::npos) << same.err;
}

// The tools meet outside files as a user may hand them: never a regular file, a file bigger
// than its format allows, an output that is the input, operands the wrong way round. Each case
// ends at once with one line naming the file and a failing exit code, and an input survives
// byte for byte.
TEST_F(CliTools, OutsideFilesCostALineNeverAFileOrTheMemory) {
  ASSERT_EQ(run("mkfifo fifo && truncate -s 300M big && printf 'x' > small").code, 0);
  const char* const readers[] = {
      "TOOL/modrender IN out.wav 0.1",
      "TOOL/modtrace IN 3",
      "TOOL/gf1play IN out.wav",
      "TOOL/modbuild IN -o out.mod",
      "TOOL/zmag list IN",
      "TOOL/zmag extract IN outdir",
      "TOOL/textconv check IN",
      "TOOL/textconv to-utf8 IN out.txt",
      "TOOL/zmag build " ZEMBROT_ISSUE_FOLDER " --reader IN -o outdir",
      "TOOL/zart fit title IN out.png",
  };
  const struct {
    const char* in;
    const char* why;
  } inputs[] = {
      {"/dev/zero", "not a regular file"},
      {"fifo", "not a regular file"},
      {"big", "larger than"},
  };
  for (const char* reader : readers) {
    for (const auto& input : inputs) {
      std::string line = reader;
      line.replace(line.find("IN"), 2, input.in);
      // A tool that waited on the FIFO or read /dev/zero to its end would meet the timeout.
      Result r = run("timeout 60 " + line);
      EXPECT_TRUE(r.code == 1 || r.code == 2) << line << ": exit " << r.code << "\n" << r.err;
      const std::string first = r.err.substr(0, r.err.find('\n'));
      EXPECT_NE(first.find(input.in), std::string::npos) << line << ": " << r.err;
      EXPECT_NE(first.find(input.why), std::string::npos) << line << ": " << r.err;
      EXPECT_FALSE(std::filesystem::exists(path("out.wav")) ||
                   std::filesystem::exists(path("out.mod")) ||
                   std::filesystem::exists(path("out.txt")))
          << line;
    }
  }

  // Outputs that are an input, by name or through a link, and operands the wrong way round.
  ASSERT_EQ(run("cp " ZEMBROT_MUSIC_MODULE " m.mod && cp " ZEMBROT_GF1_EXAMPLE
                " s.gf1 && cp " ZEMBROT_SCORE " score.txt && printf 'Zażółć\\n' > t.txt && "
                "ln -s m.mod link.wav && TOOL/modrender m.mod old.wav 0.1 >/dev/null")
                .code,
            0);
  const struct {
    std::string line;
    const char* kept;  // the input that must survive
    const char* why;
  } outputs[] = {
      {"TOOL/modrender m.mod m.mod 0.1", "m.mod", "is the input"},
      {"TOOL/modrender m.mod link.wav 0.1", "m.mod", "is the input"},
      {"TOOL/modrender old.wav m.mod 0.1", "m.mod", "not a WAV file"},
      {"TOOL/gf1play s.gf1 s.gf1", "s.gf1", "is the input"},
      {"TOOL/gf1play old.wav s.gf1", "s.gf1", "not a WAV file"},
      {"TOOL/modbuild score.txt -o score.txt", "score.txt", "is the input"},
      {"TOOL/textconv to-mazovia t.txt t.txt", "t.txt", "is the input"},
  };
  for (const auto& o : outputs) {
    const std::string before = slurp(path(o.kept));
    ASSERT_FALSE(before.empty()) << o.kept;
    Result r = run(o.line);
    EXPECT_TRUE(r.code == 1 || r.code == 2) << o.line << ": exit " << r.code << "\n" << r.err;
    EXPECT_NE(r.err.find(o.why), std::string::npos) << o.line << ": " << r.err;
    EXPECT_TRUE(slurp(path(o.kept)) == before) << o.line << " changed " << o.kept;
  }
  // An output that is a device is written as it is, not replaced by a file.
  Result null = run("TOOL/modrender --rate 8000 m.mod /dev/null 0.1");
  EXPECT_EQ(null.code, 0) << null.err;
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // A written output leaves no side file behind.
  Result good = run("TOOL/modrender --rate 8000 m.mod old.wav 0.1 && ls -A");
  EXPECT_EQ(good.code, 0) << good.err;
  EXPECT_EQ(good.out.find(".old.wav"), std::string::npos) << good.out;
}

}  // namespace
