// SPDX-License-Identifier: MIT
// The host's ways of running a child that DOS has laid out: nested in this host process among
// the programs it holds, or as a host process of its own (in builds with processes), chosen by
// the profile's children= setting.
#pragma once

#include <memory>

#include "platform/dos/child_runner.h"
#include "platform/runner/program.h"

namespace zembrot {

// What DOS is handed on a host: process children where the machine's profile asks for them and
// the build has them, nested ones among `programs` otherwise.
ChildRunnerMaker host_child_runners(const ProgramRegistry* programs);

// Nested in this host process: the child's code must be one of `programs`.
std::unique_ptr<ChildRunner> make_nested_runner(const ProgramRegistry* programs);
// As a host process of its own (only in builds with processes).
std::unique_ptr<ChildRunner> make_process_runner();

}  // namespace zembrot
