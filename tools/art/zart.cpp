// zart draws the issue's pictures: the title, main and pressed screens as palette PNGs, and a
// preview of the font atlas, all from the font source so the lettering matches the texts; and
// it fits a picture made in any paint program to the issue's palette and rules.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "fit.h"
#include "font_atlas.h"
#include "icon.h"
#include "platform/devices/vga/vga.h"
#include "platform/image/png_io.h"
#include "screens.h"
#include "tools/cli/cli.h"
#include "tools/cli/files.h"
#include "zembrot_text.h"

namespace {

namespace cli = zembrot::cli;

const cli::Tool kTool{
    "zart",
    {"screens FONT_TXT OUT_DIR", "atlas FONT_TXT OUT_PNG", "icon FONT_TXT|TITLE_PNG SIZE OUT_PNG",
     "icon-svg FONT_TXT|TITLE_PNG OUT_SVG", "enlarge IN_PNG OUT_PNG N",
     "text FONT_TXT OUT_PNG N LINE...", "fit title|main|pressed IN_PNG OUT_PNG [LIKE_PNG]"},
    "Draws the issue's pictures from the font source, so the lettering matches the texts:\n"
    "  screens   writes OUT_DIR/title.png, main.png and pressed.png\n"
    "  atlas     writes the shaded 320 x 35 font atlas (main palette)\n"
    "  icon      writes the desktop icon, SIZE x SIZE (16 to 1024) RGBA, from the title: the\n"
    "            one drawn from FONT_TXT, or an issue's title picture (a name ending in .png);\n"
    "            the icon is the title's square of 96 pixels at 112,83\n"
    "  icon-svg  writes the same icon as a scalable SVG\n"
    "  enlarge   writes a palette PNG N (1 to 8) times larger, to look at closely\n"
    "  text      writes the UTF-8 lines as the reader draws them (shaded atlas cells, 7 pixel\n"
    "            rows a line, main palette), N (1 to 16) times larger, to judge the letters\n"
    "            at their real size and up close ('--' before lines that start with '-')\n"
    "  fit       writes any 320 x 200 PNG (RGB, grey, with alpha, as a paint program saves it)\n"
    "            as the issue's title, main or pressed picture: a palette PNG in LIKE_PNG's\n"
    "            palette, each pixel the nearest colour the picture may use there (a title\n"
    "            0..99; label colours 7..20 only inside the buttons), and each pixel that has\n"
    "            LIKE_PNG's colour at the same place LIKE_PNG's own index, so a picture taken\n"
    "            from LIKE_PNG and edited comes back with every untouched pixel as it was.\n"
    "            Main and pressed need LIKE_PNG (in the main palette: the main.png, pressed.png\n"
    "            that 'zart screens' draws, or your own); without it a title gets a palette of\n"
    "            its own of at most 100 colours. The picture's rules are checked as zmag does.\n",
    "Exit codes: 0 written; 1 a bad input (a font source, a picture, a broken picture rule)\n"
    "or a failed write; 2 a bad command line.\n"};

bool load_shapes(const std::string& path, zembrot::art::Shapes* shapes) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!zembrot::cli::read_input(path, zembrot::cli::kTextFile, &bytes, &error)) {
    std::fprintf(stderr, "zart: %s\n", error.c_str());
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  zembrot::art::Problems problems;
  if (!zembrot::art::parse_font(text, path, shapes, &problems)) {
    for (const auto& p : problems) std::fprintf(stderr, "%s\n", zembrot::art::to_text(p).c_str());
    return false;
  }
  return true;
}

bool write(const std::string& path, const uint8_t* pixels, int w, int h, const uint8_t* palette) {
  std::string error;
  if (!zembrot::png::write_indexed_vga(path, pixels, w, h, palette, &error)) {
    std::fprintf(stderr, "zart: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The title an icon is cut from: an issue's title picture (a .png), or the one drawn from the
// font source.
bool load_title(const std::string& source, zembrot::art::Screen* title) {
  namespace art = zembrot::art;
  if (!source.ends_with(".png")) {
    art::Shapes shapes;
    if (!load_shapes(source, &shapes)) return false;
    *title = art::draw_issue_screens(shapes).title;
    return true;
  }
  zembrot::png::Image image;
  std::string error;
  if (!zembrot::cli::check_input(source, zembrot::cli::kPictureFile, &error) ||
      !zembrot::png::read_indexed(source, &image, &error)) {
    std::fprintf(stderr, "zart: %s\n", error.c_str());
    return false;
  }
  if (image.width != art::kScreenWidth || image.height != art::kScreenHeight) {
    std::fprintf(stderr, "zart: %s: the picture is %d x %d pixels; a title is 320 x 200\n",
                 zembrot::cli::shown(source).c_str(), image.width, image.height);
    return false;
  }
  title->pixels = std::move(image.pixels);
  for (int i = 0; i < art::kPaletteSize; ++i)
    title->palette[i] = zembrot::dac_from_8bit(image.palette8[i]);
  return true;
}

}  // namespace

int enlarge(const std::string& in, const std::string& out, int n) {
  zembrot::png::Image image;
  std::string error;
  if (!zembrot::png::read_indexed(in, &image, &error)) {
    std::fprintf(stderr, "zart: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> big(image.pixels.size() * static_cast<size_t>(n * n));
  const int w = image.width * n;
  for (int y = 0; y < image.height * n; ++y)
    for (int x = 0; x < w; ++x)
      big[static_cast<size_t>(y) * w + x] = image.pixels[(y / n) * image.width + x / n];
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = zembrot::dac_from_8bit(image.palette8[i]);
  return write(out, big.data(), w, image.height * n, palette) ? 0 : 1;
}

// The lines drawn cell by cell from the atlas, the way the reader draws a page, on colour 0
// with a margin of one cell, then scaled n times.
int text(const std::string& font, const std::string& out, int n,
         const std::vector<std::string>& lines) {
  if (n < 1 || n > 16) {
    std::fprintf(stderr, "zart: the factor must be 1..16\n");
    return 2;
  }
  zembrot::art::Shapes shapes;
  if (!load_shapes(font, &shapes)) return 1;
  std::vector<std::string> cells;
  size_t columns = 0;
  for (const std::string& line : lines) {
    std::string mazovia;
    std::vector<zembrot::text::TextError> errors;
    if (!zembrot::text::utf8_to_mazovia(line, "line", &mazovia, &errors)) {
      for (const auto& e : errors) std::fprintf(stderr, "zart: %s\n", to_string(e).c_str());
      return 1;
    }
    // The CR LF the converter ends a line with (an empty line has none).
    if (mazovia.ends_with("\r\n")) mazovia.resize(mazovia.size() - 2);
    columns = std::max(columns, mazovia.size());
    cells.push_back(std::move(mazovia));
  }
  namespace art = zembrot::art;
  const auto atlas = art::build_atlas(shapes);
  const int w = static_cast<int>(columns + 2) * art::kCellWidth;
  const int h = static_cast<int>(cells.size() + 2) * art::kCellHeight;
  std::vector<uint8_t> picture(static_cast<size_t>(w) * h * n * n, 0);
  for (size_t row = 0; row < cells.size(); ++row) {
    for (size_t col = 0; col < cells[row].size(); ++col) {
      const int origin = art::cell_offset(static_cast<uint8_t>(cells[row][col]));
      for (int y = 0; y < art::kCellHeight; ++y)
        for (int x = 0; x < art::kCellWidth; ++x) {
          const uint8_t c = atlas[origin + y * art::kAtlasWidth + x];
          const int px = (static_cast<int>(col) + 1) * art::kCellWidth + x;
          const int py = (static_cast<int>(row) + 1) * art::kCellHeight + y;
          for (int dy = 0; dy < n; ++dy)
            for (int dx = 0; dx < n; ++dx)
              picture[static_cast<size_t>(py * n + dy) * w * n + px * n + dx] = c;
        }
    }
  }
  const zembrot::art::IssueScreens screens = zembrot::art::draw_issue_screens(shapes);
  return write(out, picture.data(), w * n, h * n, screens.main.palette.data()) ? 0 : 1;
}

// An RGB picture as one of the issue's palette pictures, checked by the issue's rules and
// written only when it keeps them.
int fit(const std::string& kind_name, const std::string& in, const std::string& out,
        const std::string& like_path) {
  namespace art = zembrot::art;
  namespace png = zembrot::png;
  const art::PictureKind kind = kind_name == "title"  ? art::PictureKind::kTitle
                                : kind_name == "main" ? art::PictureKind::kMain
                                                      : art::PictureKind::kPressed;
  std::string error;
  if (!cli::output_apart(out, {in, like_path}, &error)) {
    std::fprintf(stderr, "zart: %s\n", error.c_str());
    return 1;
  }
  png::RgbImage picture;
  if (!cli::check_input(in, cli::kPictureFile, &error) || !png::read_rgb(in, &picture, &error)) {
    std::fprintf(stderr, "zart: %s\n", error.c_str());
    return 1;
  }
  if (picture.width != art::kScreenWidth || picture.height != art::kScreenHeight) {
    std::fprintf(stderr, "zart: %s: the picture is %d x %d pixels; the issue's are 320 x 200\n",
                 cli::shown(in).c_str(), picture.width, picture.height);
    return 1;
  }
  art::Screen like;
  art::FitResult result;
  if (!like_path.empty()) {
    png::Image image;
    if (!cli::check_input(like_path, cli::kPictureFile, &error) ||
        !png::read_indexed(like_path, &image, &error)) {
      std::fprintf(stderr, "zart: %s\n", error.c_str());
      return 1;
    }
    if (image.width != art::kScreenWidth || image.height != art::kScreenHeight) {
      std::fprintf(stderr, "zart: %s: the picture is %d x %d pixels; the issue's are 320 x 200\n",
                   cli::shown(like_path).c_str(), image.width, image.height);
      return 1;
    }
    like.pixels = std::move(image.pixels);
    for (int i = 0; i < art::kPaletteSize; ++i)
      like.palette[i] = zembrot::dac_from_8bit(image.palette8[i]);
    result = art::fit_picture(picture.rgb, like.palette, kind, &like);
  } else {
    result = art::fit_picture(picture.rgb, art::palette_of(picture.rgb, art::kTitleColourLast + 1),
                              kind);
  }
  art::Problems problems;
  const uint8_t* pixels = result.screen.pixels.data();
  const bool keeps = kind == art::PictureKind::kTitle  ? art::check_title(pixels, out, &problems)
                     : kind == art::PictureKind::kMain ? art::check_main(pixels, out, &problems)
                                                       : art::check_pressed(pixels, out, &problems);
  if (!keeps) {
    for (const auto& p : problems) std::fprintf(stderr, "%s\n", art::to_text(p).c_str());
    std::fprintf(stderr, "zart: %s is not written: mend the picture there and fit it again\n",
                 cli::shown(out).c_str());
    return 1;
  }
  cli::ReplacedFile file(out);
  if (!file.open(&error) ||
      !png::write_indexed_vga(file.side_path(), pixels, art::kScreenWidth, art::kScreenHeight,
                              result.screen.palette.data(), &error) ||
      !file.commit(&error)) {
    std::fprintf(stderr, "zart: %s\n", error.c_str());
    return 1;
  }
  std::array<bool, 256> used{};
  for (const uint8_t p : result.screen.pixels) used[p] = true;
  std::printf(
      "zart: wrote %s (%d colours): %d pixels as in %s, %d in colours the palette has, "
      "%d in the nearest colour it has\n",
      cli::shown(out).c_str(), static_cast<int>(std::count(used.begin(), used.end(), true)),
      result.kept, like_path.empty() ? "no reference" : cli::shown(like_path).c_str(), result.exact,
      result.approximated);
  return 0;
}

int main(int argc, char** argv) {
  const cli::Parsed parsed = cli::parse(argc, argv, kTool, {});
  if (parsed.exit_code) return *parsed.exit_code;
  const std::vector<std::string>& args = parsed.args.positional;
  if (args.empty()) return cli::usage_error(kTool.name, "no command given");
  const std::string& command = args[0];
  if (command == "enlarge") {
    long n = 0;
    if (args.size() != 4) return cli::usage_error(kTool.name, "enlarge needs IN_PNG OUT_PNG N");
    if (!cli::parse_int(args[3], 1, 8, &n))
      return cli::usage_error(kTool.name, "the factor must be 1..8");
    return enlarge(args[1], args[2], static_cast<int>(n));
  }
  if (command == "fit") {
    if (args.size() != 4 && args.size() != 5)
      return cli::usage_error(kTool.name, "fit needs title|main|pressed IN_PNG OUT_PNG [LIKE_PNG]");
    if (args[1] != "title" && args[1] != "main" && args[1] != "pressed")
      return cli::usage_error(kTool.name,
                              "fit makes a title, main or pressed picture, not '" + args[1] + "'");
    if (args[1] != "title" && args.size() != 5)
      return cli::usage_error(kTool.name,
                              "fit " + args[1] +
                                  " needs LIKE_PNG, a picture in the main palette (the main.png "
                                  "that 'zart screens' draws, or your own)");
    return fit(args[1], args[2], args[3], args.size() == 5 ? args[4] : "");
  }
  if (command == "text") {
    long n = 0;
    if (args.size() < 5)
      return cli::usage_error(kTool.name, "text needs FONT_TXT OUT_PNG N LINE...");
    if (!cli::parse_int(args[3], 1, 16, &n))
      return cli::usage_error(kTool.name, "the factor must be 1..16");
    return text(args[1], args[2], static_cast<int>(n),
                std::vector<std::string>(args.begin() + 4, args.end()));
  }
  long size = 0;
  if (command == "icon") {
    if (args.size() != 4) return cli::usage_error(kTool.name, "icon needs FONT_TXT SIZE OUT_PNG");
    if (!cli::parse_int(args[2], 16, 1024, &size))
      return cli::usage_error(kTool.name, "SIZE must be a whole number from 16 to 1024");
  } else if (command == "screens" || command == "atlas" || command == "icon-svg") {
    if (args.size() != 3) return cli::usage_error(kTool.name, command + " needs FONT_TXT and OUT");
  } else {
    return cli::usage_error(kTool.name, "unknown command '" + command + "'");
  }
  if (command == "icon" || command == "icon-svg") {
    zembrot::art::Screen title;
    if (!load_title(args[1], &title)) return 1;
    if (command == "icon") {
      const int side = static_cast<int>(size);
      const std::vector<uint8_t> icon = zembrot::art::draw_icon(title, side);
      std::string error;
      if (!zembrot::png::write_rgba(args[3], icon.data(), side, side, &error)) {
        std::fprintf(stderr, "zart: %s\n", error.c_str());
        return 1;
      }
      return 0;
    }
    const std::string svg = zembrot::art::draw_icon_svg(title);
    std::FILE* f = std::fopen(args[2].c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    if (f != nullptr && std::fclose(f) != 0) return 1;
    if (!ok) std::fprintf(stderr, "zart: %s: cannot write\n", args[2].c_str());
    return ok ? 0 : 1;
  }
  zembrot::art::Shapes shapes;
  if (!load_shapes(args[1], &shapes)) return 1;
  const zembrot::art::IssueScreens screens = zembrot::art::draw_issue_screens(shapes);
  if (command == "screens") {
    const std::string& dir = args[2];
    const bool ok = write(dir + "/title.png", screens.title.pixels.data(), 320, 200,
                          screens.title.palette.data()) &&
                    write(dir + "/main.png", screens.main.pixels.data(), 320, 200,
                          screens.main.palette.data()) &&
                    write(dir + "/pressed.png", screens.pressed.pixels.data(), 320, 200,
                          screens.main.palette.data());
    return ok ? 0 : 1;
  }
  const auto atlas = zembrot::art::build_atlas(shapes);
  return write(args[2], atlas.data(), zembrot::art::kAtlasWidth, zembrot::art::kAtlasHeight,
               screens.main.palette.data())
             ? 0
             : 1;
}
