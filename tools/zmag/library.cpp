// Library container writing and checked reading.
#include "library.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/printable.h"

namespace zembrot::zmag {
namespace {

void put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool valid_name(const std::string& name) {
  if (name.empty() || name.size() > kNameSize) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return c > ' ' && c < 0x7f && !(c >= 'a' && c <= 'z'); });
}

}  // namespace

bool build_library_file(std::span<const uint8_t> program, const std::vector<Entry>& entries,
                        std::vector<uint8_t>* out, std::string* error) {
  if (entries.size() > kMaxEntries) {
    *error = "a library holds at most " + std::to_string(kMaxEntries) + " entries";
    return false;
  }
  for (const Entry& e : entries) {
    if (!valid_name(e.name)) {
      *error = "entry name '" + e.name + "' must be 1..12 upper-case ASCII characters";
      return false;
    }
  }
  std::vector<uint8_t> file(program.begin(), program.end());
  std::vector<uint32_t> offsets(entries.size());
  // The data lie in the reverse of directory order: the last entry right after the program.
  for (size_t k = entries.size(); k-- > 0;) {
    if (file.size() + entries[k].data.size() > 0xFFFFFFFFu) {
      *error = "the file would exceed the 4 GB that 32-bit offsets reach";
      return false;
    }
    offsets[k] = static_cast<uint32_t>(file.size());
    file.insert(file.end(), entries[k].data.begin(), entries[k].data.end());
  }
  for (size_t k = 0; k < entries.size(); ++k) {
    char name[kNameSize] = {};
    std::memcpy(name, entries[k].name.data(), entries[k].name.size());
    file.insert(file.end(), name, name + kNameSize);
    put32(&file, offsets[k]);
    put32(&file, static_cast<uint32_t>(entries[k].data.size()));
  }
  file.push_back(static_cast<uint8_t>(entries.size() & 0xFF));
  file.push_back(static_cast<uint8_t>(entries.size() >> 8));
  file.insert(file.end(), kLibraryMagic, kLibraryMagic + sizeof kLibraryMagic);
  *out = std::move(file);
  return true;
}

bool read_directory(std::span<const uint8_t> file, std::vector<DirectoryRecord>* records,
                    std::string* error) {
  records->clear();
  if (file.size() < kTrailerSize || std::memcmp(file.data() + file.size() - sizeof kLibraryMagic,
                                                kLibraryMagic, sizeof kLibraryMagic) != 0) {
    *error = "no library: the file does not end with the magic \"MIRTOK!\"";
    return false;
  }
  const uint8_t* count_at = file.data() + file.size() - kTrailerSize;
  const size_t count = static_cast<size_t>(count_at[0] | count_at[1] << 8);
  const size_t directory_size = count * kRecordSize;
  if (directory_size + kTrailerSize > file.size()) {
    *error = "damaged library: its count of " + std::to_string(count) +
             " entries needs a directory larger than the file";
    return false;
  }
  if (count > kMaxEntries) {
    *error = "damaged library: " + std::to_string(count) + " entries, the reader can only search " +
             std::to_string(kMaxEntries);
    return false;
  }
  const size_t directory_start = file.size() - kTrailerSize - directory_size;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* rec = file.data() + directory_start + k * kRecordSize;
    DirectoryRecord r;
    const auto* name = reinterpret_cast<const char*>(rec);
    r.name.assign(name, strnlen(name, kNameSize));
    r.offset = get32(rec + kNameSize);
    r.size = get32(rec + kNameSize + 4);
    if (static_cast<uint64_t>(r.offset) + r.size > directory_start) {
      *error = "damaged library: entry " + std::to_string(k) + " ('" + printable(r.name) +
               "', offset " + std::to_string(r.offset) + ", size " + std::to_string(r.size) +
               ") runs past the start of the directory at " + std::to_string(directory_start);
      records->clear();
      return false;
    }
    records->push_back(std::move(r));
  }
  return true;
}

}  // namespace zembrot::zmag
