// What a program file says about the program it holds. A host executable carries a marked ELF
// note with the program's name and image size; a host without program files (a browser) gets a
// stub record in their place at the start of the file. Either way anything appended behind the
// program part (the reader's library) stays where its offsets say, counted from the file's
// start, and DOS reads the name when it checks the file for function 4Bh.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zembrot {

inline constexpr uint32_t kProgramNoteType = 0x5A50;  // "PZ"
inline constexpr size_t kProgramNameBytes = 16;       // NUL-padded, at most 15 characters

// The note's layout in the executable: the ELF note header, the owner "zembrot" and the
// description (name and image size).
struct ProgramNote {
  uint32_t owner_size;
  uint32_t description_size;
  uint32_t type;
  char owner[8];
  char program[kProgramNameBytes];
  uint16_t image_paragraphs;
  uint16_t reserved;
};
static_assert(sizeof(ProgramNote) == 40);

constexpr ProgramNote make_program_note(std::string_view name, uint16_t image_paragraphs) {
  ProgramNote note{8, kProgramNameBytes + 4, kProgramNoteType, "zembrot", {}, image_paragraphs, 0};
  for (size_t i = 0; i < name.size() && i + 1 < kProgramNameBytes; ++i) note.program[i] = name[i];
  return note;
}

// Marks the executable this line is linked into as holding program `name` (use it once, in the
// file with main()).
#define ZEMBROT_PROGRAM_NOTE(name, image_paragraphs)                     \
  extern "C" __attribute__((section(".note.zembrot"), used, aligned(4))) \
  const ::zembrot::ProgramNote zembrot_program_note =                    \
      ::zembrot::make_program_note(name, image_paragraphs)

// The stub record: the magic, the program's name and its image size, 32 bytes little-endian.
inline constexpr char kProgramStubMagic[8] = {'Z', 'M', 'B', 'P', 'R', 'O', 'G', '\x1A'};
inline constexpr size_t kProgramStubBytes = 32;
std::array<uint8_t, kProgramStubBytes> make_program_stub(std::string_view name,
                                                         uint16_t image_paragraphs);

struct ProgramFileInfo {
  // An executable of this host (an ELF executable or position-independent executable that
  // the host lets us run).
  bool host_executable = false;
  // An ELF executable or position-independent executable, whether or not it may be run.
  bool elf_executable = false;
  // The file starts with a stub record.
  bool stub = false;
  // What makes the file itself unfit to run, said as the end of the host's line about it ("it
  // is empty", "it is cut short", "it cannot be read (...)"); empty when nothing does.
  std::string fault;
  // The program the file names, from its note or its stub record; empty when it names none.
  std::string name;
  // The image size that it gives, in paragraphs; 0 when it gives none.
  uint16_t image_paragraphs = 0;
};

// Reads what the file at `path` says; nothing when it cannot be opened. A file that is neither
// an executable nor a stub gives an empty record. Only the headers are read (a few KiB at most),
// whatever the file's size.
std::optional<ProgramFileInfo> inspect_program_file(const std::string& path);

}  // namespace zembrot
