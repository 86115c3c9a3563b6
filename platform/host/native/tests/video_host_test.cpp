// The host side without a window: input script lines and their refusals, how a script plays
// out query by query, the PC keys of the key names, and the host settings.
#include "platform/host/native/video_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/bios/keyboard_buffer.h"
#include "platform/dos/dos.h"
#include "platform/host/input/input_script.h"
#include "platform/host/input/pc_keys.h"
#include "platform/host/native/settings_file.h"
#include "platform/runner/program.h"
#include "tests/support/scratch.h"
#include "tests/support/test_names.h"

namespace zembrot {
namespace {

// Checks the host's input and settings code through plain calls: scripts are parsed from text and
// stepped against a booted machine, key names are turned into PC codes, and settings come from a
// map or a scratch folder. Many cases are tables of inputs with the expected result, run in a loop
// or, for BadLine, as a parameterised test. Refusals are checked by a fragment of the message, so
// the rest of its wording may change without breaking them.
struct BadLine {
  std::string text;
  std::string says;  // part of the message
};

class VideoScriptRefusal : public ::testing::TestWithParam<BadLine> {};

TEST_P(VideoScriptRefusal, NamesTheFileTheLineAndTheRule) {
  std::string error;
  std::string text = "# a comment\nwait 1\n" + GetParam().text + "\nkey escape\n";
  EXPECT_FALSE(parse_input_script(text, "demo.txt", &error));
  EXPECT_NE(error.find("demo.txt line 3: "), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// The numbers 320 and 200 are the first ones outside their ranges and get the range message, while
// -1 gets the message about the form. "wait 99999999999" does not fit in 32 bits, and "MOVE" shows
// that commands are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Lines, VideoScriptRefusal,
    ::testing::Values(BadLine{"jump 1", "unknown command 'jump'"}, BadLine{"move 10", "move X Y"},
                      BadLine{"move 320 0", "X 0..319"}, BadLine{"move 0 200", "Y 0..199"},
                      BadLine{"move -1 5", "move X Y"}, BadLine{"move 1 2 3", "move X Y"},
                      BadLine{"down", "left, right, middle"},
                      BadLine{"up both", "left, right, middle"}, BadLine{"key", "one key"},
                      BadLine{"key f11", "one key"}, BadLine{"key ctrl", "one key"},
                      BadLine{"key a b", "one key"}, BadLine{"wait", "wait N"},
                      BadLine{"wait 1x", "wait N"}, BadLine{"wait 99999999999", "wait N"},
                      BadLine{"shot", "path"}, BadLine{"shot   # only a comment", "path"},
                      BadLine{"MOVE 1 1", "unknown"}),
    ([](const ::testing::TestParamInfo<BadLine>& c) {
      // GoogleTest wants names of letters, digits and underscores, without duplicates in the
      // suite, and these texts hold spaces and a '#'.
      return ::zembrot::test_support::case_name(c.param.text);
    }));

TEST(VideoScript, ReadsEveryCommandWithCommentsBlankLinesAndCarriageReturns) {
  std::string error;
  auto s = parse_input_script(
      "move 312 192\r\n\n  down middle # hold it\nup middle\nkey F\nkey f10\nwait 0\n"
      "shot my shots/one.png  \n",
      "s.txt", &error);
  ASSERT_TRUE(s) << error;
  ASSERT_EQ(s->commands.size(), 7u);
  EXPECT_EQ(s->commands[0].x, 312);
  EXPECT_EQ(s->commands[1].button, kMouseMiddle);
  EXPECT_EQ(s->commands[1].line, 3);
  // A capital letter in the script gives the capital character with the scan code of the same key;
  // f10 below has a scan code and the character 0.
  EXPECT_EQ(s->commands[3].key, pc_key(0x21, 'F'));
  EXPECT_EQ(s->commands[4].key, pc_key(0x44, 0));
  // The space inside the path is kept, and the two after it are dropped.
  EXPECT_EQ(s->commands[6].path, "my shots/one.png");
}

TEST(VideoScript, MissingFileIsAnErrorNamingIt) {
  std::string error;
  EXPECT_FALSE(load_input_script("/no/such/script.txt", &error));
  EXPECT_NE(error.find("/no/such/script.txt"), std::string::npos);
}

// Plays a script against a machine and records what the program would see at each query.
TEST(VideoScript, OneCommandTakesEffectPerQueryAndWaitHoldsForItsCount) {
  HostedMachine h = boot_hosted(Profile{});
  Machine& m = *h.machine;
  init_bios_state(m);
  std::string error;
  auto script = parse_input_script(
      "move 10 20\ndown left\nwait 2\nkey a\nwait 0\nshot x.png\nup left\n", "s.txt", &error);
  ASSERT_TRUE(script) << error;
  ScriptPlayer player(std::move(*script));
  std::vector<std::string> seen;
  std::vector<int> shots;
  InputState& in = input_state(m);
  for (int q = 0; q < 9; ++q) {
    // The step comes before the keyboard is read, so a key that the script presses is seen in the
    // same query. Popping it takes it out of the buffer, so " key" shows up once.
    bool changed = player.step(m, [&](const ScriptCommand& c) { shots.push_back(c.line); });
    auto key = keyboard_pop(m);
    seen.push_back(std::to_string(in.mouse_x) + "," + std::to_string(in.mouse_y) + " b" +
                   std::to_string(in.mouse_buttons) + (key ? " key" : "") + (changed ? " *" : ""));
  }
  // Queries 1 and 2 move and press, 3 and 4 are the two of "wait 2", and 5 brings the key. "wait
  // 0" and the shot together take up query 6 at most, as the button is released in query 7. The
  // last two run after the script's end and change nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"10,20 b0 *", "10,20 b1 *", "10,20 b1", "10,20 b1",
                                            "10,20 b1 key *", "10,20 b1", "10,20 b0 *", "10,20 b0",
                                            "10,20 b0"}));
  // The callback gets the command with its line in the script, and "shot x.png" is the sixth.
  EXPECT_EQ(shots, (std::vector<int>{6}));
  EXPECT_TRUE(player.ended());
}

TEST(VideoKeys, NamesGiveThePcScanCodeAndCharacter) {
  // The high byte is the scan code and the low byte the character: "a" is 0x1E61, scan code 0x1E
  // with 0x61 for 'a'. Function and arrow keys have no character, so their low byte is 0.
  const std::map<std::string, uint16_t> want = {
      {"q", 0x1071},  {"p", 0x1970},     {"a", 0x1E61},     {"l", 0x266C},
      {"z", 0x2C7A},  {"m", 0x326D},     {"1", 0x0231},     {"9", 0x0A39},
      {"0", 0x0B30},  {"space", 0x3920}, {"enter", 0x1C0D}, {"escape", 0x011B},
      {"f1", 0x3B00}, {"f10", 0x4400},   {"up", 0x4800},    {"A", 0x1E41},
  };
  for (const auto& [name, key] : want) EXPECT_EQ(pc_key_named(name), key) << name;
  EXPECT_EQ(pc_key_named("a", {.shift = true}), 0x1E41);
  EXPECT_EQ(pc_key_named("A", {.shift = true}), 0x1E61);  // Caps Lock and Shift together
  // Ctrl with a letter gives the letter's place in the alphabet, 3 for C, beside the unchanged
  // scan code; Alt below gives the character 0.
  EXPECT_EQ(pc_key_named("c", {.ctrl = true}), 0x2E03);
  EXPECT_EQ(pc_key_named("x", {.alt = true}), 0x2D00);
  EXPECT_EQ(pc_key_named("2", {.shift = true}), 0x0340);
  for (const char* none : {"", "f0", "f11", "f01", "shift", "#", "ab"})
    EXPECT_FALSE(pc_key_named(none)) << none;
}

// The window counts letters, digits and function keys from the first of each; the scripts and
// the page name them. Both must land on the same key.
TEST(VideoKeys, EveryKeyHasOneNameAndTheRunsAreInOrder) {
  std::set<std::string_view> names;
  for (int i = 0; i < kPcKeyCount; ++i) {
    const auto key = static_cast<PcKey>(i);
    const std::string_view name = pc_key_name(key);
    // insert() reports false for a name that is already in the set, so two keys with one name fail
    // here.
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(pc_key_by_name(name), key) << name;
    EXPECT_EQ(pc_key_named(name, {.shift = true}), pc_key_code(key, {.shift = true})) << name;
  }
  // The steps count from the first key of a run: 25 after "a" is "z", and 9 after "f1" is "f10". A
  // key put into the middle of a run would break this.
  EXPECT_EQ(pc_key_name(pc_key_after(PcKey::kA, 25)), "z");
  EXPECT_EQ(pc_key_name(pc_key_after(PcKey::k0, 9)), "9");
  EXPECT_EQ(pc_key_name(pc_key_after(PcKey::kF1, 9)), "f10");
}

TEST(VideoSettingsTest, ValuesAndRefusals) {
  auto parse = [](std::map<std::string, std::string> env, std::string* error) {
    // Answers as getenv() does, with null for a variable that is not set. The pointers lead into
    // `env`, which lives until the parse has returned.
    return parse_video_settings(
        [&env](const char* n) { return env.count(n) ? env.at(n).c_str() : nullptr; }, error);
  };
  std::string error;
  auto d = parse({}, &error);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->headless);
  // Zero means that no scale was given; as a value of ZEMBROT_SCALE it is refused, as the list
  // below checks.
  EXPECT_EQ(d->scale, 0);
  auto s = parse({{"ZEMBROT_VIDEO", "headless"},
                  {"ZEMBROT_SCALE", "3"},
                  {"ZEMBROT_FULLSCREEN", "1"},
                  {"ZEMBROT_INPUT", "in.txt"}},
                 &error);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->headless);
  EXPECT_EQ(s->scale, 3);
  EXPECT_TRUE(s->fullscreen);
  EXPECT_EQ(s->input_path, "in.txt");
  for (auto [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"ZEMBROT_VIDEO", "sdl"},
                                                        {"ZEMBROT_SCALE", "0"},
                                                        {"ZEMBROT_SCALE", "2x"},
                                                        {"ZEMBROT_SCALE", "17"},
                                                        {"ZEMBROT_FULLSCREEN", "yes"},
                                                        {"ZEMBROT_VOLUME", "101"},
                                                        {"ZEMBROT_VOLUME", "-1"},
                                                        {"ZEMBROT_KEYS", "all"},
                                                        {"ZEMBROT_INPUT", ""}}) {
    // Without this, a message left by the case before could satisfy the check for the name, since
    // some variables come several times in a row.
    error.clear();
    EXPECT_FALSE(parse({{name, value}}, &error)) << name << "=" << value;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
}

// The kept settings lie beneath the environment: each variable overrides its own value only.
TEST(VideoSettingsTest, EnvironmentOverridesTheKeptSettings) {
  VideoSettings kept;
  kept.scale = 4;
  kept.fullscreen = true;
  kept.volume = 30;
  // Only the volume is in both places, so 70 replaces the kept 30, while scale 4 and full screen
  // come through from `kept`.
  std::map<std::string, std::string> env = {{"ZEMBROT_VOLUME", "70"}, {"ZEMBROT_KEYS", "original"}};
  std::string error;
  auto s = parse_video_settings(
      [&env](const char* n) { return env.count(n) ? env.at(n).c_str() : nullptr; }, &error, kept);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->scale, 4);
  EXPECT_TRUE(s->fullscreen);
  EXPECT_EQ(s->volume, 70);
  EXPECT_FALSE(s->page_keys);
}

TEST(SettingsFileTest, ReadsWhatItWritesAndNamesTheLineItCannotRead) {
  test_support::ScratchFolder scratch("zembrot-settings");
  // The test does not make the "zembrot" folder itself, so the first update also covers creating
  // it.
  const std::string path = (scratch / "zembrot/zembrot.conf").string();
  SavedSettings saved;
  saved.scale = 3;
  // Set to false, not left unset: it has to be written as 0 and come back as a value.
  saved.fullscreen = false;
  saved.volume = 45;
  std::string error;
  ASSERT_TRUE(update_settings_file(path, saved, &error)) << error;
  auto back = read_settings_file(path, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->scale, 3);
  EXPECT_EQ(back->fullscreen, false);
  EXPECT_EQ(back->volume, 45);
  // The result holds a SavedSettings with nothing set, which still counts as true; only a refused
  // file gives an empty optional.
  EXPECT_TRUE(read_settings_file(path + ".missing", &error)) << "a missing file is no error";
  // What is there but is no settings file is never replaced.
  const std::string folder = (scratch / "zembrot").string();
  // A folder exists but is no regular file, so the update stops before it writes anything.
  EXPECT_FALSE(update_settings_file(folder, saved, &error));
  EXPECT_NE(error.find("not a settings file"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  struct Bad {
    const char* text;
    const char* says;
  };
  for (const Bad& b : {Bad{"scale = 0", "scale takes"}, Bad{"volume=101", "volume takes"},
                       Bad{"fullscreen = yes", "fullscreen takes"}, Bad{"loud = 1", "unknown key"},
                       Bad{"just words", "not a 'key = value'"},
                       Bad{"colour = \x1b[31m", "unknown key 'colour'"}}) {
    error.clear();
    // A comment, a blank line and a valid setting come first, so the bad line is the fourth and
    // the count must include all three.
    std::string text = "# kept\n\nscale = 2\n" + std::string(b.text) + "\n";
    EXPECT_FALSE(parse_settings(text, "z.conf", &error)) << b.text;
    EXPECT_NE(error.find("z.conf line 4: "), std::string::npos) << error;
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
  }
  // Spaces around the key and value, a comment and a carriage return must all be dropped, and a
  // key that is not in the text must stay unset.
  auto spaced = parse_settings("  volume=7  # quiet\r\nfullscreen   =   1\n", "z.conf", &error);
  ASSERT_TRUE(spaced) << error;
  EXPECT_EQ(spaced->volume, 7);
  EXPECT_EQ(spaced->fullscreen, true);
  EXPECT_FALSE(spaced->scale);
}

// Only what the user changed is written; every other line, understood or not, stays.
TEST(SettingsFileTest, UpdatesOnlyTheChangedValuesAndKeepsEveryOtherLine) {
  struct Case {
    const char* name;
    std::string before;
    SavedSettings changed;
    std::string after;
  };
  // Only the volume is set here, so a "scale" or "fullscreen" line in the text must come through
  // untouched.
  SavedSettings volume_80;
  volume_80.volume = 80;
  SavedSettings scale_2_windowed;
  scale_2_windowed.scale = 2;
  scale_2_windowed.fullscreen = false;
  const std::string header =
      "# zembrot's host settings, kept when the window closes after one of them changed.\n"
      "# The ZEMBROT_* environment variables override this file.\n";
  // In the second case "volume=7" is rewritten, but the scale line keeps its "\r\n" and the lines
  // that parse_settings() would refuse stay. In the third, the last line has no line break and
  // gets none. In the fourth, "scale = 0" is replaced although it is out of range, and "no end" is
  // closed with a line break before the blank line, the comment and the new key.
  for (const Case& c : {
           Case{"new file", "", volume_80,
                header + "\n# The music's volume on the sound device, 0 to 100.\nvolume = 80\n"},
           Case{"comments, unknown and bad lines kept",
                "# mine\nloud = 1\njust words\nscale = 4 # big\r\nvolume=7\n", volume_80,
                "# mine\nloud = 1\njust words\nscale = 4 # big\r\nvolume = 80\n"},
           Case{"every line of the key, its comment kept", "volume = 1  # quiet\nvolume = 2",
                volume_80, "volume = 80  # quiet\nvolume = 80"},
           Case{"a bad value replaced, a missing key added at the end", "scale = 0\nno end",
                scale_2_windowed,
                "scale = 2\nno end\n\n# 1: start in full screen.\nfullscreen = 0\n"},
           Case{"nothing changed", "# as it was\n", SavedSettings{}, "# as it was\n"},
       }) {
    EXPECT_EQ(updated_settings(c.before, c.changed), c.after) << c.name;
  }
}

}  // namespace
}  // namespace zembrot
