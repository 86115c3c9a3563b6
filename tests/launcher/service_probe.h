// The stand-in reader of the launcher's end-to-end tests, as a program: its own executable runs
// it as the launcher's child process, a test host of the launcher runs it nested.
#pragma once

#include "platform/runner/program.h"

namespace zembrot {

inline constexpr char kServiceProbeName[] = "service-probe";
inline constexpr uint16_t kServiceProbeImageParagraphs = 0x0100;

const ProgramEntry& service_probe_program();

}  // namespace zembrot
