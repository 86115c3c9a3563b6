// Where DOS meets the host: the folder that stands for the DOS current directory, how a DOS file
// name becomes a host path in it, and the lines the host adds when a child program fails or
// cannot run.
#pragma once

#include <optional>
#include <string>

namespace zembrot {

// ZEMBROT_DOS_DIR=PATH makes a host folder the DOS current directory, so that relative names in
// DOS calls (open, program execution) are found there while the host's own current folder stays
// the user's. Unset or empty, it is the host's current folder (returned as "").
constexpr const char* kDosDirSetting = "ZEMBROT_DOS_DIR";

// The setting of this process's environment, checked: a folder that exists. On error returns
// nothing and sets `error` to one line naming the setting and the value.
std::optional<std::string> dos_directory_from_environment(std::string* error);

// The DOS current directory as set in the environment, unchecked ("" for the host's folder).
std::string dos_directory();

// A DOS file name (an optional drive, backslashes, any case) as a host path: a name that starts
// at the root is taken from the host's root, any other is looked up in `dos_dir` ("" for the
// host's current folder). The host file is found as given, else by a case-blind match of the
// name's last part in its folder; a name that matches nothing comes back as given, joined.
std::string host_path_for(const std::string& dos_name, const std::string& dos_dir);

// The line the host writes on standard error when a program that DOS ran ended with a nonzero
// exit code, naming the program as it was asked for (escaped and cut as any value in a
// message); empty for 0.
std::string child_exit_line(const std::string& program, int exit_code);
void report_child_exit(const std::string& program, int exit_code);

// The line the host writes on standard error when DOS could not run a program, naming it as it
// was asked for and saying why (`why` as "it is cut short"). The program that asked only gets
// the DOS error, as on DOS.
std::string child_refused_line(const std::string& program, const std::string& why);
void report_child_refused(const std::string& program, const std::string& why);

}  // namespace zembrot
