// The small PC that both programs run on: conventional memory with the vector table (one memory
// object for every program on the machine), the port bus, emulated time, the machine lock that
// stands for the interrupt flag, and interrupt dispatch that follows the vector table to the
// handler's owner: in this host process, or over the parent's link when programs run as host
// processes of their own.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/machine/lock_word.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/printable.h"
#include "platform/machine/profile.h"
#include "platform/machine/program_screen.h"
#include "platform/machine/regs.h"
#include "platform/machine/timer_interrupt.h"

namespace zembrot {

// Conventional memory, the VGA window at 0xA000 and the 64 KiB above 1 MiB that a segment of
// 0xFFFF still reaches: every segment:offset pair lands inside.
constexpr uint32_t kMemoryBytes = 0x110000;
// The segment of the ROM that holds the default handler of every vector.
constexpr uint16_t kRomSegment = 0xF000;
// Bytes of the shared object reserved for device registers that every process must see alike
// (the VGA's colour table and CRT registers, the BIOS keyboard state).
constexpr uint32_t kDeviceAreaBytes = 0x4000;
constexpr int kMaxProcesses = 8;
// The process table between conventional memory and the device area.
constexpr uint32_t kMachineHeaderBytes = 0x1000;
// Everything the machine's memory object holds.
constexpr size_t kMachineBackingBytes = kMemoryBytes + kMachineHeaderBytes + kDeviceAreaBytes;

// Where the machine's memory lives. Every backend holds kMachineBackingBytes bytes, zero when
// new; one that other host processes can map as well hands out a descriptor for it.
class MachineMemory {
 public:
  virtual ~MachineMemory() = default;
  virtual uint8_t* bytes() = 0;
  virtual int share_fd() const { return -1; }
};
// Memory that only this host process sees: enough for nested children and for hosts that have
// no processes at all.
std::unique_ptr<MachineMemory> make_local_memory();

class Machine;
// How a program running as a host process of its own reaches handlers in its parent's process.
class ParentLink {
 public:
  virtual ~ParentLink() = default;
  // Runs the handler at `target` in the process of table slot `owner`; false when that process
  // cannot be reached (not the parent, or gone).
  virtual bool call(Machine& machine, int owner, FarPtr target, uint8_t n, Regs& regs) = 0;
  // The first word to the parent: 0 when the program starts, a DOS error when it refuses.
  virtual void hello(uint16_t status) = 0;
};

using HandlerFn = void (*)(class Machine& machine, Regs& regs, void* context);
// Installs something of the host or a device on the machine before a program runs (window and
// input, the sound card). Returns false with a one-line message to stop the start.
using HostInstaller = bool (*)(Machine& machine, std::string* error);

// The machine lock: recursive for its owning thread, like the interrupt flag that stays clear
// through nested handlers, and able to let go completely while its owner waits for something
// else to happen on the machine (a child program's run). Every port access takes it, so both
// steps are kept short: the owning thread is known by the address of a thread-local byte (no
// library call), and the lock word is taken with one compare-and-swap, sleeping on the word
// only when another thread holds it.
class MachineLock {
 public:
  void lock() {
    const void* self = thread_token();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    acquire();
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  void unlock() {
    // Another thread's unlock would take away a level its owner still counts on.
    assert(held_by_this_thread() && depth_ > 0 && "only the owner lets go of the machine lock");
    if (--depth_ == 0) {
      owner_.store(nullptr, std::memory_order_relaxed);
      release();
    }
  }
  // Lets go of every level this thread holds; returns how many, for `reacquire`.
  int release_all() {
    if (owner_.load(std::memory_order_relaxed) != thread_token()) return 0;
    int depth = depth_;
    depth_ = 0;
    owner_.store(nullptr, std::memory_order_relaxed);
    release();
    return depth;
  }
  // Whether this thread holds the lock: a host that waits inside a handler finds out whether
  // the program's interrupt flag is set, so that time may move meanwhile.
  bool held_by_this_thread() const {
    return owner_.load(std::memory_order_relaxed) == thread_token();
  }
  // Whether another thread sleeps until the holder lets go: a holder that goes on from one
  // step of its work to the next lets go in between only then.
  bool others_waiting() const { return word_.load(std::memory_order_relaxed) == kHeldWithWaiters; }
  void reacquire(int depth) {
    if (depth == 0) return;
    assert(!held_by_this_thread() && "the lock is taken back after it was let go, not twice");
    acquire();
    owner_.store(thread_token(), std::memory_order_relaxed);
    depth_ = depth;
  }

 private:
  enum : uint32_t { kFree, kHeld, kHeldWithWaiters };
  static const void* thread_token() {
    static thread_local char token;
    return &token;
  }
  void acquire() {
    uint32_t expected = kFree;
    if (word_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
      return;
    }
    // Taken: mark that someone waits, and sleep until the holder lets go.
    while (word_.exchange(kHeldWithWaiters, std::memory_order_acquire) != kFree) {
      wait_while_equal(word_, kHeldWithWaiters);
    }
  }
  void release() {
    if (word_.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) wake_one(word_);
  }

  std::atomic<uint32_t> word_{kFree};
  std::atomic<const void*> owner_{nullptr};
  int depth_ = 0;
};

// Thrown by DOS function 4Ch; the program runner turns it into the process's exit code.
struct ProgramExit {
  int code;
};

class Machine {
 public:
  // A fresh machine with the ROM's vectors, owned by this process, in `memory` (boot: in local
  // memory; the program runner's boot_machine gives children that run as processes memory they
  // can map). Null when the memory cannot be taken.
  static std::unique_ptr<Machine> boot(const Profile& profile);
  static std::unique_ptr<Machine> boot_on(const Profile& profile,
                                          std::unique_ptr<MachineMemory> memory);
  // The machine a parent process laid out in `memory`, joined as the program of table slot
  // `slot` that reaches its parent through `link`. Null with `error` set when the memory does
  // not hold one of our machines or the slot is out of range.
  static std::unique_ptr<Machine> adopt(const Profile& profile,
                                        std::unique_ptr<MachineMemory> memory, int slot,
                                        std::unique_ptr<ParentLink> link, std::string* error);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const Profile& profile() const { return profile_; }
  // True for the first program of a machine this process booted; false for a child, whether it
  // runs as a process of its own or nested in its parent's.
  bool booted_here() const { return booted_here_ && nesting_ == 0; }

  // ---- memory ----
  static uint32_t linear(uint16_t segment, uint16_t offset) {
    return (uint32_t{segment} << 4) + offset;
  }
  uint8_t* memory() { return memory_; }
  const uint8_t* memory() const { return memory_; }
  // A pointer to `length` bytes at segment:offset, or null when they would run past the end of
  // the machine's memory. Every block access of the services goes through this check.
  uint8_t* span(uint16_t segment, uint16_t offset, uint32_t length);
  uint8_t* span_linear(uint32_t address, uint32_t length);
  uint8_t read8(uint32_t address) const { return memory_[address % kMemoryBytes]; }
  uint16_t read16(uint32_t address) const {
    return static_cast<uint16_t>(read8(address) | read8(address + 1) << 8);
  }
  uint32_t read32(uint32_t address) const {
    return read16(address) | uint32_t{read16(address + 2)} << 16;
  }
  void write8(uint32_t address, uint8_t v) { memory_[address % kMemoryBytes] = v; }
  void write16(uint32_t address, uint16_t v) {
    write8(address, static_cast<uint8_t>(v));
    write8(address + 1, static_cast<uint8_t>(v >> 8));
  }
  void write32(uint32_t address, uint32_t v) {
    write16(address, static_cast<uint16_t>(v));
    write16(address + 2, static_cast<uint16_t>(v >> 16));
  }
  uint8_t* device_area() { return device_area_; }

  // ---- the vector table ----
  FarPtr vector(uint8_t n) const { return FarPtr::from_packed(read32(uint32_t{n} * 4)); }
  void set_vector(uint8_t n, FarPtr p) { write32(uint32_t{n} * 4, p.packed()); }
  static FarPtr rom_vector(uint8_t n) {
    return {static_cast<uint16_t>(uint32_t{n} * 16), kRomSegment};
  }

  // ---- the machine lock (the interrupt flag) ----
  // Program code clears and sets the interrupt flag around work that no interrupt may see half
  // done. Handlers always run with the lock held; there cli/sti change nothing.
  void cli() { lock_.lock(); }
  void sti() { lock_.unlock(); }
  MachineLock& lock() { return lock_; }

  // ---- ports and time ----
  // Port accesses for code that holds the lock already (a sequence of accesses that must be
  // complete in itself, such as a card operation). Each costs the time of one ISA bus cycle.
  struct LockedPorts {
    Machine& m;
    uint8_t in8(uint16_t port) { return m.tick_port(), m.ports_.in8(port); }
    void out8(uint16_t port, uint8_t value) { m.tick_port(), m.ports_.out8(port, value); }
    uint16_t in16(uint16_t port) { return m.tick_port(), m.ports_.in16(port); }
    void out16(uint16_t port, uint16_t value) { m.tick_port(), m.ports_.out16(port, value); }
    // The writes one after another, as the calls above would make them.
    void out_run(const PortWrite* writes, size_t count) {
      m.ports_.out_run(writes, count, m.clock_, kPortAccessPs);
    }
  };
  // The same, each access holding the lock for itself.
  uint8_t in8(uint16_t port) {
    std::lock_guard g(lock_);
    return LockedPorts{*this}.in8(port);
  }
  void out8(uint16_t port, uint8_t value) {
    std::lock_guard g(lock_);
    LockedPorts{*this}.out8(port, value);
  }
  uint16_t in16(uint16_t port) {
    std::lock_guard g(lock_);
    return LockedPorts{*this}.in16(port);
  }
  void out16(uint16_t port, uint16_t value) {
    std::lock_guard g(lock_);
    LockedPorts{*this}.out16(port, value);
  }
  LockedPorts locked_ports() {
    assert(lock_.held_by_this_thread());
    return LockedPorts{*this};
  }
  PortBus& ports() { return ports_; }
  void tick_port() { clock_.now_ps += kPortAccessPs; }
  EmuClock& clock() { return clock_; }
  static constexpr uint64_t kPortAccessPs = 1'000'000;  // 1 microsecond
  // Something that lives in emulated time: told at the end of every step of run_until.
  void add_time_listener(std::function<void()> sync) { time_listeners_.push_back(std::move(sync)); }
  // Runs emulated time up to `when`, delivering the timer interrupts that fall due on the way.
  // Holds the lock through its steps, letting go of it between two steps whenever another
  // thread waits for it.
  void run_until(uint64_t when_ps);
  // Hardware interrupt from a device: runs the handler of vector `vector` under the lock.
  void deliver_interrupt(uint8_t vector);
  // The chip behind IRQ 0, which the machine's owner places once (boot process only; null
  // elsewhere); the machine owns it from then on.
  void set_timer(std::unique_ptr<TimerInterrupt> timer);
  TimerInterrupt* timer() { return timer_.get(); }

  // ---- interrupts ----
  // INT n: follows vector n to its owner.
  void int86(uint8_t n, Regs& regs);
  // PUSHF and CALL FAR to `handler`, as an interrupt would enter it (used to hand a call on to
  // the handler that was installed before).
  void call_handler(FarPtr handler, uint8_t n, Regs& regs);
  // A far address in the running program's code for `fn`. Installing takes memory; calling
  // does not.
  FarPtr install_handler(HandlerFn fn, void* context);
  // Runs the handler at `target` in this host process (a handler of one of its programs, or a
  // ROM default), under the lock; a target that is nothing of ours runs the ROM's default of n.
  void call_here(FarPtr target, uint8_t n, Regs& regs);
  // The ROM default of vector n (BIOS, DOS, drivers); a vector without one just returns.
  void set_rom_handler(uint8_t n, HandlerFn fn, void* context);
  struct RomHandler {
    HandlerFn fn = nullptr;
    void* context = nullptr;
  };
  RomHandler rom_handler(uint8_t n) const { return rom_[n]; }

  // ---- processor answers ----
  uint16_t smsw() const;  // machine status word: bit 0 set under a memory manager
  bool processor_is_386_or_later() const;

  // ---- programs on the machine ----
  // The running program's segment prefix (0 until DOS has loaded a program here).
  uint16_t psp() const { return psp_; }
  void set_psp(uint16_t psp);
  int slot() const { return slot_; }
  // Tells the parent process that this program starts (0) or refuses to (a DOS error); nothing
  // when there is no parent process.
  void send_hello(uint16_t status);
  // Shared process table, for owner lookups.
  struct ProcessSlot {
    int32_t pid;
    int32_t parent_slot;
    uint16_t psp;
    uint16_t reserved;
    uint32_t alive;
  };
  ProcessSlot& process_slot(int i);
  int claim_slot(int pid, int parent_slot, uint16_t psp);  // -1 when the table is full
  void release_slot(int i);
  // A descriptor through which a child process maps this machine's memory, or -1.
  int share_fd() const { return memory_object_ ? memory_object_->share_fd() : -1; }

  // A child program nested in this host process takes over as the running program: its prefix
  // and table slot, and from now on its own shutdown hooks, host installations and exit code
  // override. `leave_nested` gives the machine back to the parent: it runs the child's shutdown
  // hooks, forgets its host installations and drops the handlers in its code (a vector still
  // pointing there answers with the ROM's default, as for a child process that has gone).
  struct ProgramFrame {
    std::string name;
    const ProgramScreen* screen;
    uint16_t psp;
    int slot;
    size_t shutdown_hooks;
    size_t hosts;
    int exit_override;
  };
  ProgramFrame enter_nested(uint16_t psp, int slot, std::string name);
  void leave_nested(const ProgramFrame& parent);
  int nesting() const { return nesting_; }
  // The running program's name for messages on standard error: its file's name, as a child
  // process's messages begin with it, kept as messages show a name (escaped and cut).
  const std::string& program_name() const { return program_name_; }
  void set_program_name(const std::string& name) { program_name_ = printable_path(name); }
  // What the running program says of its screen (null: nothing), for hosts that act on it for
  // the user; the program runner sets it from the program's entry.
  const ProgramScreen* program_screen() const { return program_screen_; }
  void set_program_screen(const ProgramScreen* screen) { program_screen_ = screen; }

  // Host installers already in place on this machine in this host process (keyed by the
  // installer), so that a nested child does not install the window or the card a second time.
  bool host_installed(HostInstaller installer) const;
  void note_host_installed(HostInstaller installer) { hosts_.push_back(installer); }

  // How the real-time driver paces emulated time: the audio output's unplayed seconds (set by
  // the sound card's installer); without it time follows the host clock.
  void set_time_pacer(std::function<double()> seconds_queued) {
    pacer_ = std::move(seconds_queued);
  }
  const std::function<double()>& time_pacer() const { return pacer_; }

  // A host device that had to stop the run (an input script that ran out with the program
  // still going) sets the host process's exit code here; the program runner returns it after
  // the program's own cleanup, in place of the program's code.
  void override_exit_code(int code) { exit_override_ = code; }
  int exit_code_override() const { return exit_override_; }

  // Asking the programs to leave (a host signal, the window closed): every listener is told, from
  // whichever thread asks, so each must be safe to call from any thread. Listeners are added
  // while the host is installed, before anything can ask.
  void add_quit_listener(std::function<void()> listener) {
    quit_listeners_.push_back(std::move(listener));
  }
  void request_quit() {
    for (auto& listener : quit_listeners_) listener();
  }

  // Things that end with the process (host windows, audio); run before exit, in reverse order.
  void add_shutdown_hook(std::function<void()> hook) { shutdown_hooks_.push_back(std::move(hook)); }
  void shutdown();

 private:
  Machine() = default;
  bool take_memory(std::unique_ptr<MachineMemory> memory, bool fresh, std::string* error);
  void install_rom();
  int owner_slot(uint16_t segment);
  void call_local(FarPtr target, uint8_t n, Regs& regs);

  Profile profile_;
  bool booted_here_ = false;
  std::unique_ptr<MachineMemory> memory_object_;
  uint8_t* memory_ = nullptr;
  uint8_t* device_area_ = nullptr;
  struct SharedHeader* header_ = nullptr;

  MachineLock lock_;
  PortBus ports_;
  EmuClock clock_;
  std::vector<std::function<void()>> time_listeners_;
  std::unique_ptr<TimerInterrupt> timer_;

  struct LocalHandler {
    FarPtr address;
    uint16_t psp;  // the program whose code holds it
    HandlerFn fn;
    void* context;
  };
  std::vector<LocalHandler> handlers_;
  RomHandler rom_[256];

  uint16_t psp_ = 0;
  int slot_ = -1;
  int nesting_ = 0;
  std::string program_name_ = "zembrot";
  const ProgramScreen* program_screen_ = nullptr;
  std::unique_ptr<ParentLink> parent_link_;
  std::vector<HostInstaller> hosts_;
  std::vector<std::function<void()>> shutdown_hooks_;
  std::vector<std::function<void()>> quit_listeners_;
  std::function<double()> pacer_;
  int exit_override_ = 0;
};

}  // namespace zembrot
