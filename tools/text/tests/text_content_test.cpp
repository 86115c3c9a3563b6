// Tests of the issue's own texts: every source converts and keeps the reader's rules, the
// issue is as large as promised, and the contents names each article by its title.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "zembrot_text.h"

namespace zembrot::text {
namespace {

const std::string kTexts = ZEMBROT_TEXTS_DIR;

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Converts and checks a source: no error and no warning, the layout on the reader's pages too.
std::string convert(const std::string& path) {
  std::string mazovia;
  std::vector<TextError> errors, warnings;
  EXPECT_TRUE(utf8_to_mazovia(read(path), path, &mazovia, &errors) &&
              check_text(mazovia, path, &errors, &warnings))
      << to_string(errors.at(0));
  for (const TextError& w : warnings) ADD_FAILURE() << to_string(w);
  return mazovia;
}

std::vector<std::string> split(const std::string& mazovia) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = mazovia.find("\r\n", start)) != std::string::npos; start = end + 2) {
    out.push_back(mazovia.substr(start, end - start));
  }
  return out;
}

// An article's title is its first line without the spaces and the line drawing characters
// (176..223) around it, as content/texts/README.md says.
std::string title_of(const std::string& article) {
  const std::string first = split(article).at(0);
  auto framing = [](char c) {
    const auto b = static_cast<uint8_t>(c);
    return b == ' ' || (b >= 176 && b <= 223);
  };
  size_t begin = 0, end = first.size();
  while (begin < end && framing(first[begin])) ++begin;
  while (end > begin && framing(first[end - 1])) --end;
  return first.substr(begin, end - begin);
}

class TextContent : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(list_text_sources(kTexts, &paths_, &error)) << error;
    for (const std::string& p : paths_) texts_.push_back(convert(p));
  }
  std::vector<std::string> paths_;
  std::vector<std::string> texts_;
};

TEST_F(TextContent, IssueHoldsTheContentsAndSixteenArticlesOfTheRightSize) {
  ASSERT_EQ(texts_.size(), 17u);
  EXPECT_TRUE(paths_[0].ends_with("/00-contents.txt"));
  size_t total = 0;
  int longest = 0;
  for (const std::string& t : texts_) {
    total += t.size();
    longest = std::max(longest, count_line_breaks(t));
    EXPECT_LE(count_pages(t), kMaxPages);
  }
  EXPECT_GE(total, 40000u);
  EXPECT_GT(longest, 180) << "the longest article should fill at least ten pages";
}

TEST_F(TextContent, EveryPolishLetterAppears) {
  std::set<uint8_t> seen;
  for (const std::string& t : texts_)
    for (const char c : t) seen.insert(static_cast<uint8_t>(c));
  for (const int code :
       {134, 141, 143, 144, 145, 146, 149, 152, 156, 158, 160, 161, 162, 163, 164, 165, 166, 167}) {
    EXPECT_EQ(seen.count(static_cast<uint8_t>(code)), 1u)
        << "Polish letter at code " << code << " is unused";
  }
}

TEST_F(TextContent, ContentsLineKNamesTheTitleOfArticleKPlusOne) {
  ASSERT_EQ(texts_.size(), 17u);
  const std::vector<std::string> contents = split(texts_[0]);
  ASSERT_EQ(contents.size(), texts_.size());  // one line per article, then one more
  for (size_t k = 0; k < contents.size(); ++k) {
    EXPECT_EQ(contents[k].size(), static_cast<size_t>(kLineWidth)) << "contents line " << k + 1;
  }
  for (size_t k = 0; k + 1 < texts_.size(); ++k) {
    const std::string title = title_of(texts_[k + 1]);
    ASSERT_FALSE(title.empty()) << paths_[k + 1];
    const std::string& line = contents[k];
    const size_t begin = line.find_first_not_of(' ');
    EXPECT_EQ(line.compare(begin, title.size() + 2, title + " ."), 0)
        << "contents line " << k + 1 << " \"" << mazovia_to_utf8(line) << "\" should name \""
        << mazovia_to_utf8(title) << "\" of " << paths_[k + 1];
  }
}

TEST(TextContentExtras, BannerAndNoteBuild) {
  std::string out;
  std::vector<TextError> errors;
  const std::string banner_path = kTexts + "/closing_banner.txt";
  EXPECT_TRUE(build_closing_banner(read(banner_path), banner_path, &out, &errors))
      << to_string(errors.at(0));
  const std::string note_path = kTexts + "/hi_ripp.txt";
  EXPECT_TRUE(utf8_to_mazovia(read(note_path), note_path, &out, &errors));
  EXPECT_GE(out.size(), 200u);
  EXPECT_LE(out.size(), 1000u);
}

TEST(TextSources, FolderMustNumberItsTextsWithoutGaps) {
  namespace fs = std::filesystem;
  zembrot::test_support::ScratchFolder scratch("text-sources");
  const fs::path& dir = scratch.path();
  auto touch = [&](const char* name) { std::ofstream(dir / name) << "x\n"; };
  std::vector<std::string> paths;
  std::string error;
  EXPECT_FALSE(list_text_sources(dir.string(), &paths, &error));
  touch("00-contents.txt");
  touch("02-late.txt");
  touch("readme.txt");  // not an indexed text: ignored
  EXPECT_FALSE(list_text_sources(dir.string(), &paths, &error));
  EXPECT_NE(error.find("01-*.txt is missing"), std::string::npos) << error;
  touch("01-first.txt");
  ASSERT_TRUE(list_text_sources(dir.string(), &paths, &error)) << error;
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_TRUE(paths[1].ends_with("01-first.txt"));
  touch("01-again.txt");
  EXPECT_FALSE(list_text_sources(dir.string(), &paths, &error));
  EXPECT_NE(error.find("two texts with index 01"), std::string::npos) << error;
}

}  // namespace
}  // namespace zembrot::text
