// The data library at the end of the reader's own file: opening it and checking its trailer,
// finding an entry by name prefix in the directory, reading an entry, closing it, and the
// reader's fatal stop through which every library error ends.
#include <cstring>

#include "platform/dos/dos_calls.h"
#include "reader/pc.h"
#include "reader/reader.h"

namespace zembrot::reader {
namespace {

constexpr char kMagic[] = "MIRTOK!";
constexpr uint32_t kMagicBytes = 7;
constexpr uint32_t kTrailerBytes = kMagicBytes + 2;  // the count word and the magic
constexpr uint8_t kSeekFromStart = 0, kSeekFromEnd = 2;
constexpr uint8_t kOpenForReading = 0;

uint8_t* data_at(ReaderState& s, uint16_t offset) {
  return s.data + offset;
}

[[noreturn]] void library_not_found(ReaderState& s, bool opened) {
  if (opened) dos::close(*s.machine, s.library_handle);
  // The music is started even on this path; the launcher stops it after every run.
  pc::start_playback(*s.machine);
  fatal_stop(s, image::kTextLibraryNotFound);
}

}  // namespace

[[noreturn]] void fatal_stop(ReaderState& s, uint16_t text_offset) {
  pc::set_video_mode(*s.machine, pc::kSetTextMode);
  dos::print_string(*s.machine, s.data_segment, text_offset);
  dos::exit(*s.machine, 255);
}

void open_library(ReaderState& s, uint16_t name_offset) {
  Machine& m = *s.machine;
  auto handle = dos::open(m, s.data_segment, name_offset, kOpenForReading);
  if (!handle) library_not_found(s, false);
  s.library_handle = *handle;

  // A file shorter than the magic cannot be positioned 7 bytes before its end; it is no
  // library either.
  uint8_t* magic = data_at(s, image::kMagicCheck);
  std::memset(magic, 0, kMagicBytes);
  bool ok = dos::seek(m, s.library_handle, kSeekFromEnd, -static_cast<int32_t>(kMagicBytes)) &&
            dos::read(m, s.library_handle, s.data_segment, image::kMagicCheck, kMagicBytes) ==
                kMagicBytes &&
            std::memcmp(magic, kMagic, kMagicBytes) == 0;
  if (!ok) library_not_found(s, true);

  // The count is taken as it comes; a file of just the magic has nothing before it and
  // counts as empty.
  uint8_t* word = data_at(s, image::kWordBuffer);
  word[0] = word[1] = 0;
  if (dos::seek(m, s.library_handle, kSeekFromEnd, -static_cast<int32_t>(kTrailerBytes))) {
    dos::read(m, s.library_handle, s.data_segment, image::kWordBuffer, 2);
  }
  s.entry_count = static_cast<uint16_t>(word[0] | word[1] << 8);
}

void find_entry(ReaderState& s, uint16_t name_offset) {
  Machine& m = *s.machine;
  // Upper-case the request; only its bytes before the NUL take part in the comparison, so any
  // directory name that begins with them matches ("datas.z07" finds "DATAS.Z07X"): kept on
  // purpose (docs/faithful.md).
  const uint8_t* request = data_at(s, name_offset);
  uint8_t* upper = data_at(s, image::kRequestName);
  uint32_t n = 0;
  while (n < kEntryNameBytes && request[n] != 0) {
    uint8_t c = request[n];
    upper[n] = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c;
    ++n;
  }
  upper[n] = 0;

  // The directory's distance from the end is a 16-bit number, as the trailer allows at most
  // 3,276 entries. A damaged count can put it before the start of the file (the seek fails)
  // or let the records run past the end (a read comes back short): either way the search
  // ends there, with nothing found.
  auto distance = static_cast<uint16_t>(s.entry_count * kDirectoryRecordBytes + kTrailerBytes);
  bool searching = dos::seek(m, s.library_handle, kSeekFromEnd, -int32_t{distance}).has_value();
  for (uint32_t i = 0; searching && i < s.entry_count; ++i) {
    auto got =
        dos::read(m, s.library_handle, s.data_segment, image::kCurrentEntry, kDirectoryRecordBytes);
    if (got != kDirectoryRecordBytes) break;
    if (std::memcmp(s.current_entry, upper, n) == 0) {
      // An offset the file cannot be positioned at (past 2 GiB) leaves the file at its end,
      // so what follows reads nothing rather than the directory.
      auto offset = static_cast<int32_t>(current_entry_offset(s));
      if (offset < 0 || !dos::seek(m, s.library_handle, kSeekFromStart, offset)) {
        dos::seek(m, s.library_handle, kSeekFromEnd, 0);
      }
      return;
    }
  }
  close_library(s);
  fatal_stop(s, image::kTextFileNotFound);
}

void read_entry(ReaderState& s, uint16_t name_offset, uint16_t segment, uint16_t offset,
                uint16_t count) {
  find_entry(s, name_offset);
  auto got = dos::read(*s.machine, s.library_handle, segment, offset, count);
  if (!got || *got < count) {
    close_library(s);
    fatal_stop(s, image::kTextReadError);
  }
}

void close_library(ReaderState& s) {
  dos::close(*s.machine, s.library_handle);
}

uint32_t current_entry_offset(const ReaderState& s) {
  const uint8_t* p = s.current_entry + kEntryNameBytes;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace zembrot::reader
