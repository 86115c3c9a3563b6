// Where DOS meets the host: the DOS current directory, DOS names as host paths, and the host's
// lines about a child program that failed or could not run.
#include "platform/dos/dos_host.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/machine/host_files.h"
#include "platform/machine/printable.h"

namespace zembrot {
namespace {
constexpr int kStandardError = 2;
}  // namespace

std::string dos_directory() {
  return host::environment(kDosDirSetting).value_or("");
}

std::optional<std::string> dos_directory_from_environment(std::string* error) {
  std::string dir = dos_directory();
  if (dir.empty()) return dir;
  if (host::kind_of(dir) != host::FileKind::kFolder) {
    *error = std::string(kDosDirSetting) + ": '" + printable_path(dir) + "' is not a folder";
    return std::nullopt;
  }
  return dir;
}

std::string host_path_for(const std::string& dos_name, const std::string& dos_dir) {
  std::string name = dos_name;
  if (name.size() >= 2 && name[1] == ':') name = name.substr(2);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty()) return name;
  if (name[0] != '/' && !dos_dir.empty()) {
    name = dos_dir.back() == '/' ? dos_dir + name : dos_dir + "/" + name;
  }
  if (host::kind_of(name) != host::FileKind::kMissing) return name;
  size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  // DOS names know no case: the folder's entry that matches in any case (ASCII letters only,
  // as DOS folds them).
  auto fold = [](std::string s) {
    for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return s;
  };
  const std::string wanted = fold(leaf);
  std::error_code ec;
  std::filesystem::directory_iterator entries(host::to_path(folder), ec);
  for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    std::string entry = host::to_utf8(entries->path().filename());
    if (fold(entry) == wanted)
      return slash == std::string::npos ? entry : name.substr(0, slash + 1) + entry;
  }
  return name;
}

std::string child_exit_line(const std::string& program, int exit_code) {
  if (exit_code == 0) return "";
  return "zembrot: " + printable_path(program) + " ended with exit code " +
         std::to_string(exit_code) + "\n";
}

std::string child_refused_line(const std::string& program, const std::string& why) {
  return "zembrot: " + printable_path(program) + " was not run: " + why + "\n";
}

namespace {

// One write, so that the line never mixes with other output on the terminal.
void write_line(const std::string& line) {
  for (size_t done = 0; done < line.size();) {
    long long n = host::write_file(kStandardError, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void report_child_exit(const std::string& program, int exit_code) {
  write_line(child_exit_line(program, exit_code));
}

void report_child_refused(const std::string& program, const std::string& why) {
  write_line(child_refused_line(program, why));
}

}  // namespace zembrot
