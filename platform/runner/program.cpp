// Starting a program on the machine, in a process of its own or hosted in a test.
#include "platform/runner/program.h"

#include <cassert>
#include <cstdio>

#include "platform/devices/timer/timer_chip.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/machine/host_files.h"
#include "platform/machine/printable.h"
#include "platform/runner/child_runners.h"
#include "platform/runner/quit_watch.h"
#include "platform/runner/realtime.h"
#if ZEMBROT_HAVE_PROCESSES
#include "platform/runner/child_process.h"
#endif

namespace zembrot {
namespace {

// A machine booted here has its timer chip from the start.
std::unique_ptr<Machine> with_timer(std::unique_ptr<Machine> machine) {
  if (machine) install_timer_chip(*machine);
  return machine;
}

uint16_t block_paragraphs(Machine& m, uint16_t psp) {
  return m.read16(Machine::linear(static_cast<uint16_t>(psp - 1), 3));
}

}  // namespace

ProgramStart program_start(uint16_t psp, uint16_t image_paragraphs) {
  // The stack: 256 bytes at the top of the image, above the prefix.
  assert(image_paragraphs >= 0x20 && "the image holds the prefix and the stack");
  return ProgramStart{psp, static_cast<uint16_t>(psp + image_paragraphs - 0x10), 0x0100};
}

bool install_hosts(Machine& machine, const std::vector<HostInstaller>& installers,
                   std::string* error) {
  for (HostInstaller install : installers) {
    if (machine.host_installed(install)) continue;
    if (!install(machine, error)) return false;
    machine.note_host_installed(install);
  }
  return true;
}

std::unique_ptr<Machine> boot_machine(const Profile& profile) {
#if ZEMBROT_HAVE_PROCESSES
  // Children that run as processes of their own map the same memory.
  if (profile.children == ChildMode::kProcess) {
    auto memory = make_shared_memory();
    if (!memory) return nullptr;
    return with_timer(Machine::boot_on(profile, std::move(memory)));
  }
#endif
  return with_timer(Machine::boot(profile));
}

HostedMachine boot_hosted(const Profile& profile, uint16_t image_paragraphs,
                          const std::string& program_path) {
  HostedMachine h;
  h.machine = boot_machine(profile);
  h.dos = std::make_unique<Dos>(*h.machine, host_child_runners(nullptr));
  h.dos->install();
  char* no_env[] = {nullptr};
  uint16_t psp = h.dos->boot_first_program(program_path, no_env);
  h.start = program_start(psp, image_paragraphs);
  return h;
}

int run_program(int argc, char** argv, const ProgramInfo& info, ProgramMain main,
                const ProgramRegistry& programs) {
  (void)argc;
  // DOS's console bytes go out as they are (it writes its own CR LF).
  host::binary_standard_output();
  std::string error;
  std::unique_ptr<Machine> machine;
#if ZEMBROT_HAVE_PROCESSES
  machine = machine_from_parent(&error);
  if (!machine && !error.empty()) {
    std::fprintf(stderr, "%s: %s\n", printable_path(argv[0]).c_str(), error.c_str());
    return 2;
  }
#endif
  bool attached = machine != nullptr;
  if (!attached) {
    if (!dos_directory_from_environment(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    auto profile = profile_from_environment(&error);
    if (!profile) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    machine = boot_machine(*profile);
    if (!machine) {
      std::fprintf(stderr, "%s: cannot create the machine's memory\n",
                   printable_path(argv[0]).c_str());
      return 2;
    }
  }
  // As messages show it: control bytes escaped, a very long one cut.
  const std::string short_name = printable_path(host::program_short_name(argv[0]));
  machine->set_program_name(short_name);
  machine->set_program_screen(info.screen);
  Dos dos(*machine, host_child_runners(&programs));
  dos.install();
  uint16_t psp =
      attached ? machine->psp() : dos.boot_first_program(argv[0], host::environment_strings());
  if (attached && block_paragraphs(*machine, psp) < info.image_paragraphs) {
    // DOS would not have loaded it: too little conventional memory for the image.
    machine->send_hello(kDosNotEnoughMemory);
    return 255;
  }
  if (!install_hosts(*machine, info.installers, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    machine->send_hello(kDosNotEnoughMemory);
    return 2;
  }
  machine->send_hello(0);
  ProgramContext context{*machine, dos, program_start(psp, info.image_paragraphs), argv[0]};
  // The machine that was booted here owns the timer: time moves with the host from now on.
  std::unique_ptr<RealtimeDriver> driver;
  if (!attached) {
    driver = std::make_unique<RealtimeDriver>(*machine, machine->time_pacer());
    driver->start();
  }
  // From here on a signal asks the program to leave, and ends it if it cannot.
  QuitWatch quit_watch(*machine, short_name.c_str());
  int code = 0;
  try {
    code = main(context);
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  quit_watch.disarm();
  if (driver) driver->stop();
  dos.close_all();
  machine->shutdown();
  if (machine->exit_code_override()) code = machine->exit_code_override();
  std::fflush(stdout);
  return code & 0xFF;
}

}  // namespace zembrot
