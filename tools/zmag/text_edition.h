// The issue's text edition: every article as a plain HTML page (UTF-8) and the contents as
// index.html linking them, made from the same sources and the same code-page conversion as
// the library, so that a reader can search, copy and listen to the issue with a screen reader.
#pragma once

#include <string>
#include <vector>

namespace zembrot::zmag {

// One text of the issue as the edition takes it: the Mazovia bytes the reader shows, the page
// name it gets (the source's name with .html), and the language of its words.
struct EditionText {
  std::string mazovia;
  std::string page;  // "01-editorial.html"; empty for the contents
  std::string lang;  // BCP 47 tag, "en", "pl"
};

// Addresses outside the edition that its pages link, as given (relative to the pages' folder or
// absolute); an empty one is not linked.
struct EditionLinks {
  std::string magazine;  // the magazine's own page: every page links back to it
  std::string icon;      // the pages' favicon
};

struct EditionSource {
  std::string issue_name;          // "ZEMBROT issue 7, MCMXCV"
  std::string description;         // what follows the name on the banner's name line, may be empty
  std::string lang;                // the issue's language, for index.html
  std::vector<EditionText> texts;  // the contents first, then the articles
  EditionLinks links = {};
};

struct EditionPage {
  std::string name;  // file name inside the output folder
  std::string html;
};

// The pages of the edition: index.html first, then one page per article in index order.
std::vector<EditionPage> make_text_edition(const EditionSource& source);

// HTML text with &, <, >, " and ' written as references.
std::string escape_html(std::string_view text);

// An article's title as the contents names it: its first line without the spaces and the line
// and block drawing characters (176..223) around it. Mazovia bytes in and out.
std::string article_title(std::string_view mazovia);

// The languages of an issue's texts, from "texts/languages.txt": lines "NN TAG" (a text index,
// then a language tag) and "* TAG" (every other text); '#' starts a comment. Without the file
// every text is English. Problems are added as "file:line: rule".
bool read_text_languages(const std::string& path, size_t text_count, std::string* issue_lang,
                         std::vector<std::string>* langs, std::vector<std::string>* messages);

// The issue's name and what follows it on the closing banner's name line, split at the first
// " - " (" ZEMBROT issue 7, MCMXCV - a disk magazine made by ..." gives "ZEMBROT issue 7,
// MCMXCV" and "a disk magazine made by ..."); without a banner the name is the folder's own.
bool read_banner_names(const std::string& issue_dir, std::string* name, std::string* description,
                       std::vector<std::string>* messages);

// What the browser edition's page and its installed app are called and how they are described.
struct BrowserNames {
  std::string name;         // the page's title, the start button's "Click to start NAME"
  std::string description;  // for search engines and app lists
};
// In characters. A banner's name line (79 columns) always fits; app lists show about 45.
inline constexpr size_t kMaxBrowserName = 80;
inline constexpr size_t kMaxBrowserDescription = 300;

// The browser edition's names from ISSUE_DIR/texts/browser.txt, lines "name TEXT" and
// "description TEXT" (UTF-8, no control characters, each at most once; a line that begins
// with '#' is a comment). The file and either line may be left out: the name is then the
// banner's, and the description says that NAME (and the banner's words after it) can be read
// in the browser. Problems are added as "file:line: rule".
bool read_browser_names(const std::string& issue_dir, BrowserNames* out,
                        std::vector<std::string>* messages);

// The names as a JSON object {"name": ..., "description": ...}, one line with its line end.
std::string browser_names_json(const BrowserNames& names);

// Reads ISSUE_DIR/texts (the NN-*.txt sources, closing_banner.txt for the issue's name and
// languages.txt), checks every text by the reader's rules and writes the edition into out_dir.
// On any problem nothing is written and every problem is added to messages.
bool write_text_edition(const std::string& issue_dir, const std::string& out_dir,
                        std::vector<std::string>* written, std::vector<std::string>* messages,
                        const EditionLinks& links = {});

}  // namespace zembrot::zmag
