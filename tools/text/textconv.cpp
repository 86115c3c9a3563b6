// textconv: converts magazine texts between UTF-8 and the Mazovia code page, checks
// them against the reader's rules, and builds the text entries of an issue's library.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/cli/cli.h"
#include "tools/cli/files.h"
#include "zembrot_text.h"

namespace {

using zembrot::text::TextError;

constexpr size_t kErrorsShown = 20;

namespace cli = zembrot::cli;

const cli::Tool kTool{
    "textconv",
    {"to-mazovia IN OUT", "to-utf8 IN OUT", "check [--mazovia] FILE...", "entries FOLDER OUTDIR",
     "banner IN OUT"},
    "Converts magazine texts between UTF-8 and the issue's Mazovia code page and checks them\n"
    "against the reader's rules:\n"
    "  to-mazovia IN OUT       UTF-8 source -> Mazovia text with CR LF line ends\n"
    "  to-utf8 IN OUT          Mazovia text -> UTF-8 with LF line ends\n"
    "  check FILE...           convert UTF-8 sources and check the reader's rules\n"
    "  check --mazovia FILE... check converted texts\n"
    "  entries FOLDER OUTDIR   NN-*.txt of FOLDER -> OUTDIR/DATAS.Z07, ARTICLES.Z07\n"
    "  banner IN OUT           closing banner source -> bytes ending in '$'\n",
    "Every broken rule is printed as file:line:col. Exit codes: 0 done; 1 a broken rule or a\n"
    "failed file operation; 2 a bad command line.\n"};

const cli::Option kOptions[] = {
    {"mazovia", 'm', nullptr, "check: the files are converted texts already"},
};

bool read_file(const std::string& path, std::string* out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!cli::read_input(path, cli::kTextFile, &bytes, &error)) {
    std::cerr << error << "\n";
    return false;
  }
  out->assign(bytes.begin(), bytes.end());
  return true;
}

// Written beside the target and renamed over it once whole.
bool write_file(const std::string& path, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string error;
  if (!cli::write_output(path, std::vector<uint8_t>(bytes, bytes + size), &error)) {
    std::cerr << error << "\n";
    return false;
  }
  return true;
}

// An output that is the input would be read and replaced at once: refused.
bool apart(const std::string& out, const std::string& in) {
  std::string error;
  if (cli::output_apart(out, {in}, &error)) return true;
  std::cerr << "textconv: " << error << "\n";
  return false;
}

void print_errors(const std::vector<TextError>& errors) {
  for (size_t i = 0; i < errors.size() && i < kErrorsShown; ++i) std::cerr << errors[i] << "\n";
  if (errors.size() > kErrorsShown) {
    std::cerr << "... and " << errors.size() - kErrorsShown << " more errors\n";
  }
}

// Warnings go to standard error as well, but fail nothing.
void print_warnings(const std::vector<TextError>& warnings) {
  for (const TextError& w : warnings) std::cerr << w << "\n";
}

// Reads a UTF-8 source, converts it and checks it; prints every broken rule and every warning.
bool load_source(const std::string& path, std::string* mazovia) {
  std::string utf8;
  if (!read_file(path, &utf8)) return false;
  std::vector<TextError> errors, warnings;
  const bool ok = zembrot::text::utf8_to_mazovia(utf8, path, mazovia, &errors) &&
                  zembrot::text::check_text(*mazovia, path, &errors, &warnings);
  print_errors(errors);
  print_warnings(warnings);
  return ok;
}

int to_mazovia(const std::string& in, const std::string& out) {
  std::string utf8, mazovia;
  if (!read_file(in, &utf8)) return 1;
  std::vector<TextError> errors;
  if (!zembrot::text::utf8_to_mazovia(utf8, in, &mazovia, &errors)) {
    print_errors(errors);
    return 1;
  }
  return write_file(out, mazovia.data(), mazovia.size()) ? 0 : 1;
}

int to_utf8(const std::string& in, const std::string& out) {
  std::string bytes;
  if (!read_file(in, &bytes)) return 1;
  const std::string utf8 = zembrot::text::mazovia_to_utf8(bytes);
  return write_file(out, utf8.data(), utf8.size()) ? 0 : 1;
}

int check(const std::vector<std::string>& files, bool already_mazovia) {
  bool ok = true;
  for (const std::string& path : files) {
    std::string mazovia;
    if (already_mazovia) {
      std::vector<TextError> errors, warnings;
      if (!read_file(path, &mazovia)) {
        ok = false;
        continue;
      }
      const bool good = zembrot::text::check_text(mazovia, path, &errors, &warnings);
      print_errors(errors);
      print_warnings(warnings);
      if (!good) {
        ok = false;
        continue;
      }
    } else if (!load_source(path, &mazovia)) {
      ok = false;
      continue;
    }
    std::cout << path << ": " << mazovia.size() << " bytes, "
              << zembrot::text::count_line_breaks(mazovia) << " lines, "
              << zembrot::text::count_pages(mazovia) << " pages\n";
  }
  return ok ? 0 : 1;
}

int entries(const std::string& folder, const std::string& out_dir) {
  std::vector<std::string> paths;
  std::string error;
  if (!zembrot::text::list_text_sources(folder, &paths, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  std::vector<std::string> texts(paths.size());
  bool ok = true;
  for (size_t i = 0; i < paths.size(); ++i) ok = load_source(paths[i], &texts[i]) && ok;
  if (!ok) return 1;
  zembrot::text::ArticleEntries built;
  try {
    built = zembrot::text::build_article_entries(texts);
  } catch (const std::length_error& e) {
    std::cerr << folder << ": " << e.what() << "\n";
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  const std::string datas = out_dir + "/DATAS.Z07";
  const std::string articles = out_dir + "/ARTICLES.Z07";
  if (!write_file(datas, built.datas.data(), built.datas.size()) ||
      !write_file(articles, built.articles.data(), built.articles.size())) {
    return 1;
  }
  std::cout << "textconv: " << texts.size() << " texts, " << built.articles.size() << " bytes -> "
            << articles << "\n";
  return 0;
}

int banner(const std::string& in, const std::string& out) {
  std::string utf8, bytes;
  if (!read_file(in, &utf8)) return 1;
  std::vector<TextError> errors;
  if (!zembrot::text::build_closing_banner(utf8, in, &bytes, &errors)) {
    print_errors(errors);
    return 1;
  }
  return write_file(out, bytes.data(), bytes.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const cli::Parsed parsed = cli::parse(argc, argv, kTool, kOptions);
  if (parsed.exit_code) return *parsed.exit_code;
  const std::vector<std::string>& args = parsed.args.positional;
  const bool mazovia = parsed.args.has("mazovia");
  if (args.empty()) return cli::usage_error(kTool.name, "no command given");
  const std::string& command = args[0];
  if (mazovia && command != "check")
    return cli::usage_error(kTool.name, "--mazovia belongs to check");
  if (command == "check") {
    if (args.size() < 2) return cli::usage_error(kTool.name, "check needs FILE...");
    return check(std::vector<std::string>(args.begin() + 1, args.end()), mazovia);
  }
  const bool two = args.size() == 3;
  if (command == "to-mazovia" || command == "to-utf8" || command == "entries" ||
      command == "banner") {
    if (!two) return cli::usage_error(kTool.name, command + " needs two paths");
    if (command != "entries" && !apart(args[2], args[1])) return 1;
    if (command == "to-mazovia") return to_mazovia(args[1], args[2]);
    if (command == "to-utf8") return to_utf8(args[1], args[2]);
    if (command == "entries") return entries(args[1], args[2]);
    return banner(args[1], args[2]);
  }
  return cli::usage_error(kTool.name, "unknown command '" + command + "'");
}
