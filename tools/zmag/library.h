// The data library at the end of zembrot7.dat: writing one behind a program part, and reading
// its directory back safely from a file that may be damaged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zembrot::zmag {

inline constexpr char kLibraryMagic[7] = {'M', 'I', 'R', 'T', 'O', 'K', '!'};
inline constexpr size_t kNameSize = 12;
inline constexpr size_t kRecordSize = 20;
inline constexpr size_t kTrailerSize = 9;  // entry count (2) + magic (7)
// The reader measures directory plus trailer in 16 bits.
inline constexpr size_t kMaxEntries = (65535 - kTrailerSize) / kRecordSize;

struct Entry {
  std::string name;  // upper-case ASCII, at most 12 characters
  std::vector<uint8_t> data;
};

struct DirectoryRecord {
  std::string name;
  uint32_t offset = 0;  // from the start of the whole file
  uint32_t size = 0;
};

// program + entry data (in the reverse of directory order, without gaps) + directory (in the
// order given) + count + magic. Fails on a bad name, too many entries or a file above 4 GB.
bool build_library_file(std::span<const uint8_t> program, const std::vector<Entry>& entries,
                        std::vector<uint8_t>* out, std::string* error);

// Reads the directory of a library file. Every count, offset and size is checked against the
// file, so a damaged file gives an error rather than a wild read.
bool read_directory(std::span<const uint8_t> file, std::vector<DirectoryRecord>* records,
                    std::string* error);

}  // namespace zembrot::zmag
