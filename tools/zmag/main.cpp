// zmag, the issue tool: builds zembrot7.dat from an issue folder, writes the reader's built-in
// assets as C++ source, and lists and extracts the entries of a built file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "issue.h"
#include "library.h"
#include "module_check.h"
#include "platform/machine/printable.h"
#include "text_edition.h"
#include "tools/cli/cli.h"
#include "tools/cli/files.h"

namespace {

constexpr const char* kDescription =
    "Makes and takes apart an issue of the zembrot disk magazine.\n"
    "\n"
    "  zmag build ISSUE_DIR --reader READER_PROGRAM -o OUT_DIR [--keep-program | --stub]\n"
    "      Checks the issue folder and writes OUT_DIR/zembrot7.dat: the reader program with\n"
    "      its built-in assets (main palette, pressed picture, font, closing banner) rewritten\n"
    "      from the folder, followed by the data library (HI_RIPP.TXT, DATAS.Z07,\n"
    "      GRAPHICS.Z07, ARTICLES.Z07). Copies the module to OUT_DIR/zemb.mod.\n"
    "      --keep-program appends the library to the program unchanged (for a program\n"
    "      without an asset blob).\n"
    "      --stub puts a 32-byte record naming the reader program (as its note names it) and\n"
    "      the rewritten assets in place of the program: a file for hosts that hold the\n"
    "      reader's code themselves and run it nested (ZEMBROT_MACHINE=children=nested, the\n"
    "      browser).\n"
    "  zmag list FILE\n"
    "      Lists the library entries of FILE: name, offset from the start of the file, size.\n"
    "  zmag extract FILE OUT_DIR\n"
    "      Writes every entry raw to OUT_DIR/library/ and the issue folder form beside it:\n"
    "      texts/ as UTF-8, graphics/ as PNG, font/atlas.png and texts/closing_banner.txt\n"
    "      from the reader's assets. The result builds again with 'zmag build' once a\n"
    "      music/zemb.mod is added.\n"
    "  zmag html ISSUE_DIR OUT_DIR [--magazine URL] [--icon URL]\n"
    "      Writes the text edition into OUT_DIR: every article as a plain HTML page (UTF-8,\n"
    "      NN-name.html after its source texts/NN-name.txt) and the contents as index.html,\n"
    "      for reading in a browser, searching, copying and screen readers. The language of\n"
    "      each page comes from texts/languages.txt (lines 'NN TAG' and '* TAG'; English\n"
    "      when the file is missing). --magazine gives every page a link back to the\n"
    "      magazine's own page at URL, --icon their favicon (both as written in the pages,\n"
    "      so a relative URL counts from OUT_DIR).\n"
    "  zmag names ISSUE_DIR -o FILE.json\n"
    "      Writes the browser edition's name and description as JSON (the build puts them\n"
    "      into the page and its manifest): from texts/browser.txt (lines 'name TEXT' and\n"
    "      'description TEXT', both optional), else from the banner's name line.\n"
    "  zmag assets ISSUE_DIR -o FILE.cpp\n"
    "      Writes the reader's built-in assets as C++ source (used by the build).\n"
    "\n"
    "ISSUE_DIR holds:\n"
    "  texts/NN-*.txt          the texts, NN = 00 (contents), 01, 02, ... (UTF-8)\n"
    "  texts/hi_ripp.txt       the note for people who look inside the file (UTF-8)\n"
    "  texts/closing_banner.txt  the console text printed when the reader ends (UTF-8)\n"
    "  texts/languages.txt     the texts' languages for the text edition (optional)\n"
    "  texts/browser.txt       the browser edition's name and description (optional)\n"
    "  graphics/title.png      320 x 200 palette PNG, colours 0..99 only, its own palette\n"
    "  graphics/main.png       320 x 200 palette PNG; its palette is the main palette\n"
    "  graphics/pressed.png    main.png with the six buttons drawn pressed\n"
    "  font/font.txt           glyph shapes as text (or font/atlas.png, 320 x 35)\n"
    "  music/zemb.mod          the module played while the issue is read\n"
    "\n"
    "Rules checked (an error names the file, the line or pixel, and the rule):\n"
    "  pictures are palette PNGs of 320 x 200; the title uses colours 0..99 only; in rows\n"
    "  170..192 the label colours 7..20 appear only inside the six button rectangles, and\n"
    "  every button has a label; rows 152..157 are colour 0 across the text columns; the font\n"
    "  keeps its cell rules; texts keep the text rules (53 characters a line, 99 pages, ...)\n"
    "  and their layout on the reader's 20-line pages: a block drawn with line characters\n"
    "  never straddles a page break. A last page with only one or two lines of its text,\n"
    "  and a heading cut off from its text at a page break, are warnings: printed, not\n"
    "  failing.\n";

constexpr const char* kNotes =
    "Exit status: 0 on success, 1 on a broken rule or a failed file operation, 2 on a bad\n"
    "command line.\n";

namespace cli = zembrot::cli;

const cli::Tool kTool{
    "zmag",
    {"build ISSUE_DIR --reader READER_PROGRAM -o OUT_DIR [--keep-program | --stub]", "list FILE",
     "extract FILE OUT_DIR", "html ISSUE_DIR OUT_DIR [--magazine URL] [--icon URL]",
     "names ISSUE_DIR -o FILE.json", "assets ISSUE_DIR -o FILE.cpp"},
    kDescription,
    kNotes};

const cli::Option kOptions[] = {
    {"reader", 'r', "READER_PROGRAM", "build: the reader program to append the library to"},
    {"output", 'o', "OUT", "build: the folder to write to; assets, names: the file"},
    {"keep-program", 0, nullptr, "build: append the library to the program unchanged"},
    {"stub", 0, nullptr, "build: a record naming the reader in place of the program"},
    {"magazine", 0, "URL", "html: link every page back to the magazine's page at URL"},
    {"icon", 0, "URL", "html: the pages' favicon"},
};

int usage(const char* why) {
  return cli::usage_error(kTool.name, why);
}

// A command refuses the options that belong to another.
bool only(const cli::Args& args, std::initializer_list<std::string> allowed, std::string* which) {
  for (const auto& [name, value] : args.values) {
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      *which = name;
      return false;
    }
  }
  return true;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "zmag: %s\n", message.c_str());
  return 1;
}

int report(const std::vector<std::string>& messages) {
  for (const std::string& m : messages) std::fprintf(stderr, "%s\n", m.c_str());
  std::fprintf(stderr, "zmag: %zu problem%s in the issue folder\n", messages.size(),
               messages.size() == 1 ? "" : "s");
  return 1;
}

int run_build(const cli::Args& args) {
  if (args.positional.size() != 1 || !args.has("reader") || !args.has("output"))
    return usage("build needs ISSUE_DIR, --reader READER_PROGRAM and -o OUT_DIR");
  const std::string& dir = args.positional[0];
  const std::string reader = args.value_or("reader", "");
  const std::string out = args.value_or("output", "");
  const bool keep = args.has("keep-program");
  const bool stub = args.has("stub");
  if (keep && stub) return usage("--keep-program and --stub exclude each other");
  zembrot::zmag::Issue issue;
  std::vector<std::string> messages;
  std::printf("zmag: checking %s\n", cli::shown(dir).c_str());
  const bool loaded =
      zembrot::zmag::load_issue(dir, zembrot::zmag::IssueParts::kAll, &issue, &messages);
  for (const std::string& w : issue.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (!loaded) return report(messages);
  std::string error;
  // The module played once as the magazine will play it: a song that clips is worth a line.
  zembrot::zmag::ModuleRender render;
  if (!cli::check_input(issue.module_path, cli::kModuleFile, &error) ||
      !zembrot::zmag::render_module_once(issue.module_path, &render, &error))
    return report({error});
  const std::string clipping = zembrot::zmag::clipping_warning(issue.module_path, render);
  if (!clipping.empty()) std::fprintf(stderr, "%s\n", clipping.c_str());
  using zembrot::zmag::ProgramPart;
  ProgramPart part = stub   ? ProgramPart::kStub
                     : keep ? ProgramPart::kKeep
                            : ProgramPart::kRewriteAssets;
  if (!zembrot::zmag::build_issue(issue, reader, part, out, &error)) return fail(error);
  std::printf("zmag: wrote %s/zembrot7.dat (%zu texts) and %s/zemb.mod (%.1f s of music%s)\n",
              cli::shown(out).c_str(), issue.texts.size(), cli::shown(out).c_str(), render.seconds,
              render.looped ? "" : " or more");
  return 0;
}

int run_assets(const cli::Args& args) {
  if (args.positional.size() != 1 || !args.has("output"))
    return usage("assets needs ISSUE_DIR -o FILE.cpp");
  const std::string& dir = args.positional[0];
  const std::string out = args.value_or("output", "");
  zembrot::zmag::Issue issue;
  std::vector<std::string> messages;
  if (!zembrot::zmag::load_issue(dir, zembrot::zmag::IssueParts::kAssets, &issue, &messages))
    return report(messages);
  const std::string source = zembrot::zmag::assets_source(zembrot::zmag::make_reader_assets(issue));
  std::string error;
  if (!zembrot::zmag::write_file(out, std::vector<uint8_t>(source.begin(), source.end()), &error))
    return fail(error);
  return 0;
}

int run_names(const cli::Args& args) {
  if (args.positional.size() != 1 || !args.has("output"))
    return usage("names needs ISSUE_DIR -o FILE.json");
  zembrot::zmag::BrowserNames names;
  std::vector<std::string> messages;
  if (!zembrot::zmag::read_browser_names(args.positional[0], &names, &messages))
    return report(messages);
  const std::string json = zembrot::zmag::browser_names_json(names);
  std::string error;
  if (!zembrot::zmag::write_file(args.value_or("output", ""),
                                 std::vector<uint8_t>(json.begin(), json.end()), &error))
    return fail(error);
  return 0;
}

int run_html(const cli::Args& options) {
  const std::vector<std::string>& args = options.positional;
  if (args.size() != 2) return usage("html needs ISSUE_DIR OUT_DIR");
  const zembrot::zmag::EditionLinks links{options.value_or("magazine", ""),
                                          options.value_or("icon", "")};
  std::vector<std::string> written, messages;
  if (!zembrot::zmag::write_text_edition(args[0], args[1], &written, &messages, links))
    return report(messages);
  std::printf("zmag: wrote %s/index.html and %zu article pages\n", cli::shown(args[1]).c_str(),
              written.empty() ? 0 : written.size() - 1);
  return 0;
}

int run_list(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("list needs FILE");
  std::vector<uint8_t> file;
  std::vector<zembrot::zmag::DirectoryRecord> records;
  std::string error;
  if (!zembrot::zmag::read_file(args[0], cli::kProgramFile, &file, &error)) return fail(error);
  if (!zembrot::zmag::read_directory(file, &records, &error))
    return fail(cli::shown(args[0]) + ": " + error);
  std::printf("%-12s  %10s  %10s\n", "name", "offset", "size");
  // A damaged or made-up file may name its entries with any bytes: shown escaped.
  for (const auto& r : records)
    std::printf("%-12s  %10u  %10u\n", zembrot::printable(r.name).c_str(), r.offset, r.size);
  std::printf("%zu entries\n", records.size());
  return 0;
}

int run_extract(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("extract needs FILE OUT_DIR");
  std::vector<std::string> notes;
  std::string error;
  if (!zembrot::zmag::extract_issue(args[0], args[1], &notes, &error)) return fail(error);
  for (const std::string& n : notes) std::printf("zmag: note: %s\n", n.c_str());
  std::printf("zmag: extracted %s into %s\n", cli::shown(args[0]).c_str(),
              cli::shown(args[1]).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The command comes first; options before it are only --help and --version.
  int first = 1;
  while (first < argc && argv[first][0] == '-' && std::strcmp(argv[first], "-") != 0 &&
         std::strcmp(argv[first], "--") != 0)
    ++first;
  if (first > 1) {
    const cli::Parsed top = cli::parse(first, argv, kTool, kOptions);
    if (top.exit_code) return *top.exit_code;
    if (!top.args.values.empty()) return usage("the options come after the command");
  }
  if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  if (first >= argc) return usage("no command given");
  const std::string command = argv[first];
  if (command == "help") {
    std::fputs(cli::help_text(kTool, kOptions).c_str(), stdout);
    return 0;
  }
  const cli::Parsed parsed = cli::parse(argc - first, argv + first, kTool, kOptions);
  if (parsed.exit_code) return *parsed.exit_code;
  const cli::Args& args = parsed.args;
  std::string which;
  if (command == "build") return run_build(args);
  if (command == "assets") {
    if (!only(args, {"output"}, &which)) return usage(("assets takes no --" + which).c_str());
    return run_assets(args);
  }
  if (command == "names") {
    if (!only(args, {"output"}, &which)) return usage(("names takes no --" + which).c_str());
    return run_names(args);
  }
  if (command == "html") {
    if (!only(args, {"magazine", "icon"}, &which))
      return usage(("html takes no --" + which).c_str());
    return run_html(args);
  }
  if (command == "list" || command == "extract") {
    if (!only(args, {}, &which)) return usage((command + " takes no --" + which).c_str());
    return command == "list" ? run_list(args.positional) : run_extract(args.positional);
  }
  return usage(("unknown command '" + command + "'").c_str());
}
