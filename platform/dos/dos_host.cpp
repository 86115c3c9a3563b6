// Where DOS meets the host: the DOS current directory, DOS names as host paths, and the host's
// line about a child program that failed.
#include "platform/dos/dos_host.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/machine/printable.h"

namespace zembrot {

std::string dos_directory() {
  const char* dir = std::getenv(kDosDirSetting);
  return dir ? dir : "";
}

std::optional<std::string> dos_directory_from_environment(std::string* error) {
  std::string dir = dos_directory();
  if (dir.empty()) return dir;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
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
  struct stat st;
  if (stat(name.c_str(), &st) == 0) return name;
  size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, leaf.c_str()) == 0) {
        std::string found =
            slash == std::string::npos ? e->d_name : name.substr(0, slash + 1) + e->d_name;
        closedir(d);
        return found;
      }
    }
    closedir(d);
  }
  return name;
}

std::string child_exit_line(const std::string& program, int exit_code) {
  if (exit_code == 0) return "";
  return "zembrot: " + program + " ended with exit code " + std::to_string(exit_code) + "\n";
}

void report_child_exit(const std::string& program, int exit_code) {
  // One write, so that the line never mixes with other output on the terminal.
  const std::string line = child_exit_line(program, exit_code);
  for (size_t done = 0; done < line.size();) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace zembrot
