// The text edition: the issue's texts as plain HTML pages. A text is read in blocks of lines
// between empty lines; boxes and rules drawn with line drawing characters become headings and
// separators, figures and indented lines stay as they are in <pre>, and prose becomes
// paragraphs that a browser can reflow.
#include "text_edition.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "issue.h"
#include "zembrot_text.h"

namespace zembrot::zmag {
namespace fs = std::filesystem;
namespace {

// The line and block drawing characters of the code page.
bool is_drawing(char c) {
  const auto b = static_cast<uint8_t>(c);
  return b >= 176 && b <= 223;
}

bool has_drawing(std::string_view line) {
  for (const char c : line)
    if (is_drawing(c)) return true;
  return false;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Calls `each(number, line)` for every line of `text`, numbered from 1, without its '\n'.
template <typename Each>
void for_each_line(std::string_view text, Each&& each) {
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    each(number, text.substr(start, end - start));
    start = end + 1;
  }
}

// A settings line "KEY VALUE": the key, and the value without the spaces around it.
std::pair<std::string_view, std::string_view> key_and_value(std::string_view line) {
  const size_t space = line.find(' ');
  return {line.substr(0, space),
          space == std::string_view::npos ? std::string_view() : trim_spaces(line.substr(space))};
}

// The line without the spaces and drawing characters around its words.
std::string_view strip_frame(std::string_view s) {
  auto framing = [](char c) { return c == ' ' || is_drawing(c); };
  while (!s.empty() && framing(s.front())) s.remove_prefix(1);
  while (!s.empty() && framing(s.back())) s.remove_suffix(1);
  return s;
}

// A rule or the edge of a box: drawing characters and spaces only, at least one of them drawn.
bool frame_only(std::string_view line) {
  return has_drawing(line) && strip_frame(line).empty();
}

size_t indent_of(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

// Lines of a checked text (CR LF after every line, no other CR or LF).
std::vector<std::string_view> split_lines(std::string_view mazovia) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t end; (end = mazovia.find("\r\n", start)) != std::string_view::npos; start = end + 2)
    lines.push_back(mazovia.substr(start, end - start));
  if (start < mazovia.size()) lines.push_back(mazovia.substr(start));
  return lines;
}

// Mazovia bytes as escaped UTF-8.
std::string html_of(std::string_view mazovia) {
  return escape_html(text::mazovia_to_utf8(mazovia));
}

// A heading's words. A wide gap inside it ("MOTH LANTERN        game, shareware") sets two
// parts apart, so it reads as a dash; a single space stays a space.
std::string heading_of(std::string_view mazovia) {
  constexpr const char* kDash = " \u2013 ";  // EN DASH, in UTF-8 like the rest of the page
  std::string out, part;
  size_t gap = 0;
  for (const char c : strip_frame(mazovia)) {
    if (c == ' ') {
      ++gap;
      continue;
    }
    if (gap >= 3) {
      out += html_of(part) + kDash;
      part.clear();
    } else if (gap > 0) {
      part += ' ';
    }
    gap = 0;
    part += c;
  }
  return out + html_of(part);
}

// A line of prose shorter than this was broken on purpose (a greeting, a sign-off, a short
// list) and keeps its break when the paragraph is reflowed.
constexpr size_t kShortLine = 30;

bool is_item(std::string_view line) {
  return line.starts_with("- ");
}

bool looks_tabular(std::string_view line) {
  return indent_of(line) >= 2 || trim_spaces(line).find("   ") != std::string_view::npos;
}

void render_pre(const std::vector<std::string_view>& block, std::string* out) {
  *out += "<pre>";
  for (size_t i = 0; i < block.size(); ++i) {
    if (i > 0) *out += '\n';
    *out += html_of(block[i]);
  }
  *out += "</pre>\n";
}

void render_prose(const std::vector<std::string_view>& lines, const char* tag, std::string* out) {
  *out += std::string("<") + tag + ">";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim_spaces(lines[i]);
    *out += html_of(line);
    if (i + 1 < lines.size()) *out += line.size() < kShortLine ? "<br>\n" : "\n";
  }
  *out += std::string("</") + tag + ">\n";
}

void render_block(const std::vector<std::string_view>& block, std::string* out) {
  const std::string_view first = block.front();
  if (has_drawing(first) || has_drawing(block.back())) {
    if (block.size() == 1 && frame_only(first)) {
      *out += "<hr>\n";
      return;
    }
    if (block.size() == 1 &&
        (is_drawing(trim_spaces(first).front()) || is_drawing(trim_spaces(first).back()))) {
      *out += "<h2>" + heading_of(first) + "</h2>\n";
      return;
    }
    // A box around one line of words is a heading; boxes of several lines are figures.
    if (block.size() == 3 && frame_only(block[0]) && frame_only(block[2]) &&
        !strip_frame(block[1]).empty()) {
      *out += "<h2>" + heading_of(block[1]) + "</h2>\n";
      return;
    }
  }
  for (const std::string_view line : block) {
    if (has_drawing(line)) {
      render_pre(block, out);
      return;
    }
  }
  bool any_item = false;
  for (const std::string_view line : block) any_item = any_item || is_item(line);
  if (any_item) {
    size_t i = 0;
    std::vector<std::string_view> lead;
    while (!is_item(block[i])) lead.push_back(block[i++]);
    if (!lead.empty()) render_prose(lead, "p", out);
    *out += "<ul>\n";
    while (i < block.size()) {
      std::vector<std::string_view> item = {block[i].substr(2)};
      for (++i; i < block.size() && !is_item(block[i]); ++i) item.push_back(block[i]);
      // An item is one sentence run on over its lines.
      *out += "<li>";
      for (size_t k = 0; k < item.size(); ++k) {
        if (k > 0) *out += '\n';
        *out += html_of(trim_spaces(item[k]));
      }
      *out += "</li>\n";
    }
    *out += "</ul>\n";
    return;
  }
  for (const std::string_view line : block) {
    if (looks_tabular(line)) {
      render_pre(block, out);
      return;
    }
  }
  render_prose(block, "p", out);
}

// A figure's lines are at most the reader's 53 columns; on a narrow screen its letters shrink
// until they fit (a monospace letter is about 0.6 em wide), so that a figure never needs
// scrolling. The links of a bar are each a target of at least 24 CSS pixels, also where the
// bar wraps.
constexpr const char* kStyle =
    "<style>\n"
    "body{max-width:40em;margin:1em auto;padding:0 1em;line-height:1.5;"
    "font-family:system-ui,sans-serif;background:#fdfdf8;color:#111}\n"
    "pre{font-family:ui-monospace,monospace;line-height:1.15;overflow-x:auto;overflow-y:hidden;"
    "font-size:min(1em,calc((100vw - 2em) / 33))}\n"
    "nav{margin:1em 0}nav.pages a{display:inline-block;padding:.25em 0;margin-right:1.5em}\n"
    "@media (prefers-color-scheme:dark){body{background:#111;color:#eee}a{color:#8cf}}\n"
    "</style>\n";

// The head of every page: its language, title and description (both HTML already), the page's
// own links, and the favicon when there is one.
std::string page_head(const EditionSource& source, const std::string& lang,
                      const std::string& title, const std::string& description,
                      const std::string& links) {
  std::string icon;
  if (!source.links.icon.empty())
    icon = "<link rel=\"icon\" href=\"" + escape_html(source.links.icon) + "\">\n";
  return "<!DOCTYPE html>\n<html lang=\"" + escape_html(lang) +
         "\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         title + "</title>\n<meta name=\"description\" content=\"" + description + "\">\n" + icon +
         links + kStyle + "</head>\n<body>\n";
}

// "ZEMBROT issue 7, MCMXCV, a disk magazine made by the Zembrot crew", as HTML.
std::string issue_line(const EditionSource& source) {
  std::string line = escape_html(source.issue_name);
  if (!source.description.empty()) line += ", " + escape_html(source.description);
  return line;
}

// The link back to the magazine, first in a navigation bar, when there is one.
std::string magazine_link(const EditionSource& source) {
  if (source.links.magazine.empty()) return "";
  return "<a href=\"" + escape_html(source.links.magazine) + "\">Magazine</a>";
}

struct Neighbour {
  std::string page, title, lang;
};

// One of the two bars around an article; each landmark has a name of its own.
std::string navigation(const EditionSource& source, const char* name, const Neighbour* prev,
                       const Neighbour* next) {
  // The links are in English whatever the article's language.
  std::string nav = std::string("<nav class=\"pages\" lang=\"en\" aria-label=\"") + name + "\">" +
                    magazine_link(source) + (source.links.magazine.empty() ? "" : " ") +
                    "<a href=\"index.html\">Contents</a>";
  auto link = [&](const Neighbour& n, const char* rel, const char* label) {
    nav += std::string(" <a rel=\"") + rel + "\" href=\"" + escape_html(n.page) + "\">" + label +
           ": <span lang=\"" + escape_html(n.lang) + "\">" + n.title + "</span></a>";
  };
  if (prev != nullptr) link(*prev, "prev", "Previous");
  if (next != nullptr) link(*next, "next", "Next");
  return nav + "</nav>\n";
}

std::string article_page(const EditionSource& source, size_t index,
                         const std::vector<Neighbour>& pages) {
  const EditionText& text = source.texts[index];
  const Neighbour& self = pages[index - 1];
  const Neighbour* prev = index >= 2 ? &pages[index - 2] : nullptr;
  const Neighbour* next = index < pages.size() ? &pages[index] : nullptr;
  std::string links = "<link rel=\"contents\" href=\"index.html\">\n";
  if (prev != nullptr) links += "<link rel=\"prev\" href=\"" + escape_html(prev->page) + "\">\n";
  if (next != nullptr) links += "<link rel=\"next\" href=\"" + escape_html(next->page) + "\">\n";
  std::string html =
      page_head(source, text.lang, self.title + " - " + escape_html(source.issue_name),
                self.title + ": an article in " + issue_line(source) + ".", links);
  html +=
      navigation(source, "Issue", prev, next) + "<main>\n<article>\n<h1>" + self.title + "</h1>\n";
  const std::vector<std::string_view> lines = split_lines(text.mazovia);
  size_t i = 1;  // the first line is the title
  // A rule right under the title underlines it; the top edge of a box there does not.
  if (i < lines.size() && frame_only(lines[i]) &&
      (i + 1 == lines.size() || !has_drawing(lines[i + 1])))
    ++i;
  while (i < lines.size()) {
    if (trim_spaces(lines[i]).empty()) {
      ++i;
      continue;
    }
    std::vector<std::string_view> block;
    while (i < lines.size() && !trim_spaces(lines[i]).empty()) block.push_back(lines[i++]);
    render_block(block, &html);
  }
  html += "</article>\n</main>\n" + navigation(source, "Issue, after the article", prev, next) +
          "</body>\n</html>\n";
  return html;
}

std::string index_page(const EditionSource& source, const std::vector<Neighbour>& pages) {
  const std::string name = escape_html(source.issue_name);
  std::string html = page_head(
      source, source.lang, name + " - Contents",
      "The text edition of " + issue_line(source) + ": every article as a plain page.", "");
  if (!source.links.magazine.empty())
    html += "<nav class=\"pages\" lang=\"en\" aria-label=\"Issue\">" + magazine_link(source) +
            "</nav>\n";
  html += "<main>\n<h1>" + name + "</h1>\n";
  if (!source.description.empty()) html += "<p>" + escape_html(source.description) + "</p>\n";
  html += "<nav aria-label=\"Contents\">\n<h2>Contents</h2>\n<ol>\n";
  const std::vector<std::string_view> contents = split_lines(source.texts.front().mazovia);
  for (size_t k = 0; k < pages.size(); ++k) {
    const Neighbour& page = pages[k];
    // Contents line k names article k + 1: a title, a leader of dots, then who wrote it. The
    // title there may be shorter than the article's heading; the author is whatever follows
    // the leader.
    std::string by;
    if (k < contents.size()) {
      const std::string_view line = trim_spaces(contents[k]);
      const size_t leader = line.rfind(" ..");
      if (leader != std::string_view::npos && leader > 0) {
        std::string_view rest = line.substr(leader);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '.')) rest.remove_prefix(1);
        by = html_of(rest);
      }
    }
    html += "<li><a href=\"" + escape_html(page.page) + "\"";
    if (page.lang != source.lang)
      html +=
          " hreflang=\"" + escape_html(page.lang) + "\" lang=\"" + escape_html(page.lang) + "\"";
    html += ">" + page.title + "</a>";
    if (!by.empty()) html += " - " + by;
    html += "</li>\n";
  }
  html += "</ol>\n</nav>\n</main>\n</body>\n</html>\n";
  return html;
}

bool valid_lang(std::string_view tag) {
  // Subtags of letters and digits, 1..8 long, joined by '-'; the first of 2..8 letters.
  size_t start = 0;
  bool first = true;
  while (true) {
    const size_t end = std::min(tag.find('-', start), tag.size());
    const std::string_view sub = tag.substr(start, end - start);
    if (sub.empty() || sub.size() > 8) return false;
    for (const char c : sub) {
      const auto u = static_cast<unsigned char>(c);
      if (first ? !std::isalpha(u) : !std::isalnum(u)) return false;
    }
    if (first && sub.size() < 2) return false;
    first = false;
    if (end == tag.size()) return true;
    start = end + 1;
  }
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string article_title(std::string_view mazovia) {
  const std::vector<std::string_view> lines = split_lines(mazovia);
  return lines.empty() ? std::string() : std::string(strip_frame(lines.front()));
}

std::vector<EditionPage> make_text_edition(const EditionSource& source) {
  std::vector<Neighbour> pages;
  for (size_t i = 1; i < source.texts.size(); ++i) {
    const EditionText& t = source.texts[i];
    std::string title = html_of(article_title(t.mazovia));
    if (title.empty()) title = "Article " + std::to_string(i);
    pages.push_back({t.page, title, t.lang});
  }
  std::vector<EditionPage> out;
  if (source.texts.empty()) return out;
  out.push_back({"index.html", index_page(source, pages)});
  for (size_t i = 1; i < source.texts.size(); ++i)
    out.push_back({source.texts[i].page, article_page(source, i, pages)});
  return out;
}

bool read_text_languages(const std::string& path, size_t text_count, std::string* issue_lang,
                         std::vector<std::string>* langs, std::vector<std::string>* messages) {
  *issue_lang = "en";
  langs->assign(text_count, "");
  std::string text;
  const size_t before = messages->size();
  if (fs::exists(path) && read_text_file(path, &text, messages)) {
    for_each_line(text, [&](int number, std::string_view line) {
      if (const size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
      line = trim_spaces(line);
      if (line.empty()) return;
      const std::string where = path + ":" + std::to_string(number) + ": ";
      const auto [key, tag] = key_and_value(line);
      if (!valid_lang(tag)) {
        messages->push_back(where +
                            "expected 'NN TAG' or '* TAG' with a language tag (en, pl, "
                            "en-GB, ...)");
        return;
      }
      if (key == "*") {
        *issue_lang = std::string(tag);
        return;
      }
      const bool digits = key.size() == 2 && std::isdigit(static_cast<unsigned char>(key[0])) &&
                          std::isdigit(static_cast<unsigned char>(key[1]));
      const size_t index = digits ? static_cast<size_t>((key[0] - '0') * 10 + (key[1] - '0')) : 0;
      if (!digits || index >= text_count) {
        messages->push_back(where + "'" + std::string(key) + "' is not the index of a text (00.." +
                            std::to_string(text_count - 1) + ")");
        return;
      }
      (*langs)[index] = std::string(tag);
    });
  }
  for (std::string& l : *langs)
    if (l.empty()) l = *issue_lang;
  return messages->size() == before;
}

bool read_banner_names(const std::string& issue_dir, std::string* name, std::string* description,
                       std::vector<std::string>* messages) {
  *name = fs::path(issue_dir).filename().string();
  description->clear();
  const std::string path = issue_dir + "/texts/closing_banner.txt";
  if (!fs::exists(path)) return true;
  std::string banner;
  if (!read_text_file(path, &banner, messages)) return false;
  std::string_view line = std::string_view(banner).substr(0, banner.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trim_spaces(line);
  const size_t dash = line.find(" - ");
  if (const std::string_view own = trim_spaces(line.substr(0, dash)); !own.empty())
    *name = std::string(own);
  if (dash != std::string_view::npos)
    *description = std::string(trim_spaces(line.substr(dash + 3)));
  return true;
}

namespace {

// The characters of a UTF-8 line, or -1 when it is not well-formed UTF-8 or holds a control
// character (none belongs in a title or a description).
long printable_utf8_length(std::string_view text) {
  long count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const auto b = static_cast<uint8_t>(text[i]);
    size_t length = 0;  // 0: no leading byte
    if (b < 0x80) {
      length = 1;
    } else if ((b & 0xE0) == 0xC0) {
      length = 2;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4;
    }
    if (length == 0 || i + length > text.size()) return -1;
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return -1;
      c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) return -1;
    i += length;
  }
  return count;
}

}  // namespace

bool read_browser_names(const std::string& issue_dir, BrowserNames* out,
                        std::vector<std::string>* messages) {
  const size_t before = messages->size();
  BrowserNames names;
  bool has_name = false, has_description = false;
  const std::string path = issue_dir + "/texts/browser.txt";
  std::string text;
  if (fs::exists(path) && read_text_file(path, &text, messages)) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a byte order mark
    for_each_line(text, [&](int number, std::string_view line) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      line = trim_spaces(line);
      if (line.empty() || line.front() == '#') return;
      const std::string where = path + ":" + std::to_string(number) + ": ";
      const auto [key, value] = key_and_value(line);
      const bool is_name = key == "name";
      if (!is_name && key != "description") {
        messages->push_back(where + "expected 'name TEXT' or 'description TEXT'");
        return;
      }
      bool& seen = is_name ? has_name : has_description;
      const size_t most = is_name ? kMaxBrowserName : kMaxBrowserDescription;
      const long length = printable_utf8_length(value);
      if (seen) {
        messages->push_back(where + "a second '" + std::string(key) + "' line");
      } else if (length < 0) {
        messages->push_back(where + "the " + std::string(key) +
                            " must be UTF-8 text without control characters");
      } else if (length == 0 || static_cast<size_t>(length) > most) {
        messages->push_back(where + "the " + std::string(key) + " must be 1 to " +
                            std::to_string(most) + " characters long (it is " +
                            std::to_string(length) + ")");
      } else {
        (is_name ? names.name : names.description) = std::string(value);
      }
      seen = true;
    });
  }
  if (messages->size() != before) return false;
  if (!has_name || !has_description) {
    std::string banner_name, banner_words;
    if (!read_banner_names(issue_dir, &banner_name, &banner_words, messages)) return false;
    if (!has_name) names.name = banner_name;
    if (!has_description) {
      names.description = names.name + (banner_words.empty() ? "" : ", " + banner_words + ",") +
                          " in the browser: its articles, pictures and music on an emulated PC, "
                          "with a text edition for every reader.";
    }
  }
  *out = std::move(names);
  return true;
}

std::string browser_names_json(const BrowserNames& names) {
  auto quoted = [](const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
      const auto b = static_cast<uint8_t>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (b < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", b);
        out += escape;
      } else {
        out += c;
      }
    }
    return out + "\"";
  };
  return "{\"name\": " + quoted(names.name) + ", \"description\": " + quoted(names.description) +
         "}\n";
}

bool write_text_edition(const std::string& issue_dir, const std::string& out_dir,
                        std::vector<std::string>* written, std::vector<std::string>* messages,
                        const EditionLinks& links) {
  const size_t before = messages->size();
  const std::string texts_dir = issue_dir + "/texts";
  std::vector<std::string> paths;
  std::string error;
  if (!text::list_text_sources(texts_dir, &paths, &error)) {
    messages->push_back(error);
    return false;
  }
  EditionSource source;
  source.links = links;
  for (const std::string& path : paths) {
    std::string utf8, mazovia;
    std::vector<text::TextError> errors;
    if (!read_text_file(path, &utf8, messages)) continue;
    if (text::utf8_to_mazovia(utf8, path, &mazovia, &errors) &&
        text::check_text(mazovia, path, &errors)) {
      const std::string page =
          source.texts.empty() ? std::string() : fs::path(path).stem().string() + ".html";
      source.texts.push_back({std::move(mazovia), page, ""});
    }
    for (const text::TextError& e : errors) messages->push_back(text::to_string(e));
  }
  std::string issue_lang;
  std::vector<std::string> langs;
  read_text_languages(texts_dir + "/languages.txt", paths.size(), &issue_lang, &langs, messages);
  if (messages->size() != before) return false;
  source.lang = issue_lang;
  for (size_t i = 0; i < source.texts.size(); ++i) source.texts[i].lang = langs[i];

  if (!read_banner_names(issue_dir, &source.issue_name, &source.description, messages))
    return false;

  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (ec) {
    messages->push_back(out_dir + ": cannot make the folder: " + ec.message());
    return false;
  }
  for (const EditionPage& page : make_text_edition(source)) {
    const std::string path = out_dir + "/" + page.name;
    if (!write_file(path, std::vector<uint8_t>(page.html.begin(), page.html.end()), &error)) {
      messages->push_back(error);
      return false;
    }
    if (written != nullptr) written->push_back(path);
  }
  return true;
}

}  // namespace zembrot::zmag
