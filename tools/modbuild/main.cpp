// modbuild SCORE.txt -o OUT.mod: builds a MOD file from a text score and its instrument recipes,
// printing every error and warning as file:line with the rule it breaks.
#include <cstdio>
#include <string>
#include <vector>

#include "modbuild.h"
#include "tools/cli/cli.h"
#include "tools/cli/files.h"

namespace {

const zembrot::cli::Tool kTool{
    "modbuild",
    {"[OPTIONS] SCORE.txt -o OUT.mod"},
    "Builds a 31-sample MOD file from a text score and its instrument recipes (see\n"
    "tools/modbuild/README.md). Every problem is printed as file:line with the rule it breaks;\n"
    "an error writes no file. OUT.mod '-' is standard output.\n",
    "Exit codes: 0 built; 1 the score has errors or the file could not be written; 2 a bad\n"
    "command line.\n"};

const zembrot::cli::Option kOptions[] = {
    {"output", 'o', "OUT.mod", "the module to write ('-': standard output)"},
    {"quiet", 'q', nullptr, "no summary line"},
};

// The module on standard output, whole: a pipe gets every byte or the tool fails.
bool write_stdout(const std::vector<uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
         std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zembrot::modbuild;
  namespace cli = zembrot::cli;
  const cli::Parsed parsed = cli::parse(argc, argv, kTool, kOptions);
  if (parsed.exit_code) return *parsed.exit_code;
  const cli::Args& args = parsed.args;
  if (args.positional.size() != 1 || !args.has("output"))
    return cli::usage_error(kTool.name, "needs SCORE.txt and -o OUT.mod");
  const std::string& in = args.positional[0];
  const std::string out = args.value_or("output", "");
  const bool quiet = args.has("quiet");

  std::string error;
  if (!cli::output_apart(out, {in}, &error)) {
    std::fprintf(stderr, "modbuild: %s\n", error.c_str());
    return 1;
  }
  Song song;
  Diagnostics diags;
  const bool ok = load_score(in, song, diags);
  for (const auto& d : diags.list) std::fprintf(stderr, "%s\n", to_string(d).c_str());
  if (!ok) {
    std::fprintf(stderr, "modbuild: %s: no module written\n", cli::shown(in).c_str());
    return 1;
  }
  const auto bytes = write_module(song);
  if (cli::is_stdio(out)) {
    if (!write_stdout(bytes)) {
      std::fprintf(stderr, "modbuild: cannot write the module to standard output\n");
      return 1;
    }
  } else if (!cli::write_output(out, bytes, &error)) {
    // Written beside OUT.mod and renamed over it, so a failed write never leaves half a module.
    std::fprintf(stderr, "modbuild: %s\n", error.c_str());
    return 1;
  }
  if (!quiet) {
    int samples = 0;
    for (const auto& s : song.samples) samples += s.defined ? 1 : 0;
    // Beside a module on standard output, the summary goes to standard error.
    std::fprintf(cli::is_stdio(out) ? stderr : stdout,
                 "modbuild: %s: %d channels, %zu positions, %zu patterns, %d samples, %zu bytes "
                 "(%zu bytes of card memory)\n",
                 cli::shown(out).c_str(), song.channels, song.order.size(), song.patterns.size(),
                 samples, bytes.size(), card_bytes(song));
  }
  return 0;
}
