// SPDX-License-Identifier: MIT
// How the tools meet outside files: every input is a regular file read up to a bound fitted to
// its format (so /dev/zero, a FIFO or a huge file costs one line, not the machine's memory), an
// output is written beside its place and renamed over it only once it is whole, and an output
// that is one of the inputs is refused before anything is opened for writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zembrot::cli {

// What a tool reads, and the most of it that the format can use.
struct InputKind {
  const char* what;  // "module", "score", ... as the messages name it
  size_t max_bytes;
};

// A 31-sample module of 8 channels at its largest: the 1084-byte header, 128 patterns of
// 64 rows x 8 channels x 4 bytes and 31 samples of 65,535 words.
inline constexpr InputKind kModuleFile{"module", 1084 + 128 * 64 * 8 * 4 + 31 * 131070};
// zembrot7.dat and the reader program behind it: the program (a few MiB, more with debug
// information) and a library whose texts and pictures take well under 1 MiB.
inline constexpr InputKind kProgramFile{"program file", 256u << 20};
// A GF1 script that uploads the card's whole 1 MiB a byte a line, with room for comments.
inline constexpr InputKind kGf1Script{"GF1 script", 64u << 20};
// A modbuild score and its recipes: text of some thousands of lines.
inline constexpr InputKind kScoreFile{"score", 4u << 20};
// An instrument's WAV source: a sample holds at most 65,535 words, taken from a recording of
// at most a few seconds of 32-bit stereo at 192 kHz.
inline constexpr InputKind kInstrumentWav{"WAV file", 64u << 20};
// An issue's text (99 pages of 20 lines of 53 characters, up to 3 bytes each in UTF-8) and
// the small text files beside the texts.
inline constexpr InputKind kTextFile{"text", 1u << 20};
// A 320 x 200 palette PNG of the issue, or the font atlas: small, even uncompressed.
inline constexpr InputKind kPictureFile{"picture", 4u << 20};

// A path as a message shows it: control bytes as \xNN and a long one cut, as the launcher does.
std::string shown(const std::string& path);

// Opens `path` without waiting (a FIFO is refused, not waited on) and checks that it is a
// regular file of at most kind.max_bytes; false with "PATH: why" in *error otherwise.
bool check_input(const std::string& path, const InputKind& kind, std::string* error);

// check_input, then the whole file, never more than kind.max_bytes even if it grows meanwhile.
bool read_input(const std::string& path, const InputKind& kind, std::vector<uint8_t>* bytes,
                std::string* error);

// False with a message when `output` names the same file as one of `inputs` (also through a
// link or another spelling); an output that does not exist yet is no input.
bool output_apart(const std::string& output, std::initializer_list<std::string> inputs,
                  std::string* error);

// An output file under construction: written as a hidden file in the same folder and renamed
// over `path` by commit(), so that the old file stays whole until the new one is; the side file
// goes away when the object does without a commit.
class ReplacedFile {
 public:
  explicit ReplacedFile(std::string path);
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Reserves the side file; false with a message when the folder takes no new file. A path
  // that is a device or a FIFO is written directly instead; through a link, the file it
  // names is replaced.
  bool open(std::string* error);
  const std::string& side_path() const { return side_; }
  // Renames the side file over `path` (keeping the mode asked, or 0666 less the umask).
  bool commit(std::string* error, bool executable = false);

 private:
  std::string path_, target_, side_;
  bool direct_ = false;
  bool committed_ = false;
};

// False with a message when `path` holds a file that is not a WAV: the output of a renderer
// never replaces a module or a script given in the wrong place.
bool wav_replaceable(const std::string& path, std::string* error);

// The whole file at once, through a ReplacedFile.
bool write_output(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error,
                  bool executable = false);

}  // namespace zembrot::cli
