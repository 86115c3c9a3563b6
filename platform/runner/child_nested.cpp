// Running a child nested in this host process, as DOS itself ran one: the child's code is one
// of the programs linked in here, it runs on the same machine memory with a DOS of its own (its
// file handles), the parent's handlers are plain calls, and its exit through 4Ch ends only it.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/machine/atomic_ref.h"
#include "platform/machine/printable.h"
#include "platform/runner/child_runners.h"
#include "platform/runner/program.h"

namespace zembrot {
namespace {

std::string file_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The child as the running program of the machine, for as long as this lives: its prefix and
// slot, and its own DOS in the ROM; the parent's come back at the end, also when something
// other than the child's exit unwinds through here.
class NestedFrame {
 public:
  NestedFrame(Machine& m, const ChildLaunch& launch)
      : m_(m),
        parent_(m.enter_nested(launch.psp, launch.slot, file_name(launch.host_path))),
        parent_dos_(m.rom_handler(kDosVector)) {}
  ~NestedFrame() {
    m_.set_rom_handler(kDosVector, parent_dos_.fn, parent_dos_.context);
    m_.leave_nested(parent_);
  }
  NestedFrame(const NestedFrame&) = delete;
  NestedFrame& operator=(const NestedFrame&) = delete;

 private:
  Machine& m_;
  Machine::ProgramFrame parent_;
  Machine::RomHandler parent_dos_;
};

// Lets go of the machine lock while the child runs and takes it back, as deep as the parent
// held it, when the child is done; a child that left with interrupts disabled gives them back.
class LockReleased {
 public:
  explicit LockReleased(MachineLock& lock) : lock_(lock), depth_(lock.release_all()) {}
  ~LockReleased() {
    lock_.release_all();
    lock_.reacquire(depth_);
  }
  LockReleased(const LockReleased&) = delete;
  LockReleased& operator=(const LockReleased&) = delete;

 private:
  MachineLock& lock_;
  int depth_;
};

class NestedRunner final : public ChildRunner {
 public:
  explicit NestedRunner(const ProgramRegistry* programs) : programs_(programs) {}

  bool can_run(const ProgramFileInfo& file) const override { return find(file.name) != nullptr; }

  std::string why_not(const ProgramFileInfo& file) const override {
    if (file.name.empty()) return "it is not a program this host can run";
    return "it names the program '" + printable(file.name) + "', which this build does not hold";
  }

  ChildOutcome run(Machine& m, const ChildLaunch& launch) override {
    const ProgramEntry* entry = find(launch.file.name);
    if (!entry) return {kDosBadFormat, 0};
    const ProgramInfo& info = *entry->info;
    // The code's own image size rules too, as a child process checks it at its start.
    uint16_t block = m.read16(Machine::linear(static_cast<uint16_t>(launch.psp - 1), 3));
    if (block < info.image_paragraphs) return {kDosNotEnoughMemory, 0};

    atomic_ref<int32_t>(m.process_slot(launch.slot).pid).store(getpid(), std::memory_order_relaxed);
    NestedFrame frame(m, launch);
    m.set_program_screen(info.screen);
    Dos dos(m, host_child_runners(programs_));
    dos.install();
    std::string error;
    if (!install_hosts(m, info.installers, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return {kDosNotEnoughMemory, 0, "its host devices could not be set up"};
    }
    return {0, run_child(m, dos, *entry, launch)};
  }

 private:
  const ProgramEntry* find(const std::string& name) const {
    if (!programs_ || name.empty()) return nullptr;
    for (const ProgramEntry& e : *programs_) {
      if (name == e.name) return &e;
    }
    return nullptr;
  }

  static int run_child(Machine& m, Dos& dos, const ProgramEntry& entry, const ChildLaunch& launch) {
    ProgramContext context{m, dos, program_start(launch.psp, entry.info->image_paragraphs),
                           launch.host_path};
    // The machine is the child's while it runs: the parent's interrupt flag is set again, so
    // that its timer goes on (the music plays) from the real-time driver.
    LockReleased released(m.lock());
    int code = 0;
    try {
      code = entry.main(context);
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
    dos.close_all();
    if (m.exit_code_override()) code = m.exit_code_override();
    return code & 0xFF;
  }

  const ProgramRegistry* programs_;
};

}  // namespace

std::unique_ptr<ChildRunner> make_nested_runner(const ProgramRegistry* programs) {
  return std::make_unique<NestedRunner>(programs);
}

ChildRunnerMaker host_child_runners(const ProgramRegistry* programs) {
  return [programs](const Machine& machine) -> std::unique_ptr<ChildRunner> {
#if ZEMBROT_HAVE_PROCESSES
    if (machine.profile().children == ChildMode::kProcess) return make_process_runner();
#else
    (void)machine;
#endif
    return make_nested_runner(programs);
  };
}

}  // namespace zembrot
