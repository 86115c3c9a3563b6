// The machine: its memory, the process table, interrupt dispatch, nested programs, time.
#include "platform/machine/machine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/machine/atomic_ref.h"

namespace zembrot {

// What lies behind the machine's memory in its memory object.
struct SharedHeader {
  static constexpr uint32_t kMagic = 0x5A4D4348;  // "ZMCH"
  uint32_t magic;
  uint32_t version;
  Machine::ProcessSlot slots[kMaxProcesses];
};
static_assert(sizeof(SharedHeader) <= kMachineHeaderBytes);

namespace {

// Plain memory of this process, zeroed by the allocator: a block this large comes as fresh
// pages from the system, so only the pages the machine touches cost anything.
class LocalMemory final : public MachineMemory {
 public:
  LocalMemory() : bytes_(static_cast<uint8_t*>(std::calloc(kMachineBackingBytes, 1))) {}
  ~LocalMemory() override { std::free(bytes_); }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;
  uint8_t* bytes() override { return bytes_; }  // null when there was no room

 private:
  uint8_t* bytes_;
};

}  // namespace

std::unique_ptr<MachineMemory> make_local_memory() {
  return std::make_unique<LocalMemory>();
}

std::unique_ptr<Machine> Machine::boot(const Profile& profile) {
  return boot_on(profile, make_local_memory());
}

std::unique_ptr<Machine> Machine::boot_on(const Profile& profile,
                                          std::unique_ptr<MachineMemory> memory) {
  std::unique_ptr<Machine> m(new Machine);
  m->profile_ = profile;
  m->booted_here_ = true;
  std::string error;
  if (!m->take_memory(std::move(memory), true, &error)) return nullptr;
  m->install_rom();
  m->slot_ = m->claim_slot(getpid(), -1, 0);
  return m;
}

void Machine::set_timer(std::unique_ptr<TimerInterrupt> timer) {
  assert(booted_here_ && !timer_);
  timer_ = std::move(timer);
}

std::unique_ptr<Machine> Machine::adopt(const Profile& profile,
                                        std::unique_ptr<MachineMemory> memory, int slot,
                                        std::unique_ptr<ParentLink> link, std::string* error) {
  std::unique_ptr<Machine> m(new Machine);
  m->profile_ = profile;
  if (!m->take_memory(std::move(memory), false, error)) return nullptr;
  if (slot < 0 || slot >= kMaxProcesses) {
    *error = "bad ZEMBROT_SLOT";
    return nullptr;
  }
  m->slot_ = slot;
  m->parent_link_ = std::move(link);
  m->psp_ = m->process_slot(slot).psp;
  return m;
}

Machine::~Machine() {
  shutdown();
  if (booted_here_ && slot_ >= 0 && header_) release_slot(slot_);
}

void Machine::shutdown() {
  while (!shutdown_hooks_.empty()) {
    auto hook = std::move(shutdown_hooks_.back());
    shutdown_hooks_.pop_back();
    hook();
  }
}

bool Machine::take_memory(std::unique_ptr<MachineMemory> memory, bool fresh, std::string* error) {
  uint8_t* base = memory ? memory->bytes() : nullptr;
  if (!base) {
    *error = "cannot map the machine's memory";
    return false;
  }
  memory_object_ = std::move(memory);
  memory_ = base;
  header_ = reinterpret_cast<SharedHeader*>(base + kMemoryBytes);
  device_area_ = base + kMemoryBytes + kMachineHeaderBytes;
  if (fresh) {
    header_->magic = SharedHeader::kMagic;
    header_->version = 1;
  } else if (header_->magic != SharedHeader::kMagic) {
    *error = "the machine handed down is not one of ours";
    return false;
  }
  return true;
}

void Machine::install_rom() {
  if (!booted_here_) return;  // the vector table is already in shared memory
  for (int n = 0; n < 256; ++n)
    set_vector(static_cast<uint8_t>(n), rom_vector(static_cast<uint8_t>(n)));
  // Each ROM entry is an IRET until a service is placed there.
  for (int n = 0; n < 256; ++n) write8(rom_vector(static_cast<uint8_t>(n)).linear(), 0xCF);
}

uint8_t* Machine::span(uint16_t segment, uint16_t offset, uint32_t length) {
  return span_linear(linear(segment, offset), length);
}

uint8_t* Machine::span_linear(uint32_t address, uint32_t length) {
  if (address > kMemoryBytes || length > kMemoryBytes - address) return nullptr;
  return memory_ + address;
}

// ---- ports and time ----

void Machine::deliver_interrupt(uint8_t n) {
  std::lock_guard g(lock_);
  Regs regs;
  call_handler(vector(n), n, regs);
}

void Machine::run_until(uint64_t when_ps) {
  std::unique_lock g(lock_);
  for (bool first = true;; first = false) {
    // Kept from one step to the next unless someone waits: taking and letting go of it costs
    // two atomic operations, which at a thousand steps a second of emulated time is a good
    // part of a fast render's time.
    if (!first && lock_.others_waiting()) {
      g.unlock();
      g.lock();
    }
    if (timer_ && timer_->take_pending()) {
      Regs regs;
      call_handler(vector(8), 8, regs);
      continue;
    }
    uint64_t edge = timer_ ? timer_->next_edge_ps() : UINT64_MAX;
    if (edge > when_ps) {
      if (clock_.now_ps < when_ps) clock_.now_ps = when_ps;
      for (auto& sync : time_listeners_) sync();
      return;
    }
    // An edge that lies behind the clock (port traffic ran past it) comes late, now. The
    // listeners hear of it at the end of the step: a device brings itself up to the present
    // at each access the handler makes anyway.
    if (clock_.now_ps < edge) clock_.now_ps = edge;
    if (timer_->take_edge()) {
      Regs regs;
      call_handler(vector(8), 8, regs);
    }
  }
}

// ---- interrupts ----

void Machine::int86(uint8_t n, Regs& regs) {
  call_handler(vector(n), n, regs);
}

FarPtr Machine::install_handler(HandlerFn fn, void* context) {
  // Handlers sit in the program's code, just above its program segment prefix. The timer may
  // be looking for a handler meanwhile: the list changes under the lock.
  std::lock_guard g(lock_);
  assert(0x0100 + 0x10 * handlers_.size() < 0x10000 && "the handlers fit the code segment");
  uint16_t segment = static_cast<uint16_t>(psp_ + 0x10);
  uint16_t offset = static_cast<uint16_t>(0x0100 + 0x10 * handlers_.size());
  // Every address stands for one handler: a second at the same place would never be called.
  assert(std::none_of(handlers_.begin(), handlers_.end(), [&](const LocalHandler& h) {
    return h.address == FarPtr{offset, segment};
  }));
  handlers_.push_back({FarPtr{offset, segment}, psp_, fn, context});
  return {offset, segment};
}

void Machine::set_rom_handler(uint8_t n, HandlerFn fn, void* context) {
  rom_[n] = {fn, context};
}

int Machine::owner_slot(uint16_t segment) {
  for (int i = 0; i < kMaxProcesses; ++i) {
    const ProcessSlot& s = header_->slots[i];
    if (!s.alive || s.psp == 0) continue;
    // The program's memory block, as the arena's header before the prefix gives its size.
    uint16_t size = read16(linear(static_cast<uint16_t>(s.psp - 1), 3));
    if (segment >= s.psp && segment < uint32_t{s.psp} + size) return i;
  }
  return -1;
}

void Machine::call_local(FarPtr target, uint8_t n, Regs& regs) {
  if (target.segment == kRomSegment && target.offset % 16 == 0) {
    const RomHandler& h = rom_[target.offset / 16];
    if (h.fn) h.fn(*this, regs, h.context);
    return;  // IRET
  }
  for (const LocalHandler& h : handlers_) {
    if (h.address == target) {
      h.fn(*this, regs, h.context);
      return;
    }
  }
  // A vector that points at nothing of ours: the ROM's default answers instead of a crash.
  const RomHandler& h = rom_[n];
  if (h.fn) h.fn(*this, regs, h.context);
}

void Machine::call_here(FarPtr target, uint8_t n, Regs& regs) {
  std::lock_guard g(lock_);
  call_local(target, n, regs);
}

void Machine::call_handler(FarPtr target, uint8_t n, Regs& regs) {
  std::lock_guard g(lock_);
  // Programs nested in this host process have every handler here; a child process reaches its
  // parent's handlers over its link.
  if (parent_link_ && target.segment != kRomSegment) {
    int owner = owner_slot(target.segment);
    if (owner >= 0 && owner != slot_) {
      if (parent_link_->call(*this, owner, target, n, regs)) return;
      // The owner has gone away: fail over to the ROM's default of the vector.
      target = rom_vector(n);
    }
  }
  call_local(target, n, regs);
}

void Machine::send_hello(uint16_t status) {
  if (parent_link_) parent_link_->hello(status);
}

// ---- nested programs ----

Machine::ProgramFrame Machine::enter_nested(uint16_t psp, int slot, std::string name) {
  ProgramFrame parent{std::move(program_name_), program_screen_, psp_,          slot_,
                      shutdown_hooks_.size(),   hosts_.size(),   exit_override_};
  program_name_ = printable_path(name);
  program_screen_ = nullptr;
  psp_ = psp;
  slot_ = slot;
  exit_override_ = 0;
  ++nesting_;
  return parent;
}

void Machine::leave_nested(const ProgramFrame& parent) {
  assert(nesting_ > 0 && "a nested program leaves only once");
  assert(shutdown_hooks_.size() >= parent.shutdown_hooks && "the parent's hooks are its own");
  while (shutdown_hooks_.size() > parent.shutdown_hooks) {
    auto hook = std::move(shutdown_hooks_.back());
    shutdown_hooks_.pop_back();
    hook();
  }
  hosts_.resize(std::min(hosts_.size(), parent.hosts));
  {
    std::lock_guard g(lock_);
    uint16_t child = psp_;
    // Programs nest like calls, so the child's handlers are the last ones in the list; the
    // addresses of the next ones are counted from its length.
    assert(std::is_partitioned(handlers_.begin(), handlers_.end(),
                               [child](const LocalHandler& h) { return h.psp != child; }));
    std::erase_if(handlers_, [child](const LocalHandler& h) { return h.psp == child; });
  }
  program_name_ = parent.name;
  program_screen_ = parent.screen;
  psp_ = parent.psp;
  slot_ = parent.slot;
  exit_override_ = parent.exit_override;
  --nesting_;
}

bool Machine::host_installed(HostInstaller installer) const {
  return std::find(hosts_.begin(), hosts_.end(), installer) != hosts_.end();
}

// ---- the process table ----

void Machine::set_psp(uint16_t psp) {
  psp_ = psp;
  // The first program of a machine is known by its prefix from now on; a child's prefix is
  // written by DOS function 4Bh when it claims the child's slot.
  if (booted_here_ && slot_ >= 0 && header_->slots[slot_].parent_slot < 0)
    header_->slots[slot_].psp = psp;
}

Machine::ProcessSlot& Machine::process_slot(int i) {
  assert(i >= 0 && i < kMaxProcesses);
  return header_->slots[i];
}

int Machine::claim_slot(int pid, int parent_slot, uint16_t psp) {
  for (int i = 0; i < kMaxProcesses; ++i) {
    ProcessSlot& s = header_->slots[i];
    if (!s.alive) {
      // Field by field, the slot marked alive last: a signal's watch thread may read the table
      // (platform/runner/quit_watch.cpp) while this runs.
      atomic_ref<int32_t>(s.pid).store(pid, std::memory_order_relaxed);
      atomic_ref<int32_t>(s.parent_slot).store(parent_slot, std::memory_order_relaxed);
      s.psp = psp;
      s.reserved = 0;
      atomic_ref<uint32_t>(s.alive).store(1, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void Machine::release_slot(int i) {
  assert(i >= 0 && i < kMaxProcesses);
  ProcessSlot& s = header_->slots[i];
  atomic_ref<uint32_t>(s.alive).store(0, std::memory_order_release);
  atomic_ref<int32_t>(s.pid).store(0, std::memory_order_relaxed);
  atomic_ref<int32_t>(s.parent_slot).store(0, std::memory_order_relaxed);
  s.psp = 0;
  s.reserved = 0;
}

// ---- processor answers ----

uint16_t Machine::smsw() const {
  return profile_.cpu == CpuKind::kV86 ? 0x0001 : 0x0000;
}

bool Machine::processor_is_386_or_later() const {
  return profile_.cpu != CpuKind::k286;
}

}  // namespace zembrot
