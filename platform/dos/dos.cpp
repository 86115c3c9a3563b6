// The DOS services: console, vectors, files on the host, the memory arena and program execution.
#include "platform/dos/dos.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos/dos_host.h"
#include "platform/dos/program_file.h"
#include "platform/machine/host_files.h"

namespace zembrot {
namespace {

// Where DOS keeps the segment of the arena's first block header (in its own data, below every
// program).
constexpr uint32_t kArenaStartWord = 0x0600;
constexpr uint8_t kBlockMiddle = 'M';
constexpr uint8_t kBlockLast = 'Z';
// A DOS environment holds at most 32 KiB.
constexpr uint32_t kMaxEnvironmentBytes = 0x8000;
// Where conventional memory ends, whatever the profile: the arena's chain never goes past it.
constexpr uint32_t kConventionalEndSegment = 0xA000;
// A block's size word; asking for this many paragraphs finds out the largest free block.
constexpr uint16_t kMaxParagraphs = 0xFFFF;
// The owner of a child's blocks while DOS lays them out, until the child's prefix is known.
constexpr uint16_t kOwnerBeingLoaded = 0xFFFF;
// The smallest block DOS starts a child in.
constexpr uint16_t kMinChildParagraphs = 0x20;
// DOS's own data below the first environment, the arena's start word among it, ends below this
// segment.
constexpr uint32_t kDosDataEndSegment = kArenaStartWord / 16 + 1;
constexpr uint32_t kPspBytes = 0x100;
constexpr uint8_t kInt20[2] = {0xCD, 0x20};  // INT 20h, at the start of every prefix
// A '$' text without a '$' ends with its segment.
constexpr uint32_t kSegmentBytes = 0x10000;

void write_host(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    long long w = host::write_file(fd, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

// DOS names are resolved in the DOS current directory (the host's folder unless set otherwise).
std::string host_path(const std::string& dos_name) {
  return host_path_for(dos_name, dos_directory());
}

}  // namespace

Dos::Dos(Machine& machine, ChildRunnerMaker child_runners)
    : machine_(machine), make_child_runner_(std::move(child_runners)) {
  for (int& fd : fds_) fd = -1;
  fds_[0] = 0;
  fds_[1] = 1;
  fds_[2] = 2;
}

Dos::~Dos() {
  close_all();
}

void Dos::close_all() {
  for (int i = 5; i < kMaxHandles; ++i) {
    if (fds_[i] >= 0) host::close_file(fds_[i]);
    fds_[i] = -1;
  }
}

void Dos::install() {
  machine_.set_rom_handler(kDosVector, &Dos::entry, this);
}

void Dos::set_child_runners(ChildRunnerMaker child_runners) {
  make_child_runner_ = std::move(child_runners);
  runner_.reset();
}

ChildRunner* Dos::child_runner() {
  if (!runner_ && make_child_runner_) runner_ = make_child_runner_(machine_);
  return runner_.get();
}

void Dos::entry(Machine&, Regs& r, void* self) {
  static_cast<Dos*>(self)->dispatch(r);
}

void Dos::fail(Regs& r, uint16_t error) {
  r.set_ax(error);
  r.set_carry(true);
}

// ---- the arena ----

uint16_t Dos::arena_start() const {
  return machine_.read16(kArenaStartWord);
}

std::vector<ArenaBlock> Dos::blocks() const {
  std::vector<ArenaBlock> out;
  uint32_t seg = arena_start();
  // A chain that does not end where memory ends is cut off, never followed outside it.
  for (int guard = 0; seg != 0 && seg < kConventionalEndSegment && guard < 4096; ++guard) {
    uint32_t at = seg << 4;
    uint8_t kind = machine_.read8(at);
    if (kind != kBlockMiddle && kind != kBlockLast) break;
    ArenaBlock b{static_cast<uint16_t>(seg + 1), machine_.read16(at + 1), machine_.read16(at + 3),
                 kind == kBlockLast};
    out.push_back(b);
    if (b.last) break;
    seg = seg + 1 + b.paragraphs;
  }
  return out;
}

// Every block header is a middle one up to the last, each right behind the block before it, and
// the chain ends inside conventional memory: what each change of the arena must leave behind.
// A machine whose first program DOS has not laid out yet has no arena at all.
bool Dos::arena_is_whole() const {
  uint32_t seg = arena_start();
  if (seg == 0) return true;
  for (int guard = 0; seg < kConventionalEndSegment && guard < 4096; ++guard) {
    uint32_t at = seg << 4;
    uint8_t kind = machine_.read8(at);
    if (kind != kBlockMiddle && kind != kBlockLast) return false;
    uint32_t end = seg + 1 + machine_.read16(at + 3);
    if (kind == kBlockLast) return end <= kConventionalEndSegment;
    seg = end;
  }
  return false;
}

namespace {
void write_block(Machine& m, uint16_t segment, uint8_t kind, uint16_t owner, uint16_t paras) {
  uint32_t at = uint32_t{static_cast<uint16_t>(segment - 1)} << 4;
  m.write8(at, kind);
  m.write16(at + 1, owner);
  m.write16(at + 3, paras);
  for (uint32_t i = 5; i < 16; ++i) m.write8(at + i, 0);
}
}  // namespace

std::optional<uint16_t> Dos::allocate(uint16_t paragraphs, uint16_t owner, uint16_t* largest) {
  // First fit, merging runs of free blocks on the way, as DOS does.
  std::vector<ArenaBlock> list = blocks();
  uint16_t best = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    ArenaBlock b = list[i];
    if (b.owner != 0) continue;
    uint32_t size = b.paragraphs;
    size_t j = i;
    while (j + 1 < list.size() && list[j + 1].owner == 0 && !list[j].last) {
      size += 1u + list[j + 1].paragraphs;
      ++j;
    }
    bool last = list[j].last;
    if (size > kMaxParagraphs) size = kMaxParagraphs;
    if (j != i) {
      write_block(machine_, b.segment, last ? kBlockLast : kBlockMiddle, 0,
                  static_cast<uint16_t>(size));
      list = blocks();
    }
    if (size >= paragraphs) {
      if (size > paragraphs) {
        uint16_t rest = static_cast<uint16_t>(size - paragraphs - 1);
        write_block(machine_, b.segment, kBlockMiddle, owner, paragraphs);
        write_block(machine_, static_cast<uint16_t>(b.segment + paragraphs + 1),
                    last ? kBlockLast : kBlockMiddle, 0, rest);
      } else {
        write_block(machine_, b.segment, last ? kBlockLast : kBlockMiddle, owner, paragraphs);
      }
      assert(arena_is_whole());
      return b.segment;
    }
    best = std::max<uint16_t>(best, static_cast<uint16_t>(size));
    i = j;
  }
  assert(arena_is_whole());
  if (largest) *largest = best;
  return std::nullopt;
}

bool Dos::free_block(uint16_t segment) {
  for (const ArenaBlock& b : blocks()) {
    if (b.segment == segment) {
      write_block(machine_, segment, b.last ? kBlockLast : kBlockMiddle, 0, b.paragraphs);
      assert(arena_is_whole());
      return true;
    }
  }
  return false;
}

bool Dos::resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  std::vector<ArenaBlock> list = blocks();
  for (size_t i = 0; i < list.size(); ++i) {
    ArenaBlock b = list[i];
    if (b.segment != segment) continue;
    uint32_t room = b.paragraphs;
    bool last = b.last;
    for (size_t j = i + 1; !last && j < list.size() && list[j].owner == 0; ++j) {
      room += 1u + list[j].paragraphs;
      last = list[j].last;
    }
    room = std::min<uint32_t>(room, kMaxParagraphs);
    if (paragraphs > room) {
      if (largest) *largest = static_cast<uint16_t>(room);
      return false;
    }
    if (room > paragraphs) {
      write_block(machine_, segment, kBlockMiddle, b.owner, paragraphs);
      write_block(machine_, static_cast<uint16_t>(segment + paragraphs + 1),
                  last ? kBlockLast : kBlockMiddle, 0,
                  static_cast<uint16_t>(room - paragraphs - 1));
    } else {
      write_block(machine_, segment, last ? kBlockLast : kBlockMiddle, b.owner, paragraphs);
    }
    assert(arena_is_whole());
    return true;
  }
  if (largest) *largest = 0;
  return false;
}

void Dos::free_blocks_of(uint16_t owner) {
  for (const ArenaBlock& b : blocks()) {
    if (b.owner == owner) free_block(b.segment);
  }
}

// ---- program segment prefix and environment ----

void Dos::init_psp(uint16_t psp, uint16_t paragraphs, uint16_t env, uint16_t parent) {
  uint8_t* p = machine_.span(psp, 0, kPspBytes);
  // The prefix heads a block of the program's own, as large as it is told, and the environment
  // is another block of the program's.
  auto owner_of = [this](uint16_t block) {
    return machine_.read16(Machine::linear(static_cast<uint16_t>(block - 1), 1));
  };
  assert(p != nullptr && psp != env && owner_of(psp) == psp && owner_of(env) == psp);
  assert(machine_.read16(Machine::linear(static_cast<uint16_t>(psp - 1), 3)) >= paragraphs);
  (void)owner_of;
  std::memset(p, 0, kPspBytes);
  std::memcpy(p, kInt20, sizeof kInt20);
  uint32_t base = Machine::linear(psp, 0);
  machine_.write16(base + kPspTopOfMemory, static_cast<uint16_t>(psp + paragraphs));
  machine_.write16(base + kPspParent, parent);
  machine_.write16(base + kPspEnvironment, env);
  // Two empty file control blocks: drive 0, blank name.
  for (uint16_t fcb : {kPspFcb1, kPspFcb2}) std::memset(p + fcb + 1, ' ', 11);
  p[kPspCommandTail] = 0;
  p[kPspCommandTail + 1] = '\r';
}

uint16_t Dos::boot_first_program(const std::string& program_path, char** host_env) {
  const Profile& profile = machine_.profile();
  // The environment: NAME=value strings, an empty string, the count word 1, the program's path.
  std::vector<uint8_t> env;
  std::string path = program_path.substr(0, 127);
  uint32_t room = std::min<uint32_t>(
      kMaxEnvironmentBytes, (uint32_t{profile.load_segment} - kDosDataEndSegment - 2u) * 16u);
  size_t tail = 1 + 2 + path.size() + 1;
  for (char** e = host_env; e && *e; ++e) {
    size_t len = std::strlen(*e);
    if (env.size() + len + 1 + tail > room) continue;  // what does not fit is left out
    env.insert(env.end(), *e, *e + len + 1);
  }
  env.push_back(0);
  env.push_back(1);
  env.push_back(0);
  env.insert(env.end(), path.begin(), path.end());
  env.push_back(0);
  uint16_t env_paras = static_cast<uint16_t>((env.size() + 15) / 16);
  uint16_t env_seg = static_cast<uint16_t>(profile.load_segment - 1 - env_paras);
  assert(env_seg - 1u >= kDosDataEndSegment && "the arena starts above DOS's own data");
  machine_.write16(kArenaStartWord, static_cast<uint16_t>(env_seg - 1));
  uint16_t psp = profile.load_segment;
  write_block(machine_, env_seg, kBlockMiddle, psp, env_paras);
  std::memset(machine_.span(env_seg, 0, uint32_t{env_paras} * 16), 0, uint32_t{env_paras} * 16);
  std::memcpy(machine_.span(env_seg, 0, static_cast<uint32_t>(env.size())), env.data(), env.size());
  uint16_t program_paras = static_cast<uint16_t>(profile.memory_top - psp);
  write_block(machine_, psp, kBlockLast, psp, program_paras);
  init_psp(psp, program_paras, env_seg, psp);
  machine_.set_psp(psp);
  assert(arena_is_whole());
  return psp;
}

uint16_t Dos::copy_environment(uint16_t source_env, const std::string& program_path,
                               uint16_t owner) {
  // The strings up to the empty one; the child gets its own program path behind them.
  std::vector<uint8_t> env;
  uint32_t at = Machine::linear(source_env, 0);
  for (uint32_t i = 0; i + 1 < kMaxEnvironmentBytes; ++i) {
    uint8_t c = machine_.read8(at + i);
    env.push_back(c);
    if (c == 0 && (i == 0 || machine_.read8(at + i + 1) == 0)) {
      if (i != 0) env.push_back(0);
      break;
    }
  }
  if (env.empty() || env.back() != 0) env.push_back(0);
  std::string path = program_path.substr(0, 127);
  env.push_back(1);
  env.push_back(0);
  env.insert(env.end(), path.begin(), path.end());
  env.push_back(0);
  uint16_t paras = static_cast<uint16_t>((env.size() + 15) / 16);
  auto seg = allocate(paras, owner, nullptr);
  if (!seg) return 0;
  std::memcpy(machine_.span(*seg, 0, static_cast<uint32_t>(env.size())), env.data(), env.size());
  return *seg;
}

// ---- the services ----

std::optional<std::string> Dos::read_name(uint16_t segment, uint16_t offset, uint32_t limit) {
  std::string name;
  uint32_t at = Machine::linear(segment, offset);
  for (uint32_t i = 0; i < limit && at + i < kMemoryBytes; ++i) {
    char c = static_cast<char>(machine_.read8(at + i));
    if (c == 0) return name;
    name.push_back(c);
  }
  return std::nullopt;
}

int Dos::host_fd(uint16_t handle) const {
  return handle < kMaxHandles ? fds_[handle] : -1;
}

void Dos::print_string(Regs& r) {
  // Every byte up to the '$', bells and line ends as they are; a text without one ends with
  // its segment.
  uint32_t start = Machine::linear(r.ds, r.dx());
  uint32_t n = 0;
  while (n < kSegmentBytes && start + n < kMemoryBytes && machine_.read8(start + n) != '$') ++n;
  write_host(1, machine_.memory() + start, n);
}

void Dos::open_file(Regs& r) {
  auto name = read_name(r.ds, r.dx());
  if (!name) return fail(r, kDosFileNotFound);
  int flags = 0;
  switch (r.al() & kDosAccessMask) {
    case kDosReadOnly:
      flags |= O_RDONLY;
      break;
    case kDosWriteOnly:
      flags |= O_WRONLY;
      break;
    case kDosReadWrite:
      flags |= O_RDWR;
      break;
    default:
      return fail(r, kDosInvalidAccess);
  }
  std::string path = host_path(*name);
  host::FileKind kind = host::kind_of(path);
  if (kind == host::FileKind::kMissing) return fail(r, kDosFileNotFound);
  if (kind != host::FileKind::kRegular) return fail(r, kDosAccessDenied);
  int slot = -1;
  for (int i = 5; i < kMaxHandles; ++i) {
    if (fds_[i] < 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return fail(r, kDosTooManyOpenFiles);
  int fd = host::open_file(path, flags);
  if (fd < 0) return fail(r, errno == ENOENT ? kDosFileNotFound : kDosAccessDenied);
  fds_[slot] = fd;
  r.set_ax(static_cast<uint16_t>(slot));
  r.set_carry(false);
}

void Dos::close_file(Regs& r) {
  uint16_t h = r.bx();
  if (h < 5 || h >= kMaxHandles || fds_[h] < 0) return fail(r, kDosInvalidHandle);
  host::close_file(fds_[h]);
  fds_[h] = -1;
  r.set_carry(false);
}

void Dos::read_file(Regs& r) {
  int fd = host_fd(r.bx());
  if (fd < 0) return fail(r, kDosInvalidHandle);
  uint8_t* buffer = machine_.span(r.ds, r.dx(), r.cx());
  if (!buffer) return fail(r, kDosAccessDenied);
  uint32_t total = 0;
  while (total < r.cx()) {
    long long n = host::read_file(fd, buffer + total, r.cx() - total);
    if (n < 0) return fail(r, kDosAccessDenied);
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  r.set_ax(static_cast<uint16_t>(total));
  r.set_carry(false);
}

void Dos::write_file(Regs& r) {
  int fd = host_fd(r.bx());
  if (fd < 0) return fail(r, kDosInvalidHandle);
  uint8_t* buffer = machine_.span(r.ds, r.dx(), r.cx());
  if (!buffer) return fail(r, kDosAccessDenied);
  write_host(fd, buffer, r.cx());
  r.set_ax(r.cx());
  r.set_carry(false);
}

void Dos::seek_file(Regs& r) {
  int fd = host_fd(r.bx());
  if (fd < 0) return fail(r, kDosInvalidHandle);
  int whence = r.al() == kDosSeekStart     ? SEEK_SET
               : r.al() == kDosSeekCurrent ? SEEK_CUR
               : r.al() == kDosSeekEnd     ? SEEK_END
                                           : -1;
  if (whence < 0) return fail(r, kDosInvalidFunction);
  auto offset = static_cast<int32_t>(uint32_t{r.cx()} << 16 | r.dx());
  long long pos = host::seek_file(fd, offset, whence);
  if (pos < 0) return fail(r, kDosInvalidFunction);  // before the start of the file
  r.set_ax(static_cast<uint16_t>(pos));
  r.set_dx(static_cast<uint16_t>(pos >> 16));
  r.set_carry(false);
}

// 4Bh: the DOS rules (the file, the environment, the memory blocks, the prefix) are applied
// here; the host's way of running children then runs it. A refusal is the DOS error for the
// program that asked, and one line on standard error for the user, saying why.
void Dos::execute(Regs& r) {
  if (r.al() != kDosExecuteLoadAndRun) return fail(r, kDosInvalidFunction);
  auto name = read_name(r.ds, r.dx());
  if (!name) return fail(r, kDosFileNotFound);
  auto refuse = [&](uint16_t error, const std::string& why) {
    report_child_refused(*name, why);
    fail(r, error);
  };
  std::string path = host_path(*name);
  if (host::kind_of(path) == host::FileKind::kMissing)
    return refuse(kDosFileNotFound, "there is no such file");
  auto file = inspect_program_file(path);
  if (!file) {
    return refuse(kDosBadFormat, std::string("it cannot be opened (") + std::strerror(errno) + ")");
  }
  if (!file->fault.empty()) return refuse(kDosBadFormat, file->fault);
  ChildRunner* runner = child_runner();
  if (!runner) return refuse(kDosBadFormat, "this DOS runs no programs");
  if (!runner->can_run(*file)) return refuse(kDosBadFormat, runner->why_not(*file));

  uint16_t parent = machine_.psp();
  uint16_t error = 0;
  uint16_t child =
      lay_out_child(*name, Machine::linear(r.es, r.bx()), file->image_paragraphs, &error);
  if (child == 0) return refuse(error, "there is not enough conventional memory for it");
  int slot = machine_.claim_slot(0, machine_.slot(), child);
  if (slot < 0) {
    free_blocks_of(child);
    return refuse(kDosNotEnoughMemory, "too many programs are running");
  }

  const int nesting = machine_.nesting();
  ChildOutcome outcome = runner->run(machine_, {*name, path, *file, child, slot});
  // Whichever way ran it, the parent is the running program again.
  assert(machine_.nesting() == nesting && machine_.psp() == parent);
  (void)nesting;
  machine_.release_slot(slot);
  free_blocks_of(child);
  machine_.set_psp(parent);
  if (outcome.refused != 0) {
    if (!outcome.why.empty()) return refuse(outcome.refused, outcome.why);
    return refuse(outcome.refused, outcome.refused == kDosNotEnoughMemory
                                       ? "there is not enough conventional memory for it"
                                       : "it is not a program this host can run");
  }
  child_returned(*name, outcome.exit_code);
  last_exit_code_ = static_cast<uint8_t>(outcome.exit_code);
  r.set_carry(false);
}

uint16_t Dos::lay_out_child(const std::string& name, uint32_t block, uint16_t image_paragraphs,
                            uint16_t* error) {
  uint16_t env_source = machine_.read16(block);
  FarPtr tail = FarPtr::from_packed(machine_.read32(block + 2));
  FarPtr fcb1 = FarPtr::from_packed(machine_.read32(block + 6));
  FarPtr fcb2 = FarPtr::from_packed(machine_.read32(block + 10));
  uint16_t parent = machine_.psp();
  if (env_source == 0) env_source = machine_.read16(Machine::linear(parent, kPspEnvironment));

  // DOS gives the child the largest free block, after a copy of the environment.
  *error = kDosNotEnoughMemory;
  uint16_t largest = 0;
  allocate(kMaxParagraphs, 0, &largest);
  if (largest < kMinChildParagraphs) return 0;
  uint16_t env = copy_environment(env_source, name, kOwnerBeingLoaded);
  if (env == 0) return 0;
  allocate(kMaxParagraphs, 0, &largest);
  auto child_block =
      largest >= kMinChildParagraphs ? allocate(largest, kOwnerBeingLoaded, nullptr) : std::nullopt;
  if (!child_block) {
    free_block(env);
    return 0;
  }
  uint16_t child = *child_block;
  // Both blocks belong to the child from now on.
  for (uint16_t seg : {env, child}) {
    machine_.write16(Machine::linear(static_cast<uint16_t>(seg - 1), 1), child);
  }
  // A file that gives its image size is refused when the block is smaller, as DOS refuses an
  // EXE whose header asks for more than there is.
  if (image_paragraphs > largest) {
    free_blocks_of(child);
    return 0;
  }
  init_psp(child, largest, env, parent);
  uint8_t* psp = machine_.span(child, 0, kPspBytes);
  if (const uint8_t* p = machine_.span(fcb1.segment, fcb1.offset, 16))
    std::memcpy(psp + kPspFcb1, p, 16);
  if (const uint8_t* p = machine_.span(fcb2.segment, fcb2.offset, 20))
    std::memcpy(psp + kPspFcb2, p, 20);
  if (const uint8_t* p = machine_.span(tail.segment, tail.offset, 128)) {
    uint8_t len = std::min<uint8_t>(p[0], 126);
    psp[kPspCommandTail] = len;
    std::memcpy(psp + kPspCommandTail + 1, p + 1, len);
    psp[kPspCommandTail + 1 + len] = '\r';
  }
  *error = 0;
  return child;
}

// DOS keeps the code for 4Dh and says nothing; the host tells the user when a program failed.
void Dos::child_returned(const std::string& name, int exit_code) {
  report_child_exit(name, exit_code & 0xFF);
}

void Dos::dispatch(Regs& r) {
  switch (r.ah()) {
    case kDosPrintChar: {
      uint8_t c = r.dl();
      write_host(1, &c, 1);
      r.set_al(c);
      break;
    }
    case kDosPrintString:
      print_string(r);
      r.set_al('$');
      break;
    case kDosSetVector:
      machine_.set_vector(r.al(), {r.dx(), r.ds});
      break;
    case kDosGetVector: {
      FarPtr v = machine_.vector(r.al());
      r.set_bx(v.offset);
      r.es = v.segment;
      break;
    }
    case kDosCreateFile:
      return fail(r, kDosAccessDenied);  // the programs never create files
    case kDosOpenFile:
      return open_file(r);
    case kDosCloseFile:
      return close_file(r);
    case kDosReadFile:
      return read_file(r);
    case kDosWriteFile:
      return write_file(r);
    case kDosSeekFile:
      return seek_file(r);
    case kDosAllocate: {
      uint16_t largest = 0;
      auto seg = allocate(r.bx(), machine_.psp(), &largest);
      if (!seg) {
        r.set_bx(largest);
        return fail(r, kDosNotEnoughMemory);
      }
      r.set_ax(*seg);
      r.set_carry(false);
      break;
    }
    case kDosFree:
      if (!free_block(r.es)) return fail(r, kDosInvalidBlock);
      r.set_carry(false);
      break;
    case kDosResize: {
      uint16_t largest = 0;
      if (!resize(r.es, r.bx(), &largest)) {
        r.set_bx(largest);
        return fail(r, kDosNotEnoughMemory);
      }
      r.set_carry(false);
      break;
    }
    case kDosExecute:
      return execute(r);
    case kDosExit:
      close_all();
      throw ProgramExit{r.al()};
    case kDosGetReturnCode:
      r.set_ax(last_exit_code_);
      r.set_carry(false);
      break;
    case kDosGetPspOld:
    case kDosGetPsp:
      r.set_bx(machine_.psp());
      break;
    default:
      r.set_al(0);  // not supported: as DOS answers an unknown function
      break;
  }
}

}  // namespace zembrot
