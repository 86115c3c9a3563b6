// An issue folder (texts, pictures, font, module) loaded and checked; the reader's asset blob
// made from it; and the three jobs of zmag on top: build zembrot7.dat, write the reader's
// assets as C++ source, and extract a built file back into an issue folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assets.h"
#include "library.h"
#include "tools/cli/files.h"

namespace zembrot::zmag {

// The magic at the start of the reader's asset blob; it must occur once in the program file.
inline constexpr char kAssetsMagic[16] = {'Z', 'M', 'A', 'G', '-', 'R', 'E', 'A',
                                          'D', 'E', 'R', '-', 'B', 'L', 'O', 'B'};

struct Issue {
  std::array<uint8_t, 768> title_palette{};
  std::vector<uint8_t> title, main, pressed;  // 64,000 bytes each
  std::array<uint8_t, 768> main_palette{};
  std::vector<uint8_t> atlas;      // 11,200 bytes
  std::string banner;              // as the reader prints it, '$' included
  std::vector<std::string> texts;  // Mazovia, contents first
  std::string note;                // HI_RIPP.TXT
  std::string module_path;
  std::vector<std::string> warnings;  // layouts the reader shows badly; they fail nothing
};

// Which parts of the folder to read: the reader's assets need only pictures, font and banner.
enum class IssueParts { kAssets, kAll };

// Loads and checks ISSUE_DIR. Every problem found is added to messages as "file:where: rule";
// false if there was any.
bool load_issue(const std::string& dir, IssueParts parts, Issue* issue,
                std::vector<std::string>* messages);

zembrot::assets::ReaderAssets make_reader_assets(const Issue& issue);

// The C++ source that defines zembrot::assets::reader_assets with the issue's assets.
std::string assets_source(const zembrot::assets::ReaderAssets& assets);

// Rewrites the single asset blob found in program. Fails when the magic occurs not exactly once.
bool replace_assets(std::vector<uint8_t>* program, const zembrot::assets::ReaderAssets& assets,
                    std::string* error);

// The four entries in directory order: HI_RIPP.TXT, DATAS.Z07, GRAPHICS.Z07, ARTICLES.Z07.
std::vector<Entry> library_entries(const Issue& issue);

// What goes before the library in zembrot7.dat.
enum class ProgramPart {
  kRewriteAssets,  // the reader program with its asset blob rewritten from the issue
  kKeep,           // the reader program unchanged
  // A stub record naming the program that the reader program's note names, followed by the
  // rewritten asset blob: for hosts that run the reader's code from their own (a browser),
  // nested; no host can run it as an executable of its own.
  kStub,
};

// Writes out_dir/zembrot7.dat (the program part, then the library) and out_dir/zemb.mod.
bool build_issue(const Issue& issue, const std::string& reader_program, ProgramPart part,
                 const std::string& out_dir, std::string* error);

// Writes every entry raw to out_dir/library/, and the issue folder form (texts as UTF-8,
// pictures as PNG, the font atlas, the banner) when the entries and the blob allow.
bool extract_issue(const std::string& file, const std::string& out_dir,
                   std::vector<std::string>* notes, std::string* error);

// A regular file of at most kind.max_bytes (tools/cli/files.h).
bool read_file(const std::string& path, const cli::InputKind& kind, std::vector<uint8_t>* bytes,
               std::string* error);
// A file's bytes as text; a failure adds its message to `messages`.
bool read_text_file(const std::string& path, std::string* text, std::vector<std::string>* messages);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace zembrot::zmag
