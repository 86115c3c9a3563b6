// DOS on the small PC: the INT 21h services that the programs rely on (console, vectors, files,
// the memory arena, program execution, exit, the program segment prefix), with failures reported
// by the carry flag. Each program serves its own DOS from the ROM; the arena lives in the shared
// conventional memory, so parent and child see one chain of memory blocks. Function 4Bh applies
// the DOS rules here and hands the child to one of the host's ways of running it
// (platform/dos/child_runner.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/child_runner.h"
#include "platform/dos/dos_functions.h"
#include "platform/machine/machine.h"

namespace zembrot {

// DOS error numbers returned in AX with the carry flag.
enum DosError : uint16_t {
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosArenaTrashed = 7,
  kDosNotEnoughMemory = 8,
  kDosInvalidBlock = 9,
  kDosBadFormat = 11,
  kDosInvalidAccess = 12,
};

// Program segment prefix offsets that the programs use.
constexpr uint16_t kPspTopOfMemory = 0x02;
constexpr uint16_t kPspParent = 0x16;
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kPspFcb1 = 0x5C;
constexpr uint16_t kPspFcb2 = 0x6C;
constexpr uint16_t kPspCommandTail = 0x80;

// A memory block header of the arena, one paragraph before the block.
struct ArenaBlock {
  uint16_t segment;  // first paragraph of the block itself
  uint16_t owner;    // program segment prefix of the owner; 0 = free
  uint16_t paragraphs;
  bool last;
};

class Dos {
 public:
  static constexpr int kMaxHandles = 20;

  // `child_runners`: the host's way of running children (none: every 4Bh is "bad format").
  explicit Dos(Machine& machine, ChildRunnerMaker child_runners = {});
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Places INT 21h in the ROM.
  void install();

  // Lays out the arena of a fresh machine with the first program's environment (from the host
  // environment `host_env`) and its program segment prefix at the profile's load segment; the
  // program owns all the rest of conventional memory, as DOS gives it. Returns the prefix.
  uint16_t boot_first_program(const std::string& program_path, char** host_env);

  // The arena, for the services and for tests.
  std::optional<uint16_t> allocate(uint16_t paragraphs, uint16_t owner, uint16_t* largest);
  bool free_block(uint16_t segment);
  bool resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest);
  std::vector<ArenaBlock> blocks() const;
  void free_blocks_of(uint16_t owner);

  uint16_t current_psp() const { return machine_.psp(); }
  uint16_t last_child_exit_code() const { return last_exit_code_; }

  // Closes every handle this program opened (at its exit).
  void close_all();

  // The programs that children=nested can run; replaces the host way of running children.
  void set_child_runners(ChildRunnerMaker child_runners);

 private:
  static void entry(Machine& m, Regs& r, void* self);
  void dispatch(Regs& r);
  void fail(Regs& r, uint16_t error);

  void print_string(Regs& r);
  void open_file(Regs& r);
  void close_file(Regs& r);
  void read_file(Regs& r);
  void write_file(Regs& r);
  void seek_file(Regs& r);
  void execute(Regs& r);
  // The child's environment, memory block and prefix from the parameter block at linear
  // `block`; its prefix, or 0 with `error` set.
  uint16_t lay_out_child(const std::string& name, uint32_t block, uint16_t image_paragraphs,
                         uint16_t* error);
  ChildRunner* child_runner();
  // Called after every child that ran, with its name as asked for and its exit code.
  void child_returned(const std::string& name, int exit_code);

  std::optional<std::string> read_name(uint16_t segment, uint16_t offset, uint32_t limit = 128);
  int host_fd(uint16_t handle) const;
  uint16_t arena_start() const;
  bool arena_is_whole() const;
  void init_psp(uint16_t psp, uint16_t paragraphs, uint16_t env, uint16_t parent);
  uint16_t copy_environment(uint16_t source_env, const std::string& program_path, uint16_t owner);

  Machine& machine_;
  ChildRunnerMaker make_child_runner_;
  std::unique_ptr<ChildRunner> runner_;
  int fds_[kMaxHandles];
  uint16_t last_exit_code_ = 0;
};

}  // namespace zembrot
