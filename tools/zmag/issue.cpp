// Loading and checking an issue folder, the reader asset blob, and building and extracting
// zembrot7.dat.
#include "issue.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "font_atlas.h"
#include "platform/devices/vga/vga.h"
#include "platform/dos/program_file.h"
#include "platform/image/png_io.h"
#include "reader_layout.h"
#include "screens.h"
#include "text_edition.h"
#include "tools/cli/files.h"
#include "zembrot_text.h"

namespace zembrot::zmag {
namespace fs = std::filesystem;
namespace {

constexpr const char* kOutputName = "zembrot7.dat";
constexpr const char* kModuleName = "zemb.mod";
constexpr size_t kGraphicsSize = 768 + 64000 + 64000;

void add_problems(const art::Problems& problems, std::vector<std::string>* messages) {
  for (const art::Problem& p : problems) messages->push_back(art::to_text(p));
}

void add_text_errors(const std::vector<text::TextError>& errors,
                     std::vector<std::string>* messages) {
  for (const text::TextError& e : errors) messages->push_back(text::to_string(e));
}

// Reads a 320 x 200 palette PNG; the palette comes back as VGA components.
bool load_screen(const std::string& path, std::vector<uint8_t>* pixels,
                 std::array<uint8_t, 768>* palette, std::vector<std::string>* messages) {
  png::Image image;
  std::string error;
  if (!cli::check_input(path, cli::kPictureFile, &error) ||
      !png::read_indexed(path, &image, &error)) {
    // Saved in full colour, as most paint programs do: zart gives such a picture a palette.
    if (error.find("not an indexed") != std::string::npos)
      error += "; 'zart fit' makes one from it (docs/authoring.md)";
    messages->push_back(error);
    return false;
  }
  if (image.width != art::kScreenWidth || image.height != art::kScreenHeight) {
    messages->push_back(path + ": the picture is " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " pixels; it must be 320 x 200");
    return false;
  }
  if (palette != nullptr) {
    for (int i = 0; i < 768; ++i) (*palette)[i] = dac_from_8bit(image.palette8[i]);
  }
  *pixels = std::move(image.pixels);
  return true;
}

bool load_font(const std::string& dir, std::vector<uint8_t>* atlas,
               std::vector<std::string>* messages) {
  const std::string source = dir + "/font.txt";
  const std::string picture = dir + "/atlas.png";
  art::Problems problems;
  if (fs::exists(source)) {
    std::string text;
    if (!read_text_file(source, &text, messages)) return false;
    art::Shapes shapes;
    if (!art::parse_font(text, source, &shapes, &problems)) {
      add_problems(problems, messages);
      return false;
    }
    const auto built = art::build_atlas(shapes);
    atlas->assign(built.begin(), built.end());
    if (!art::check_atlas(atlas->data(), source, &problems)) {
      add_problems(problems, messages);
      return false;
    }
    return true;
  }
  if (!fs::exists(picture)) {
    messages->push_back(dir + ": no font: put the glyph shapes in font.txt (or an atlas.png)");
    return false;
  }
  png::Image image;
  std::string error;
  if (!cli::check_input(picture, cli::kPictureFile, &error) ||
      !png::read_indexed(picture, &image, &error)) {
    messages->push_back(error);
    return false;
  }
  if (image.width != art::kAtlasWidth || image.height != art::kAtlasHeight) {
    messages->push_back(picture + ": the atlas must be 320 x 35 pixels, this one is " +
                        std::to_string(image.width) + " x " + std::to_string(image.height));
    return false;
  }
  *atlas = std::move(image.pixels);
  if (!art::check_atlas(atlas->data(), picture, &problems)) {
    add_problems(problems, messages);
    return false;
  }
  return true;
}

}  // namespace

bool read_text_file(const std::string& path, std::string* text,
                    std::vector<std::string>* messages) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_file(path, cli::kTextFile, &bytes, &error)) {
    messages->push_back(error);
    return false;
  }
  text->assign(bytes.begin(), bytes.end());
  return true;
}

bool read_file(const std::string& path, const cli::InputKind& kind, std::vector<uint8_t>* bytes,
               std::string* error) {
  return cli::read_input(path, kind, bytes, error);
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  // Written beside the target and renamed over it, so an interrupted run leaves no half file.
  return cli::write_output(path, bytes, error);
}

bool load_issue(const std::string& dir, IssueParts parts, Issue* issue,
                std::vector<std::string>* messages) {
  const size_t before = messages->size();
  const std::string graphics = dir + "/graphics";
  art::Problems problems;
  if (load_screen(graphics + "/main.png", &issue->main, &issue->main_palette, messages))
    art::check_main(issue->main.data(), graphics + "/main.png", &problems);
  if (load_screen(graphics + "/pressed.png", &issue->pressed, nullptr, messages))
    art::check_pressed(issue->pressed.data(), graphics + "/pressed.png", &problems);
  add_problems(problems, messages);
  problems.clear();
  load_font(dir + "/font", &issue->atlas, messages);

  const std::string texts = dir + "/texts";
  std::string banner_source;
  const std::string banner_path = texts + "/closing_banner.txt";
  if (read_text_file(banner_path, &banner_source, messages)) {
    std::vector<text::TextError> errors;
    if (!text::build_closing_banner(banner_source, banner_path, &issue->banner, &errors)) {
      add_text_errors(errors, messages);
    } else if (issue->banner.size() > sizeof(assets::ReaderAssets::closing_banner)) {
      messages->push_back(banner_path + ": the banner takes " +
                          std::to_string(issue->banner.size()) +
                          " bytes; the reader has room for 1024");
    }
  }
  if (parts == IssueParts::kAssets) return messages->size() == before;

  if (load_screen(graphics + "/title.png", &issue->title, &issue->title_palette, messages))
    art::check_title(issue->title.data(), graphics + "/title.png", &problems);
  add_problems(problems, messages);

  std::vector<std::string> paths;
  std::string error;
  if (!text::list_text_sources(texts, &paths, &error)) {
    messages->push_back(error);
  } else {
    issue->texts.clear();
    for (const std::string& path : paths) {
      std::string source, converted;
      std::vector<text::TextError> errors, warnings;
      if (!read_text_file(path, &source, messages)) continue;
      if (text::utf8_to_mazovia(source, path, &converted, &errors) &&
          text::check_text(converted, path, &errors, &warnings)) {
        issue->texts.push_back(std::move(converted));
      }
      add_text_errors(errors, messages);
      add_text_errors(warnings, &issue->warnings);
    }
    if (issue->texts.size() > text::kMaxTexts)
      messages->push_back(texts + ": " + std::to_string(issue->texts.size()) +
                          " texts; the reader's size table holds " +
                          std::to_string(text::kMaxTexts));
  }
  const std::string note_path = texts + "/hi_ripp.txt";
  std::string note_source;
  if (read_text_file(note_path, &note_source, messages)) {
    std::vector<text::TextError> errors;
    if (!text::utf8_to_mazovia(note_source, note_path, &issue->note, &errors))
      add_text_errors(errors, messages);
  }
  // The browser edition's names, which only the web build takes, are checked here too, so a
  // broken line shows before that build starts.
  BrowserNames names;
  read_browser_names(dir, &names, messages);
  issue->module_path = dir + "/music/" + kModuleName;
  if (!fs::is_regular_file(issue->module_path))
    messages->push_back(issue->module_path + ": the music module is missing");
  return messages->size() == before;
}

assets::ReaderAssets make_reader_assets(const Issue& issue) {
  assets::ReaderAssets a{};
  std::memcpy(a.magic, kAssetsMagic, sizeof a.magic);
  std::memcpy(a.main_palette, issue.main_palette.data(), sizeof a.main_palette);
  std::memcpy(a.pressed_picture, issue.pressed.data(), sizeof a.pressed_picture);
  std::memcpy(a.font_atlas, issue.atlas.data(), sizeof a.font_atlas);
  std::memcpy(a.cursor_image, art::kCursorImage.data(), sizeof a.cursor_image);
  for (size_t k = 0; k < art::kButtons.size(); ++k) {
    const art::ButtonRect& r = art::kButtons[k];
    a.button_table[k] = {static_cast<uint16_t>(r.y * art::kScreenWidth + r.x),
                         static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height)};
  }
  a.closing_banner_length = static_cast<uint16_t>(issue.banner.size());
  std::memcpy(a.closing_banner, issue.banner.data(),
              std::min(issue.banner.size(), sizeof a.closing_banner));
  return a;
}

namespace {

// as_char: the target is a char array, whose bytes above 127 are written as negative values.
void emit_bytes(std::ostringstream* out, const uint8_t* bytes, size_t n, bool as_char = false) {
  *out << "{";
  for (size_t i = 0; i < n; ++i) {
    if (i % 24 == 0) *out << "\n    ";
    const int v = as_char && bytes[i] > 127 ? bytes[i] - 256 : bytes[i];
    *out << v << (i + 1 < n ? "," : "");
  }
  *out << "}";
}

}  // namespace

std::string assets_source(const assets::ReaderAssets& a) {
  std::ostringstream out;
  out << "// The reader's built-in assets, generated by zmag from the issue folder; edit the\n"
         "// sources (pictures, font, closing banner), not this file.\n"
         "#include \"assets.h\"\n\n"
         "namespace zembrot::assets {\n\n"
         "// Kept whole in a section of its own: zmag finds it by its magic and rewrites it.\n"
         "__attribute__((used, section(\".zembrot_assets\"))) const ReaderAssets reader_assets = "
         "{\n";
  auto field = [&](const void* p, size_t n) {
    emit_bytes(&out, static_cast<const uint8_t*>(p), n);
    out << ",\n";
  };
  emit_bytes(&out, reinterpret_cast<const uint8_t*>(a.magic), sizeof a.magic, true);
  out << ",\n";
  field(a.main_palette, sizeof a.main_palette);
  field(a.pressed_picture, sizeof a.pressed_picture);
  field(a.font_atlas, sizeof a.font_atlas);
  field(a.cursor_image, sizeof a.cursor_image);
  out << "{";
  for (const auto& b : a.button_table)
    out << "{" << b.offset << "," << b.width << "," << b.height << "},";
  out << "},\n" << a.closing_banner_length << ",\n";
  emit_bytes(&out, reinterpret_cast<const uint8_t*>(a.closing_banner), sizeof a.closing_banner,
             true);
  out << "};\n\n}  // namespace zembrot::assets\n";
  return out.str();
}

bool replace_assets(std::vector<uint8_t>* program, const assets::ReaderAssets& assets,
                    std::string* error) {
  size_t found = 0, at = 0;
  const auto* magic = reinterpret_cast<const uint8_t*>(kAssetsMagic);
  for (auto it = program->begin();;) {
    it = std::search(it, program->end(), magic, magic + sizeof kAssetsMagic);
    if (it == program->end()) break;
    at = static_cast<size_t>(it - program->begin());
    ++found;
    ++it;
  }
  if (found != 1) {
    *error = found == 0 ? "the reader program holds no asset blob (magic \"ZMAG-READER-BLOB\")"
                        : "the reader program holds the asset magic " + std::to_string(found) +
                              " times; it must be exactly once";
    return false;
  }
  if (at + sizeof assets > program->size()) {
    *error = "the reader program ends inside its asset blob";
    return false;
  }
  std::memcpy(program->data() + at, &assets, sizeof assets);
  return true;
}

std::vector<Entry> library_entries(const Issue& issue) {
  const text::ArticleEntries texts = text::build_article_entries(issue.texts);
  std::vector<uint8_t> graphics;
  graphics.reserve(kGraphicsSize);
  graphics.insert(graphics.end(), issue.title_palette.begin(), issue.title_palette.end());
  graphics.insert(graphics.end(), issue.title.begin(), issue.title.end());
  graphics.insert(graphics.end(), issue.main.begin(), issue.main.end());
  return {{"HI_RIPP.TXT", std::vector<uint8_t>(issue.note.begin(), issue.note.end())},
          {"DATAS.Z07", texts.datas},
          {"GRAPHICS.Z07", std::move(graphics)},
          {"ARTICLES.Z07", texts.articles}};
}

bool build_issue(const Issue& issue, const std::string& reader_program, ProgramPart part,
                 const std::string& out_dir, std::string* error) {
  // Every input is read and checked before anything is written, and neither output may be one
  // of the inputs: a wrong folder costs nothing.
  const std::string out = out_dir + "/" + kOutputName;
  const std::string module_out = out_dir + "/" + kModuleName;
  if (!cli::output_apart(out, {reader_program, issue.module_path}, error) ||
      !cli::output_apart(module_out, {reader_program, issue.module_path}, error))
    return false;
  std::vector<uint8_t> program, module;
  if (!read_file(reader_program, cli::kProgramFile, &program, error) ||
      !read_file(issue.module_path, cli::kModuleFile, &module, error))
    return false;
  const assets::ReaderAssets assets = make_reader_assets(issue);
  if (part != ProgramPart::kKeep && !replace_assets(&program, assets, error)) {
    *error = cli::shown(reader_program) + ": " + *error;
    return false;
  }
  if (part == ProgramPart::kStub) {
    auto info = inspect_program_file(reader_program);
    if (!info || info->name.empty()) {
      *error = cli::shown(reader_program) +
               ": names no program (it has no zembrot program note or stub)";
      return false;
    }
    auto stub = make_program_stub(info->name, info->image_paragraphs);
    program.assign(stub.begin(), stub.end());
    const auto* blob = reinterpret_cast<const uint8_t*>(&assets);
    program.insert(program.end(), blob, blob + sizeof assets);
  }
  std::vector<uint8_t> file;
  if (!build_library_file(program, library_entries(issue), &file, error)) return false;
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  return cli::write_output(out, file, error, /*executable=*/true) &&
         cli::write_output(module_out, module, error);
}

bool extract_issue(const std::string& path, const std::string& out_dir,
                   std::vector<std::string>* notes, std::string* error) {
  std::vector<uint8_t> file;
  if (!read_file(path, cli::kProgramFile, &file, error)) return false;
  std::vector<DirectoryRecord> records;
  if (!read_directory(file, &records, error)) {
    *error = cli::shown(path) + ": " + *error;
    return false;
  }
  std::error_code ec;
  for (const char* sub : {"library", "texts", "graphics", "font"})
    fs::create_directories(out_dir + "/" + sub, ec);
  auto entry = [&](const std::string& name) -> const DirectoryRecord* {
    for (const DirectoryRecord& r : records)
      if (r.name == name) return &r;
    return nullptr;
  };
  auto bytes_of = [&](const DirectoryRecord& r) {
    return std::vector<uint8_t>(file.begin() + r.offset, file.begin() + r.offset + r.size);
  };
  for (const DirectoryRecord& r : records) {
    std::string safe = r.name;
    for (char& c : safe)
      if (c == '/' || c == '\\') c = '_';
    if (!write_file(out_dir + "/library/" + safe, bytes_of(r), error)) return false;
  }
  auto write_text = [&](const std::string& name, std::string_view mazovia) {
    const std::string utf8 = text::mazovia_to_utf8(mazovia);
    return write_file(out_dir + "/texts/" + name, std::vector<uint8_t>(utf8.begin(), utf8.end()),
                      error);
  };
  // The reader's blob, when the program part carries one, gives the main palette and the rest.
  const DirectoryRecord* first_data = nullptr;
  for (const DirectoryRecord& r : records)
    if (first_data == nullptr || r.offset < first_data->offset) first_data = &r;
  const size_t program_end = first_data != nullptr ? first_data->offset : file.size();
  std::vector<uint8_t> program(file.begin(), file.begin() + static_cast<long>(program_end));
  const auto* magic = reinterpret_cast<const uint8_t*>(kAssetsMagic);
  auto blob_at = std::search(program.begin(), program.end(), magic, magic + sizeof kAssetsMagic);
  assets::ReaderAssets blob{};
  const bool have_blob =
      blob_at != program.end() && static_cast<size_t>(program.end() - blob_at) >= sizeof blob;
  if (have_blob) {
    std::memcpy(&blob, &*blob_at, sizeof blob);
    if (!png::write_indexed_vga(out_dir + "/graphics/pressed.png", blob.pressed_picture, 320, 200,
                                blob.main_palette, error) ||
        !png::write_indexed_vga(out_dir + "/font/atlas.png", blob.font_atlas, 320, 35,
                                blob.main_palette, error))
      return false;
    const size_t length = std::min<size_t>(blob.closing_banner_length, sizeof blob.closing_banner);
    std::string_view banner(blob.closing_banner, length);
    if (!banner.empty() && banner.back() == '$') banner.remove_suffix(1);
    if (!write_text("closing_banner.txt", banner)) return false;
  } else {
    notes->push_back(
        "the program part carries no reader assets: no pressed picture, font or "
        "banner; main.png gets the title palette");
  }
  if (const DirectoryRecord* g = entry("GRAPHICS.Z07")) {
    if (g->size != kGraphicsSize) {
      notes->push_back("GRAPHICS.Z07 is " + std::to_string(g->size) + " bytes, not " +
                       std::to_string(kGraphicsSize) + ": left raw");
    } else {
      const uint8_t* base = file.data() + g->offset;
      if (!png::write_indexed_vga(out_dir + "/graphics/title.png", base + 768, 320, 200, base,
                                  error) ||
          !png::write_indexed_vga(out_dir + "/graphics/main.png", base + 768 + 64000, 320, 200,
                                  have_blob ? blob.main_palette : base, error))
        return false;
    }
  }
  const DirectoryRecord* datas = entry("DATAS.Z07");
  const DirectoryRecord* articles = entry("ARTICLES.Z07");
  if (datas != nullptr && articles != nullptr) {
    std::vector<std::string> texts;
    std::string why;
    const auto d = bytes_of(*datas), a = bytes_of(*articles);
    if (!text::split_article_entries(d, a, &texts, &why)) {
      notes->push_back("texts left raw: " + why);
    } else {
      for (size_t i = 0; i < texts.size(); ++i) {
        const std::string name =
            (i < 10 ? "0" : "") + std::to_string(i) + (i == 0 ? "-contents.txt" : "-article.txt");
        if (!write_text(name, texts[i])) return false;
      }
    }
  }
  if (const DirectoryRecord* n = entry("HI_RIPP.TXT")) {
    const auto b = bytes_of(*n);
    if (!write_text("hi_ripp.txt",
                    std::string_view(reinterpret_cast<const char*>(b.data()), b.size())))
      return false;
  }
  return true;
}

}  // namespace zembrot::zmag
