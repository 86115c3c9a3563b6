// The rules a magazine text follows, the reader's page count, the two text entries of the data
// library, and the closing banner.
#include <stdexcept>
#include <string>

#include "zembrot_text.h"

namespace zembrot::text {
namespace {

constexpr uint8_t kConsoleTextEnd = '$';

uint8_t byte_at(std::string_view s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

void put_u16(std::vector<uint8_t>* out, size_t value) {
  out->push_back(static_cast<uint8_t>(value & 0xFF));
  out->push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

size_t get_u16(std::span<const uint8_t> in, size_t offset) {
  return static_cast<size_t>(in[offset]) | (static_cast<size_t>(in[offset + 1]) << 8);
}

// Splits converted text at its CR LF pairs. Only used on what utf8_to_mazovia produced, which
// holds no other CR or LF and ends with CR LF.
std::vector<std::string_view> split_lines(std::string_view mazovia) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i + 1 < mazovia.size(); ++i) {
    if (byte_at(mazovia, i) == kCr && byte_at(mazovia, i + 1) == kLf) {
      lines.push_back(mazovia.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  return lines;
}

}  // namespace

bool check_text(std::string_view mazovia, const std::string& file, std::vector<TextError>* errors) {
  bool ok = true;
  auto fail = [&](int line, int column, std::string rule) {
    ok = false;
    if (errors) errors->push_back({file, line, column, std::move(rule)});
  };
  if (mazovia.size() > kMaxTextBytes) {
    fail(0, 0,
         "text is " + std::to_string(mazovia.size()) + " bytes, more than the " +
             std::to_string(kMaxTextBytes) + " its size field holds");
  }
  int line = 1;
  int column = 1;  // column of the next byte
  bool reported_width = false;
  for (size_t i = 0; i < mazovia.size(); ++i) {
    const uint8_t b = byte_at(mazovia, i);
    if (b == kCr && i + 1 < mazovia.size() && byte_at(mazovia, i + 1) == kLf) {
      ++i;
      ++line;
      column = 1;
      reported_width = false;
      continue;
    }
    if (b == kCr || b == kLf) {
      fail(line, column,
           std::string(b == kCr ? "CR" : "LF") +
               " outside a CR LF pair: the reader would draw it as a glyph or misread the page");
    } else if (b != ' ' && drawn_blank(b)) {
      fail(line, column, "code " + std::to_string(b) + " is drawn blank by the font");
    }
    if (column > kLineWidth && !reported_width) {
      // Report the line's full width once, at its first character past the window.
      size_t end = i;
      while (end < mazovia.size() && byte_at(mazovia, end) != kCr && byte_at(mazovia, end) != kLf)
        ++end;
      const size_t width = static_cast<size_t>(column - 1) + (end - i);
      fail(line, column,
           "line is " + std::to_string(width) + " characters, more than the " +
               std::to_string(kLineWidth) + " of the text window");
      reported_width = true;
    }
    ++column;
  }
  if (column > 1) fail(line, column, "the last line does not end with CR LF");
  const int breaks = count_line_breaks(mazovia);
  if (breaks > kMaxLineBreaks) {
    fail(kMaxLineBreaks + 1, 1,
         "text has " + std::to_string(count_pages(mazovia)) + " pages, more than the " +
             std::to_string(kMaxPages) + " the page counter shows");
  }
  return ok;
}

int count_line_breaks(std::string_view mazovia) {
  int breaks = 0;
  size_t i = 0;
  while (i < mazovia.size()) {
    const uint8_t b = byte_at(mazovia, i);
    if ((b == kCr || b == kLf) && i + 1 < mazovia.size()) {
      // The scan takes a CR or LF and the byte after it in one step, whatever that byte is.
      const uint8_t partner = b == kCr ? kLf : kCr;
      if (byte_at(mazovia, i + 1) == partner) ++breaks;
      i += 2;
    } else {
      ++i;
    }
  }
  return breaks;
}

int count_pages(std::string_view mazovia) {
  const int breaks = count_line_breaks(mazovia);
  return breaks / kLinesPerPage + (breaks % kLinesPerPage != 0 ? 1 : 0);
}

ArticleEntries build_article_entries(const std::vector<std::string>& texts) {
  if (texts.size() > kMaxTexts) {
    throw std::length_error(std::to_string(texts.size()) + " texts, more than the " +
                            std::to_string(kMaxTexts) + " the reader's size table holds");
  }
  ArticleEntries entries;
  put_u16(&entries.datas, texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].size() > kMaxTextBytes) {
      throw std::length_error("text " + std::to_string(i) + " is " +
                              std::to_string(texts[i].size()) + " bytes, more than " +
                              std::to_string(kMaxTextBytes));
    }
    put_u16(&entries.datas, texts[i].size());
    entries.articles.insert(entries.articles.end(), texts[i].begin(), texts[i].end());
  }
  return entries;
}

bool split_article_entries(std::span<const uint8_t> datas, std::span<const uint8_t> articles,
                           std::vector<std::string>* texts, std::string* error) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  if (datas.size() < 2) {
    return fail("DATAS.Z07 is " + std::to_string(datas.size()) +
                " bytes, too short for its text count");
  }
  const size_t count = get_u16(datas, 0);
  const size_t needed = 2 + 2 * count;
  if (datas.size() < needed) {
    return fail("DATAS.Z07 counts " + std::to_string(count) + " texts, which need " +
                std::to_string(needed) + " bytes, but it has " + std::to_string(datas.size()));
  }
  if (datas.size() > needed) {
    return fail("DATAS.Z07 has " + std::to_string(datas.size() - needed) +
                " bytes after the sizes of its " + std::to_string(count) + " texts");
  }
  std::vector<std::string> result;
  result.reserve(count);
  size_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t size = get_u16(datas, 2 + 2 * i);
    if (size > articles.size() - offset) {
      return fail("text " + std::to_string(i) + " (" + std::to_string(size) + " bytes at " +
                  std::to_string(offset) + ") runs past the end of ARTICLES.Z07 (" +
                  std::to_string(articles.size()) + " bytes)");
    }
    result.emplace_back(reinterpret_cast<const char*>(articles.data() + offset), size);
    offset += size;
  }
  if (offset != articles.size()) {
    return fail("ARTICLES.Z07 has " + std::to_string(articles.size() - offset) +
                " bytes after its last text");
  }
  if (texts) *texts = std::move(result);
  return true;
}

bool build_closing_banner(std::string_view utf8, const std::string& file, std::string* out,
                          std::vector<TextError>* errors) {
  std::string mazovia;
  if (!utf8_to_mazovia(utf8, file, &mazovia, errors)) return false;
  bool ok = true;
  auto fail = [&](int line, int column, std::string rule) {
    ok = false;
    if (errors) errors->push_back({file, line, column, std::move(rule)});
  };
  std::vector<std::string_view> lines = split_lines(mazovia);
  constexpr size_t kLines = 6;
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != kLines) {
    fail(static_cast<int>(lines.size()), 0,
         "the banner has " + std::to_string(lines.size()) +
             " lines; it needs six (name line, then five contact lines), then may end with one "
             "empty line");
    return false;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    const int number = static_cast<int>(i) + 1;
    const size_t dollar = l.find(static_cast<char>(kConsoleTextEnd));
    if (dollar != std::string_view::npos) {
      fail(number, static_cast<int>(dollar) + 1, "'$' would end the console text early");
    }
    if (i == 0) {
      if (l.size() < 2 || l[0] != ' ') fail(number, 1, "the name line begins with a space");
      if (l.size() > static_cast<size_t>(kBannerWidth)) {
        fail(number, kBannerWidth + 1,
             "the name line is " + std::to_string(l.size()) + " characters, more than 79");
      }
      continue;
    }
    if (l.size() != static_cast<size_t>(kBannerWidth) || l[0] != ' ' || l.back() == ' ') {
      fail(number, static_cast<int>(l.size()),
           "a contact line is padded with leading spaces to end in column 79 (it is " +
               std::to_string(l.size()) + " characters)");
    }
    if (i == 1 && !l.ends_with("Support:")) {
      fail(number, static_cast<int>(l.size()), "the heading ends with \"Support:\"");
    }
  }
  if (!ok) return false;
  if (out) {
    out->clear();
    for (const std::string_view l : lines) {
      out->append(l);
      out->append("\r\n");
    }
    out->append("\r\n");
    out->push_back(static_cast<char>(kConsoleTextEnd));
  }
  return true;
}

}  // namespace zembrot::text
