// Reading a program file's header: the ELF program headers and their notes, or the stub record.
#include "platform/dos/program_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/host_files.h"

namespace zembrot {
namespace {

constexpr uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr uint8_t kElfClass64 = 2;
constexpr uint8_t kElfLittleEndian = 1;
constexpr uint16_t kElfExecutable = 2;
constexpr uint16_t kElfSharedObject = 3;  // also a position-independent executable
constexpr uint32_t kProgramHeaderLoad = 1;
constexpr uint32_t kProgramHeaderNote = 4;
constexpr size_t kElfHeaderBytes = 64;
constexpr size_t kProgramHeaderBytes = 56;
constexpr uint16_t kMaxProgramHeaders = 64;
constexpr uint64_t kMaxNoteBytes = 0x10000;

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
  return le16(p) | uint32_t{le16(p + 2)} << 16;
}
uint64_t le64(const uint8_t* p) {
  return le32(p) | uint64_t{le32(p + 4)} << 32;
}

class File {
 public:
  // Without waiting: a named pipe or a device opens at once and is then seen for what it is.
  explicit File(const std::string& path) : fd_(host::open_file(path, O_RDONLY, true)) {}
  ~File() {
    if (fd_ >= 0) host::close_file(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return fd_ >= 0; }
  host::FileKind kind() const { return host::kind_of(fd_); }
  // The size of the regular file; -1 when unknown.
  long long size() const { return host::size_of(fd_); }
  // Up to `n` bytes from the start: how many there were, or -1 (with errno) when a read failed.
  long long read_start(uint8_t* out, size_t n) const {
    if (host::seek_file(fd_, 0, SEEK_SET) != 0) return -1;
    size_t done = 0;
    while (done < n) {
      long long r = host::read_file(fd_, out + done, n - done);
      if (r < 0) return -1;
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<long long>(done);
  }
  // Exactly `n` bytes at `offset`, or false.
  bool read_at(uint64_t offset, uint8_t* out, size_t n) const {
    return host::read_at(fd_, offset, out, n);
  }

 private:
  int fd_;
};

std::string name_of(const uint8_t* bytes) {
  size_t n = 0;
  while (n + 1 < kProgramNameBytes && bytes[n]) ++n;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

// Looks through the note segments for ours; every size is checked against what was read.
void read_note(const File& file, const uint8_t* header, ProgramFileInfo* info) {
  uint64_t table = le64(header + 32);
  uint16_t entry_bytes = le16(header + 54);
  uint16_t entries = le16(header + 56);
  if (entry_bytes < kProgramHeaderBytes || entries > kMaxProgramHeaders) return;
  for (uint16_t i = 0; i < entries; ++i) {
    uint8_t ph[kProgramHeaderBytes];
    if (!file.read_at(table + uint64_t{i} * entry_bytes, ph, sizeof ph)) return;
    if (le32(ph) != kProgramHeaderNote) continue;
    uint64_t offset = le64(ph + 8), size = le64(ph + 32), align = le64(ph + 48);
    if (size > kMaxNoteBytes) continue;
    // Within kMaxNoteBytes from here on, so sizes fit size_t also where it has 32 bits.
    const size_t bytes = static_cast<size_t>(size);
    const size_t pad = align == 8 ? 8 : 4;
    std::vector<uint8_t> notes(bytes);
    if (!file.read_at(offset, notes.data(), notes.size())) continue;
    for (size_t at = 0; at + 12 <= bytes;) {
      size_t owner_size = le32(&notes[at]), desc_size = le32(&notes[at + 4]);
      uint32_t type = le32(&notes[at + 8]);
      size_t owner_at = at + 12;
      if (owner_size > bytes || desc_size > bytes) break;
      size_t desc_at = owner_at + (owner_size + pad - 1) / pad * pad;
      size_t next = desc_at + (desc_size + pad - 1) / pad * pad;
      if (next > bytes) break;
      if (type == kProgramNoteType && owner_size == 8 &&
          std::memcmp(&notes[owner_at], "zembrot", 8) == 0 && desc_size >= kProgramNameBytes + 2) {
        info->name = name_of(&notes[desc_at]);
        info->image_paragraphs = le16(&notes[desc_at + kProgramNameBytes]);
        return;
      }
      at = next;
    }
  }
}

// Whether the file ends before a part of the program that its ELF header names: the program
// header table or a loaded segment (as a copy cut short leaves it; the system would not load it).
bool cut_short(const File& file, const uint8_t* header, uint64_t file_bytes) {
  uint64_t table = le64(header + 32);
  uint16_t entry_bytes = le16(header + 54);
  uint16_t entries = le16(header + 56);
  if (entry_bytes < kProgramHeaderBytes || entries > kMaxProgramHeaders) return false;
  for (uint16_t i = 0; i < entries; ++i) {
    uint8_t ph[kProgramHeaderBytes];
    if (!file.read_at(table + uint64_t{i} * entry_bytes, ph, sizeof ph)) return true;
    if (le32(ph) != kProgramHeaderLoad) continue;
    uint64_t offset = le64(ph + 8), size = le64(ph + 32);
    if (offset > file_bytes || size > file_bytes - offset) return true;
  }
  return false;
}

bool starts_with(const uint8_t* bytes, size_t n, const void* magic, size_t magic_bytes) {
  return std::memcmp(bytes, magic, std::min(n, magic_bytes)) == 0;
}

}  // namespace

std::array<uint8_t, kProgramStubBytes> make_program_stub(std::string_view name,
                                                         uint16_t image_paragraphs) {
  std::array<uint8_t, kProgramStubBytes> stub{};
  std::memcpy(stub.data(), kProgramStubMagic, sizeof kProgramStubMagic);
  for (size_t i = 0; i < name.size() && i + 1 < kProgramNameBytes; ++i)
    stub[8 + i] = static_cast<uint8_t>(name[i]);
  stub[24] = static_cast<uint8_t>(image_paragraphs);
  stub[25] = static_cast<uint8_t>(image_paragraphs >> 8);
  return stub;
}

std::optional<ProgramFileInfo> inspect_program_file(const std::string& path) {
  File file(path);
  if (!file.ok()) return std::nullopt;
  ProgramFileInfo info;
  // A folder, a pipe or a device holds no program.
  switch (file.kind()) {
    case host::FileKind::kRegular:
      break;
    case host::FileKind::kFolder:
      info.fault = "it is a folder";
      return info;
    case host::FileKind::kMissing:
      info.fault = std::string("it cannot be read (") + std::strerror(errno) + ")";
      return info;
    default:
      info.fault = "it is not a regular file";
      return info;
  }
  uint8_t header[kElfHeaderBytes] = {};
  long long got = file.read_start(header, sizeof header);
  if (got < 0) {
    info.fault = std::string("it cannot be read (") + std::strerror(errno) + ")";
    return info;
  }
  const auto n = static_cast<size_t>(got);
  if (n == 0) {
    info.fault = "it is empty";
    return info;
  }
  if (starts_with(header, n, kProgramStubMagic, sizeof kProgramStubMagic)) {
    if (n < kProgramStubBytes) {
      info.fault = "it is cut short";
      return info;
    }
    info.stub = true;
    info.name = name_of(header + 8);
    info.image_paragraphs = le16(header + 24);
    return info;
  }
  if (!starts_with(header, n, kElfMagic, sizeof kElfMagic)) return info;
  if (n < sizeof header) {
    info.fault = "it is cut short";
    return info;
  }
  uint16_t type = le16(header + 16);
  info.elf_executable = type == kElfExecutable || type == kElfSharedObject;
  info.host_executable = info.elf_executable && host::can_execute(path);
  if (header[4] == kElfClass64 && header[5] == kElfLittleEndian) {
    if (cut_short(file, header, static_cast<uint64_t>(std::max(file.size(), 0LL))))
      info.fault = "it is cut short";
    read_note(file, header, &info);
  }
  return info;
}

}  // namespace zembrot
