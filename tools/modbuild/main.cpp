// modbuild SCORE.txt -o OUT.mod: builds a MOD file from a text score and its instrument recipes,
// printing every error and warning as file:line with the rule it breaks.
#include <cstdio>
#include <fstream>
#include <string>

#include "modbuild.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: modbuild SCORE.txt -o OUT.mod [--quiet]\n"
               "  builds a 31-sample MOD file from a text score; see tools/modbuild/README.md\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zembrot::modbuild;
  std::string in, out;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "-h" || a == "--help") {
      return usage();
    } else if (in.empty() && !a.empty() && a[0] != '-') {
      in = a;
    } else {
      return usage();
    }
  }
  if (in.empty() || out.empty()) return usage();

  Song song;
  Diagnostics diags;
  const bool ok = load_score(in, song, diags);
  for (const auto& d : diags.list) std::fprintf(stderr, "%s\n", to_string(d).c_str());
  if (!ok) {
    std::fprintf(stderr, "modbuild: %s: no module written\n", in.c_str());
    return 1;
  }
  const auto bytes = write_module(song);
  // Written to a side file first, so a failed write never leaves half a module behind.
  const std::string tmp = out + ".part";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    if (!f) {
      std::fprintf(stderr, "modbuild: cannot write %s\n", tmp.c_str());
      std::remove(tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "modbuild: cannot write %s\n", out.c_str());
    std::remove(tmp.c_str());
    return 1;
  }
  if (!quiet) {
    int samples = 0;
    for (const auto& s : song.samples) samples += s.defined ? 1 : 0;
    std::printf(
        "modbuild: %s: %d channels, %zu positions, %zu patterns, %d samples, %zu bytes "
        "(%zu bytes of card memory)\n",
        out.c_str(), song.channels, song.order.size(), song.patterns.size(), samples, bytes.size(),
        card_bytes(song));
  }
  return 0;
}
