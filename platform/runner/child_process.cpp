// Running a child as a host process: shared memory, the interrupt channel and its messages,
// the hand-down through the environment, posix_spawn and serving the child's calls.
#include "platform/runner/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/runner/child_runners.h"
#include "platform/runner/handoff_check.h"

extern char** environ;

namespace zembrot {
namespace {

constexpr char kMemoryFdVariable[] = "ZEMBROT_MACHINE_FD";
constexpr char kChannelFdVariable[] = "ZEMBROT_CHANNEL_FD";
constexpr char kSlotVariable[] = "ZEMBROT_SLOT";
// The first word of a child that has not said anything yet.
constexpr uint32_t kNoHello = 0xFFFF;

class SharedMemory final : public MachineMemory {
 public:
  // Maps `fd` (and owns it from now on); bytes() is null when that fails.
  explicit SharedMemory(int fd) : fd_(fd) {
    void* p = mmap(nullptr, kMachineBackingBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) bytes_ = static_cast<uint8_t*>(p);
  }
  ~SharedMemory() override {
    if (bytes_) munmap(bytes_, kMachineBackingBytes);
    if (fd_ >= 0) ::close(fd_);
  }
  uint8_t* bytes() override { return bytes_; }
  int share_fd() const override { return fd_; }

 private:
  int fd_;
  uint8_t* bytes_ = nullptr;
};

// One message on an interrupt channel: a call into the owner, or the owner's answer.
struct ChannelMessage {
  static constexpr uint32_t kCall = 0x4C4C4143;   // "CALL"
  static constexpr uint32_t kReply = 0x594C5052;  // "RPLY"
  static constexpr uint32_t kHello =
      0x4F4C4548;  // "HELO": a child started (eax 0) or refused (eax error)
  uint32_t kind;
  FarPtr target;
  uint8_t vector;
  uint8_t pad[3];
  Regs regs;
};

bool write_message(int fd, const ChannelMessage& m) {
  for (;;) {
    ssize_t n = send(fd, &m, sizeof m, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof m)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Reads one message; false on end of channel or error. `alive` is asked every 100 ms while
// nothing arrives, so a vanished peer cannot hang the caller.
bool read_message(int fd, ChannelMessage* m, const std::function<bool()>& alive) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      if (alive && !alive()) return false;
      continue;
    }
    ssize_t n = recv(fd, m, sizeof *m, 0);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof *m);
  }
}

// The child's side of its channel: calls into the parent's handlers, and the first word.
class ChannelLink final : public ParentLink {
 public:
  explicit ChannelLink(int channel) : channel_(channel) {}
  ~ChannelLink() override {
    if (channel_ >= 0) ::close(channel_);
  }

  bool call(Machine& m, int owner, FarPtr target, uint8_t n, Regs& regs) override {
    // Only the parent's handlers are within reach: its channel is the one this process holds.
    if (channel_ < 0 || owner != m.process_slot(m.slot()).parent_slot) return false;
    int pid = m.process_slot(owner).pid;
    ChannelMessage call{};
    call.kind = ChannelMessage::kCall;
    call.target = target;
    call.vector = n;
    call.regs = regs;
    if (!write_message(channel_, call)) return false;
    ChannelMessage reply{};
    auto alive = [pid] { return kill(pid, 0) == 0 || errno != ESRCH; };
    if (!read_message(channel_, &reply, alive) || reply.kind != ChannelMessage::kReply) {
      ::close(channel_);
      channel_ = -1;
      return false;
    }
    regs = reply.regs;
    return true;
  }

  void hello(uint16_t status) override {
    if (channel_ < 0) return;
    ChannelMessage hello{};
    hello.kind = ChannelMessage::kHello;
    hello.regs.eax = status;
    write_message(channel_, hello);
  }

 private:
  int channel_;
};

// Serves interrupt calls that a child process makes into this one until it exits; returns its
// wait status. `hello_status` gets the child's first word: 0 when it started, a DOS error when
// it refused, kNoHello when it said nothing.
int serve_child(Machine& machine, int channel, int pid, uint32_t* hello_status) {
  *hello_status = kNoHello;
  int status = 0;
  bool reaped = false;
  // The machine is the child's while it runs: this process's interrupt flag is set again, so
  // that its timer goes on (the music plays) while it serves the child's calls.
  int depth = machine.lock().release_all();
  for (;;) {
    ChannelMessage m{};
    auto alive = [pid, &status, &reaped] {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        return false;
      }
      return true;
    };
    if (!read_message(channel, &m, alive)) break;
    if (m.kind == ChannelMessage::kHello) {
      *hello_status = static_cast<uint16_t>(m.regs.eax);
      continue;
    }
    if (m.kind != ChannelMessage::kCall) continue;
    machine.call_here(m.target, m.vector, m.regs);
    m.kind = ChannelMessage::kReply;
    if (!write_message(channel, m)) break;
  }
  if (!reaped) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  machine.lock().reacquire(depth);
  return status;
}

// The host's words for a child process that ended without saying it started.
std::string ended_before_start(int status) {
  std::string how = WIFEXITED(status) ? "with exit code " + std::to_string(WEXITSTATUS(status))
                                      : "by signal " + std::to_string(WTERMSIG(status));
  return "it ended " + how + " before it started on the machine";
}

bool is_handoff_variable(const char* entry) {
  for (const char* name : {kMemoryFdVariable, kChannelFdVariable, kSlotVariable}) {
    size_t n = std::strlen(name);
    if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return true;
  }
  return false;
}

class ProcessRunner final : public ChildRunner {
 public:
  bool can_run(const ProgramFileInfo& file) const override { return file.host_executable; }

  ChildOutcome run(Machine& machine, const ChildLaunch& launch) override {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return {kDosNotEnoughMemory, 0};
    fcntl(pair[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> extra = {
        std::string(kMemoryFdVariable) + "=" + std::to_string(machine.share_fd()),
        std::string(kChannelFdVariable) + "=" + std::to_string(pair[1]),
        std::string(kSlotVariable) + "=" + std::to_string(launch.slot),
    };
    std::vector<char*> child_env;
    for (char** e = environ; e && *e; ++e) {
      if (!is_handoff_variable(*e)) child_env.push_back(*e);
    }
    for (std::string& s : extra) child_env.push_back(s.data());
    child_env.push_back(nullptr);
    std::string argv0 = launch.host_path;
    char* argv[] = {argv0.data(), nullptr};

    // Ctrl+C reaches the child from the terminal as it reaches this program: both are asked to
    // leave (the quit watch of each), and this one ends its child only if it has not left when
    // its time is up, as for SIGTERM. The child starts with SIGINT's default action whatever
    // this program does with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int spawned =
        posix_spawn(&pid, launch.host_path.c_str(), nullptr, &attr, argv, child_env.data());
    posix_spawnattr_destroy(&attr);
    ::close(pair[1]);
    uint32_t hello = kNoHello;
    int status = 0;
    if (spawned == 0) {
      std::atomic_ref<int32_t>(machine.process_slot(launch.slot).pid)
          .store(pid, std::memory_order_relaxed);
      status = serve_child(machine, pair[0], pid, &hello);
    }
    ::close(pair[0]);
    // A child that never said it started was no program this host could run.
    if (spawned != 0) return {kDosBadFormat, 0, "it is not a program this host can run"};
    if (hello == kNoHello) return {kDosBadFormat, 0, ended_before_start(status)};
    // A child ended by a signal leaves 255, as DOS gives for a program that was stopped.
    return {static_cast<uint16_t>(hello), WIFEXITED(status) ? WEXITSTATUS(status) : 255};
  }

  std::string why_not(const ProgramFileInfo& file) const override {
    if (file.stub) return "it is a program stub, which runs only nested (children=nested)";
    if (file.elf_executable) return "it is not marked executable";
    return "it is not a program this host can run";
  }
};

}  // namespace

std::unique_ptr<MachineMemory> make_shared_memory() {
  int fd = memfd_create("zembrot-machine", 0);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(kMachineBackingBytes)) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto memory = std::make_unique<SharedMemory>(fd);
  if (!memory->bytes()) return nullptr;
  return memory;
}

std::unique_ptr<Machine> machine_from_parent(std::string* error) {
  const char* fd_text = std::getenv(kMemoryFdVariable);
  const char* channel_text = std::getenv(kChannelFdVariable);
  const char* slot_text = std::getenv(kSlotVariable);
  if (!fd_text || !channel_text || !slot_text) return nullptr;
  auto profile = profile_from_environment(error);
  if (!profile) return nullptr;
  // Values set by hand must end in a message, not a fault on a short memory object.
  Handoff handoff;
  if (!check_handoff(fd_text, channel_text, slot_text, kMachineBackingBytes, kMaxProcesses,
                     &handoff, error))
    return nullptr;
  auto memory = std::make_unique<SharedMemory>(handoff.memory_fd);
  auto link = std::make_unique<ChannelLink>(handoff.channel_fd);
  auto machine = Machine::adopt(*profile, std::move(memory), handoff.slot, std::move(link), error);
  if (!machine) return nullptr;
  // Not handed on to this process's own children.
  unsetenv(kMemoryFdVariable);
  unsetenv(kChannelFdVariable);
  unsetenv(kSlotVariable);
  return machine;
}

std::unique_ptr<ChildRunner> make_process_runner() {
  return std::make_unique<ProcessRunner>();
}

}  // namespace zembrot
