// The text edition: escaping, the blocks of a text and the HTML they become, the links between
// the pages, the languages file, refusals, and the issue's own texts with no word lost.
#include "text_edition.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/scratch.h"
#include "zembrot_text.h"

namespace zembrot::zmag {
namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void spit(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string mazovia(const std::string& utf8) {
  std::string out;
  std::vector<text::TextError> errors;
  EXPECT_TRUE(utf8_to_mazovia(utf8, "t.txt", &out, &errors));
  return out;
}

// The <article> of a page, between its title and its end.
std::string article_body(const std::string& html) {
  const size_t begin = html.find("</h1>\n") + 6;
  return html.substr(begin, html.find("</article>") - begin);
}

TEST(TextEdition, EscapesEveryMarkupCharacter) {
  EXPECT_EQ(escape_html("a<b>&\"c'd"), "a&lt;b&gt;&amp;&quot;c&#39;d");
  EXPECT_EQ(escape_html("zażółć ░"), "zażółć ░");
}

struct BlockCase {
  const char* name;
  std::string text;  // after the title line
  std::string html;  // the article's body
};

class TextEditionBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(TextEditionBlocks, BecomeTheirElements) {
  EditionSource source{"Mag", "", "en", {}};
  source.texts.push_back({mazovia("Title ......... me\n"), "", "en"});
  source.texts.push_back({mazovia("▓▒░ Title ░▒▓\n" + GetParam().text), "01-a.html", "en"});
  // The same block after an empty line.
  source.texts.push_back({mazovia("Title\n\n" + GetParam().text), "02-a.html", "en"});
  const std::vector<EditionPage> pages = make_text_edition(source);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(article_body(pages[1].html), GetParam().html);
  if (!std::string_view(GetParam().name).ends_with("UnderTitle")) {
    EXPECT_EQ(article_body(pages[2].html), GetParam().html);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextEditionBlocks,
    testing::Values(
        // The rule under the title goes; a subtitle is a paragraph.
        BlockCase{"RuleUnderTitle", "═════\n by someone\n", "<p>by someone</p>\n"},
        BlockCase{"BoxUnderTitle", "┌─┐\n│ A │\n└─┘\n", "<h2>A</h2>\n"},
        // Prose reflows; a short line inside keeps its break.
        BlockCase{"Prose",
                  "A long line of prose that goes on and on and\non.\n\nDear crew,\n"
                  "I write because the magazine is late again and\nagain.\n",
                  "<p>A long line of prose that goes on and on and\non.</p>\n"
                  "<p>Dear crew,<br>\nI write because the magazine is late again and\n"
                  "again.</p>\n"},
        BlockCase{"BoxedHeading", "┌──────┐\n│ 1. ONE    two │\n└──────┘\n",
                  "<h2>1. ONE – two</h2>\n"},
        BlockCase{"RuleHeading", "─── Czcionka i cała reszta ───\n",
                  "<h2>Czcionka i cała reszta</h2>\n"},
        BlockCase{"Separator", "Text.\n\n──────\n", "<p>Text.</p>\n<hr>\n"},
        // A figure keeps its lines and spaces, and markup in it is escaped.
        BlockCase{"Figure", "╔═══╗\n║ <&> ║\n║ x ║\n╚═══╝\n",
                  "<pre>╔═══╗\n║ &lt;&amp;&gt; ║\n║ x ║\n╚═══╝</pre>\n"},
        BlockCase{"Indented", "Sum:\n    a = b + c\n", "<pre>Sum:\n    a = b + c</pre>\n"},
        BlockCase{"Table", "  Sound 9   Code 8\n", "<pre>  Sound 9   Code 8</pre>\n"},
        BlockCase{"List", "Tips:\n- one thing\n  runs on\n- another\n",
                  "<p>Tips:</p>\n<ul>\n<li>one thing\nruns on</li>\n<li>another</li>\n</ul>\n"}),
    [](const testing::TestParamInfo<BlockCase>& p) { return std::string(p.param.name); });

class TextEditionFolder : public testing::Test {
 protected:
  void SetUp() override {
    texts_ = root_ / "issue" / "texts";
    spit(texts_ / "00-contents.txt",
         " One & Only ............ Ann\n Dwa ..... Bartek\n Three .... Cy\n ░▒ ornament ▒░\n");
    spit(texts_ / "01-one.txt", "░ One & Only ░\nFirst <text>.\n");
    spit(texts_ / "02-dwa.txt", "Dwa\nZażółć gęślą jaźń.\n");
    // Its heading says more than its contents line: the author still comes from the line.
    spit(texts_ / "03-three.txt", "Three at Last\nLast.\n");
    spit(texts_ / "closing_banner.txt", " MAG issue 1, MCMXCV - made by us\n");
    spit(texts_ / "languages.txt", "# languages\n* en-GB\n02 pl  # the Polish one\n");
  }
  bool write(std::vector<std::string>* messages) {
    std::vector<std::string> written;
    return write_text_edition((root_ / "issue").string(), (root_ / "out").string(), &written,
                              messages);
  }

  zembrot::test_support::ScratchFolder scratch_{"zmag-html"};
  const fs::path& root_ = scratch_.path();
  fs::path texts_;
};

TEST_F(TextEditionFolder, PagesLinkTheContentsAndEachOther) {
  std::vector<std::string> messages;
  ASSERT_TRUE(write(&messages)) << messages.at(0);
  const std::string index = slurp(root_ / "out/index.html");
  EXPECT_NE(index.find("<html lang=\"en-GB\">"), std::string::npos);
  EXPECT_NE(index.find("<title>MAG issue 1, MCMXCV - Contents</title>"), std::string::npos);
  EXPECT_NE(index.find("<p>made by us</p>"), std::string::npos);
  EXPECT_NE(index.find("<li><a href=\"01-one.html\">One &amp; Only</a> - Ann</li>"),
            std::string::npos);
  EXPECT_NE(index.find("<li><a href=\"02-dwa.html\" hreflang=\"pl\" lang=\"pl\">Dwa</a> - Bartek"),
            std::string::npos);
  EXPECT_NE(index.find("<li><a href=\"03-three.html\">Three at Last</a> - Cy</li>"),
            std::string::npos)
      << index;
  EXPECT_EQ(index.find("ornament"), std::string::npos);  // the reader's own hint line

  struct Page {
    const char* name;
    const char* lang;
    const char* title;
    const char* prev;
    const char* next;
  };
  for (const Page& p : {Page{"01-one.html", "en-GB", "One &amp; Only", nullptr, "02-dwa.html"},
                        Page{"02-dwa.html", "pl", "Dwa", "01-one.html", "03-three.html"},
                        Page{"03-three.html", "en-GB", "Three at Last", "02-dwa.html", nullptr}}) {
    const std::string html = slurp(root_ / "out" / p.name);
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"" + std::string(p.lang) + "\">"))
        << p.name;
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<title>" + std::string(p.title) + " - MAG issue 1, MCMXCV</title>"),
              std::string::npos)
        << p.name;
    EXPECT_NE(html.find("<h1>" + std::string(p.title) + "</h1>"), std::string::npos) << p.name;
    EXPECT_NE(html.find("<a href=\"index.html\">Contents</a>"), std::string::npos);
    EXPECT_EQ(html.find("rel=\"prev\" href=\"" + std::string(p.prev ? p.prev : "") + "\""),
              p.prev ? html.find("rel=\"prev\"") : std::string::npos)
        << p.name;
    EXPECT_EQ(html.find("rel=\"next\"") != std::string::npos, p.next != nullptr) << p.name;
    if (p.next) {
      EXPECT_NE(html.find("href=\"" + std::string(p.next) + "\">Next"), std::string::npos);
    }
  }
  EXPECT_NE(slurp(root_ / "out/01-one.html").find("<p>First &lt;text&gt;.</p>"), std::string::npos);
  EXPECT_NE(slurp(root_ / "out/02-dwa.html").find("<p>Zażółć gęślą jaźń.</p>"), std::string::npos);
}

TEST_F(TextEditionFolder, RefusesBrokenSourcesAndWritesNothing) {
  struct Case {
    const char* file;
    std::string text;
    const char* message;
  };
  for (const Case& c :
       {Case{"02-dwa.txt", "Dwa\n" + std::string(54, 'x') + "\n", "02-dwa.txt:2:54: line is 54"},
        Case{"02-dwa.txt", "Dwa — x\n", "02-dwa.txt:1:5: character U+2014"},
        Case{"languages.txt", "03 e\n", "languages.txt:1: expected 'NN TAG'"},
        Case{"languages.txt", "04 pl\n", "languages.txt:1: '04' is not the index of a text"},
        Case{"languages.txt", "2 pl\n", "'2' is not the index"}}) {
    SetUp();
    spit(texts_ / c.file, c.text);
    std::vector<std::string> messages;
    EXPECT_FALSE(write(&messages)) << c.message;
    ASSERT_EQ(messages.size(), 1u) << c.message;
    EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    EXPECT_FALSE(fs::exists(root_ / "out")) << c.message;
  }
}

// The browser edition's names: from browser.txt as written, or from the banner when the file
// or a line is left out, and JSON that keeps every character.
TEST_F(TextEditionFolder, BrowserNamesComeFromTheirFileOrTheBanner) {
  const std::string issue = (root_ / "issue").string();
  const std::string kTail =
      " in the browser: its articles, pictures and music on an emulated PC, with a text edition "
      "for every reader.";
  struct Case {
    const char* file;  // browser.txt, or nullptr for none
    std::string name, description;
  };
  for (const Case& c : {
           Case{nullptr, "MAG issue 1, MCMXCV", "MAG issue 1, MCMXCV, made by us," + kTail},
           Case{"\xEF\xBB\xBF# a comment\r\nname  Zin \"#1\" \\ Żółw \r\n\n"
                "description The first issue & more.\r\n",
                "Zin \"#1\" \\ Żółw", "The first issue & more."},
           Case{"name Own Name\n", "Own Name", "Own Name, made by us," + kTail},
           Case{"description Words.\n", "MAG issue 1, MCMXCV", "Words."},
       }) {
    fs::remove(texts_ / "browser.txt");
    if (c.file != nullptr) spit(texts_ / "browser.txt", c.file);
    BrowserNames names;
    std::vector<std::string> messages;
    ASSERT_TRUE(read_browser_names(issue, &names, &messages)) << messages.at(0);
    EXPECT_EQ(names.name, c.name);
    EXPECT_EQ(names.description, c.description);
  }
  // Without a banner the folder's own name stands in, and a bare name gets no stray comma.
  fs::remove(texts_ / "browser.txt");
  fs::remove(texts_ / "closing_banner.txt");
  BrowserNames names;
  std::vector<std::string> messages;
  ASSERT_TRUE(read_browser_names(issue, &names, &messages));
  EXPECT_EQ(names.name, "issue");
  EXPECT_EQ(names.description, "issue" + kTail);

  EXPECT_EQ(browser_names_json({"Zin \"#1\" \\ Żółw",
                                "a\x01"
                                "b"}),
            "{\"name\": \"Zin \\\"#1\\\" \\\\ Żółw\", \"description\": \"a\\u0001b\"}\n");
}

TEST_F(TextEditionFolder, BrowserNamesRefuseBrokenLines) {
  struct Case {
    std::string file;
    const char* message;
  };
  for (const Case& c : {
           Case{"name A\nnaem B\n", "browser.txt:2: expected 'name TEXT' or 'description TEXT'"},
           Case{"name A\nname B\n", "browser.txt:2: a second 'name' line"},
           Case{"name\n", "browser.txt:1: the name must be 1 to 80 characters long (it is 0)"},
           Case{"name " + std::string(81, 'x') + "\n",
                "must be 1 to 80 characters long (it is 81)"},
           Case{"description " + std::string(301, 'x') + "\n",
                "1 to 300 characters long (it is 301)"},
           Case{"name A\tB\n", "the name must be UTF-8 text without control characters"},
           Case{"name A\xC3\n", "browser.txt:1: the name must be UTF-8 text"},
           Case{"description \xC0\xAF\n", "the description must be UTF-8 text"},
       }) {
    spit(texts_ / "browser.txt", c.file);
    BrowserNames names{"kept", "kept"};
    std::vector<std::string> messages;
    EXPECT_FALSE(read_browser_names((root_ / "issue").string(), &names, &messages)) << c.message;
    ASSERT_EQ(messages.size(), 1u) << c.message;
    EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    EXPECT_EQ(names.name, "kept");
  }
}

// Words of a text in order: letters and digits (the Polish letters included), split at
// everything else, the line drawing characters too.
std::vector<std::string> words_of(const std::string& utf8) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    const std::string c = utf8.substr(i, length);
    i += length;
    const bool letter = length == 1 ? std::isalnum(b) != 0 : length == 2;
    if (letter) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// A page's text as a reader sees it: no markup, references decoded.
std::string visible_text(const std::string& html) {
  std::string out;
  bool in_tag = false;
  for (const char c : html) {
    if (c == '<') in_tag = true;
    if (!in_tag) out += c;
    if (c == '>') in_tag = false;
  }
  for (const auto& [ref, c] :
       {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""},
        std::pair{"&#39;", "'"}, std::pair{"&amp;", "&"}}) {
    for (size_t at; (at = out.find(ref)) != std::string::npos;)
      out.replace(at, std::strlen(ref), c);
  }
  return out;
}

// True when every element the page opens is closed in order (the void ones aside).
bool balanced(const std::string& html) {
  std::vector<std::string> open;
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    if (html.compare(at, 2, "<!") == 0) continue;
    const bool closing = html[at + 1] == '/';
    const size_t begin = at + (closing ? 2 : 1);
    const std::string name = html.substr(begin, html.find_first_of(" >", begin) - begin);
    if (name == "meta" || name == "link" || name == "br" || name == "hr") continue;
    if (!closing) {
      open.push_back(name);
    } else if (open.empty() || open.back() != name) {
      return false;
    } else {
      open.pop_back();
    }
  }
  return open.empty();
}

// Beside a published magazine every page links back to it and shows its icon; without the
// addresses (the edition beside the native programs) neither appears. Each page has a
// description, and its navigation landmarks have names of their own.
TEST_F(TextEditionFolder, LinksBackToTheMagazineWithLandmarksOfTheirOwn) {
  for (const bool linked : {true, false}) {
    fs::remove_all(root_ / "out");
    const EditionLinks links =
        linked ? EditionLinks{"../index.html?from=text&x", "../icons/i.png"} : EditionLinks{};
    std::vector<std::string> written, messages;
    ASSERT_TRUE(write_text_edition((root_ / "issue").string(), (root_ / "out").string(), &written,
                                   &messages, links));
    ASSERT_EQ(written.size(), 4u);
    for (const std::string& path : written) {
      const std::string html = slurp(path);
      const std::string head = html.substr(0, html.find("</head>"));
      EXPECT_NE(head.find("<meta name=\"description\" content=\""), std::string::npos) << path;
      EXPECT_EQ(head.find("<link rel=\"icon\" href=\"../icons/i.png\">") != std::string::npos,
                linked)
          << path;
      EXPECT_EQ(
          html.find("<a href=\"../index.html?from=text&amp;x\">Magazine</a>") != std::string::npos,
          linked)
          << path;
      EXPECT_EQ(html.find("Magazine") != std::string::npos, linked) << path;
      std::vector<std::string> names;
      for (size_t at = html.find("aria-label=\""); at != std::string::npos;
           at = html.find("aria-label=\"", at + 1)) {
        const size_t begin = at + 12;
        names.push_back(html.substr(begin, html.find('"', begin) - begin));
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << path;
      EXPECT_TRUE(balanced(html)) << path;
    }
  }
  const std::string article = slurp(root_ / "out/02-dwa.html");
  EXPECT_NE(article.find("<meta name=\"description\" content=\"Dwa: an article in MAG issue 1, "
                         "MCMXCV, made by us.\">"),
            std::string::npos);
}

TEST(TextEditionOfTheIssue, EveryArticleKeepsEveryWordInOrder) {
  zembrot::test_support::ScratchFolder scratch("zmag-html-issue");
  const fs::path out = scratch / "out";
  std::vector<std::string> written, messages;
  ASSERT_TRUE(write_text_edition(ZEMBROT_CONTENT_DIR, out.string(), &written, &messages))
      << messages.at(0);
  std::vector<std::string> sources;
  std::string error;
  ASSERT_TRUE(
      text::list_text_sources(std::string(ZEMBROT_CONTENT_DIR) + "/texts", &sources, &error));
  ASSERT_EQ(written.size(), sources.size());
  EXPECT_TRUE(written[0].ends_with("/index.html"));
  const std::string index = slurp(out / "index.html");
  EXPECT_TRUE(balanced(index));
  EXPECT_FALSE(balanced("<p><b></p></b>"));
  for (size_t i = 1; i < sources.size(); ++i) {
    const std::string name = fs::path(sources[i]).stem().string() + ".html";
    EXPECT_EQ(fs::path(written[i]).filename(), name);
    EXPECT_NE(index.find("href=\"" + name + "\""), std::string::npos) << name;
    const std::string html = slurp(out / name);
    EXPECT_TRUE(balanced(html)) << name;
    const std::string text = visible_text(html.substr(html.find("<main>")));
    size_t at = 0;
    for (const std::string& word : words_of(slurp(sources[i]))) {
      const size_t found = text.find(word, at);
      ASSERT_NE(found, std::string::npos) << name << " lost \"" << word << "\" after " << at;
      at = found + word.size();
    }
  }
  EXPECT_NE(slurp(out / "10-kompot.html").find("<html lang=\"pl\">"), std::string::npos);
  EXPECT_NE(slurp(out / "01-editorial.html").find("<html lang=\"en\">"), std::string::npos);
}

}  // namespace
}  // namespace zembrot::zmag
