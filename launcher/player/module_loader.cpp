// The module loader: reads a 4-, 6- or 8-channel MOD file through DOS, keeps its order list
// and pattern data in a DOS memory block, uploads every sample into card memory with one extra
// copy of its last byte, and builds the sample table and the voices' pan positions.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "launcher/card/card_access.h"
#include "launcher/player/player.h"
#include "platform/dos/dos_calls.h"

namespace zembrot {

namespace {

constexpr uint16_t kHeader31Bytes = 1084;
constexpr uint16_t kHeader15Bytes = 600;
constexpr uint32_t kSignatureOffset = kModuleSignatureOffset;
constexpr uint16_t kSampleBufferParagraphs = 4096;  // 65,536 bytes
constexpr uint32_t kSampleHeaderFirst = 42;         // length field of sample 1
constexpr uint32_t kSampleHeaderStride = 30;
constexpr uint8_t kOpenForReading = 0;
constexpr uint8_t kSeekFromStart = 0;
constexpr uint8_t kSeekFromCurrent = 1;
// A sample's byte length must fit the 16-bit length entry; a longer sample keeps its first
// 65,534 bytes (an even count, as the file's word lengths are) and the rest is passed over.
constexpr uint32_t kLongestSampleBytes = 0xFFFE;
// The card decodes 20 address bits. A sample (with its extra byte) that would reach past them
// is not uploaded, so that the wrapped addresses never overwrite the samples already there.
constexpr uint32_t kCardAddressSpace = 0x100000;

struct Signature {
  char text[5];
  uint16_t channels;
  uint16_t master_volume;
};
constexpr std::array<Signature, 5> kSignatures = {{
    {"M.K.", 4, 64},
    {"FLT4", 4, 64},
    {"6CHN", 6, 48},
    {"8CHN", 8, 32},
    {"OCTA", 8, 32},
}};

// Rows selected by channel count / 2 - 2; voices 0.. get the first channel-count entries.
constexpr uint8_t kPanTable[3][16] = {
    {6, 9, 9, 6},
    {6, 6, 9, 9, 9, 6},
    {6, 6, 9, 9, 9, 9, 6, 6},
};

struct ModuleLayout {
  uint16_t header_bytes;
  uint32_t song_length_offset;  // then restart position, then the order list
  int samples;
  bool loop_in_words;
};
constexpr ModuleLayout k31Samples = {kHeader31Bytes, 950, 31, true};
constexpr ModuleLayout k15Samples = {kHeader15Bytes, 470, 15, false};

uint16_t big_endian16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

bool fail(PlayerState& p, LoaderError code) {
  p.loader_error_code = code;
  return false;
}

// One DOS read of `count` bytes to segment:offset. A read that ends early (the file is shorter
// than the module says) leaves the missing bytes zero, so nothing stale from an earlier use of
// the buffer reaches the pattern block or the card. Nothing when DOS reports a failure.
std::optional<uint16_t> read_block(Machine& m, uint16_t handle, uint16_t segment, uint16_t offset,
                                   uint16_t count) {
  auto got = dos::read(m, handle, segment, offset, count);
  if (!got) return std::nullopt;
  if (*got < count) {
    uint8_t* rest =
        m.span(segment, static_cast<uint16_t>(offset + *got), static_cast<uint32_t>(count - *got));
    if (rest) std::memset(rest, 0, static_cast<size_t>(count - *got));
  }
  return got;
}

// The pattern data, 64 KiB at a time: each full 64 KiB as 65,535 bytes and then the one byte at
// offset 65,535; then the rest in one piece.
bool read_patterns(Machine& m, uint16_t handle, uint16_t segment, uint32_t bytes) {
  uint16_t block = segment;
  while (bytes >= 0x10000) {
    if (!read_block(m, handle, block, 0, 0xFFFF)) return false;
    if (!read_block(m, handle, block, 0xFFFF, 1)) return false;
    block = static_cast<uint16_t>(block + 0x1000);
    bytes -= 0x10000;
  }
  if (bytes > 0 && !read_block(m, handle, block, 0, static_cast<uint16_t>(bytes))) return false;
  return true;
}

// The signature at offset 1080 of a 31-sample module, or null (a 15-sample module).
const Signature* find_signature(const uint8_t* head) {
  for (const Signature& s : kSignatures) {
    if (std::memcmp(head + kSignatureOffset, s.text, 4) == 0) return &s;
  }
  return nullptr;
}

bool skip_bytes(Machine& m, uint16_t handle, uint32_t bytes) {
  if (bytes == 0) return true;
  return dos::seek(m, handle, kSeekFromCurrent, static_cast<int32_t>(bytes)).has_value();
}

}  // namespace

bool module_signature_known(const uint8_t* four_bytes) {
  for (const Signature& s : kSignatures) {
    if (std::memcmp(four_bytes, s.text, 4) == 0) return true;
  }
  return false;
}

bool module_load(Machine& m, PlayerState& p, FarPtr name, FarPtr header) {
  auto opened = dos::open(m, name.segment, name.offset, kOpenForReading);
  if (!opened) return fail(p, kLoaderOpenFailed);
  const uint16_t handle = *opened;
  p.module_handle = handle;
  // The file is closed on every way out: after the pan positions on success, and at once on a
  // failure (the launcher's fatal stop follows, and no handle of the run is left to it).
  struct CloseAtReturn {
    Machine& m;
    uint16_t handle;
    ~CloseAtReturn() { dos::close(m, handle); }
  } close_at_return{m, handle};
  p.master_volume = 64;
  p.channel_count = 4;

  if (!read_block(m, handle, header.segment, header.offset, kHeader31Bytes)) {
    return fail(p, kLoaderReadFailed);
  }
  // The read succeeded, so the whole buffer lies inside machine memory.
  const uint8_t* head = m.span(header.segment, header.offset, kHeaderBufferSize);
  if (!head) return fail(p, kLoaderReadFailed);

  const ModuleLayout* layout = &k15Samples;
  if (const Signature* s = find_signature(head)) {
    p.channel_count = s->channels;
    p.master_volume = s->master_volume;
    layout = &k31Samples;
  }
  if (layout == &k15Samples) {
    if (!dos::seek(m, handle, kSeekFromStart, 0)) return fail(p, kLoaderReadFailed);
    if (!read_block(m, handle, header.segment, header.offset, kHeader15Bytes)) {
      return fail(p, kLoaderReadFailed);
    }
  }
  LoadedSong& song = p.song;
  song.module_kind = layout == &k31Samples ? 1 : 0;
  song.song_length = head[layout->song_length_offset];
  song.restart_position = head[layout->song_length_offset + 1];
  std::memcpy(song.order_list.data(), head + layout->song_length_offset + 2, kOrderEntries);

  // One more than the highest entry of all 128. Kept in 16 bits, so that an entry of 255 asks
  // for 256 patterns (an 8-bit count would be 0 and leave the sequencer no pattern to read).
  uint32_t pattern_count = 1u + *std::max_element(song.order_list.begin(), song.order_list.end());
  uint32_t pattern_bytes = pattern_count * p.channel_count * 256;
  auto block = dos::allocate(m, static_cast<uint16_t>(pattern_bytes / 16));
  if (!block) return fail(p, kLoaderNoMemory);
  song.pattern_segment = *block;
  song.pattern_bytes = pattern_bytes;
  if (!read_patterns(m, handle, *block, pattern_bytes)) return fail(p, kLoaderReadFailed);

  auto buffer = dos::allocate(m, kSampleBufferParagraphs);
  if (!buffer) return fail(p, kLoaderNoMemory);
  const uint8_t* data = m.span(*buffer, 0, 0x10000);

  SampleTable& table = song.samples;
  table = SampleTable{};
  uint32_t counter = 0;  // the 24-bit card address counter
  for (int n = 0; n < layout->samples; ++n) {
    const uint8_t* field = head + kSampleHeaderFirst + kSampleHeaderStride * n;
    const auto i = static_cast<size_t>(n);
    uint32_t file_bytes = uint32_t{big_endian16(field)} * 2;
    uint32_t length = 0;
    if (file_bytes > 4) {
      length = std::min(file_bytes, kLongestSampleBytes);
      auto len16 = static_cast<uint16_t>(length);
      if (!read_block(m, handle, *buffer, 0, len16)) return fail(p, kLoaderReadFailed);
      if (!skip_bytes(m, handle, file_bytes - length)) return fail(p, kLoaderReadFailed);
      if (counter + length + 1 <= kCardAddressSpace && data) {
        table.card_address[i] = counter;
        table.length[i] = len16;
        card::write_card_bytes(m, p.base_port, counter, data, length);
        counter += length;
        card::write_card_byte(m, p.base_port, counter++, data[length - 1]);
      } else {
        length = 0;
      }
    } else if (!skip_bytes(m, handle, file_bytes)) {
      return fail(p, kLoaderReadFailed);
    }
    table.finetune[i] = field[2];
    table.volume[i] = field[3];
    uint32_t loop_start = big_endian16(field + 4);
    uint32_t loop_length = big_endian16(field + 6);
    if (layout->loop_in_words) {
      loop_start *= 2;
      loop_length *= 2;
    }
    if (loop_start + loop_length > length) {
      if (loop_start < length) {
        loop_length = length - loop_start;
      } else {
        // A loop that begins at or past the end: no loop, its start held at the sample's end.
        loop_start = length;
        loop_length = 0;
      }
    }
    table.loop_start[i] = static_cast<uint16_t>(loop_start);
    table.loop_length[i] = static_cast<uint16_t>(loop_length);
  }

  dos::free(m, *buffer);
  p.loader_error_code = kLoaderOk;

  const uint8_t* pans = kPanTable[p.channel_count / 2 - 2];
  for (uint8_t v = 0; v < p.channel_count; ++v) {
    card::select_voice(m, p.base_port, v);
    card::write_register_byte(m, p.base_port, card::kPan, pans[v]);
  }
  return true;
}

size_t module_sample_length_fields(const uint8_t* data, size_t size, size_t* offsets) {
  const bool has_signature = size >= kSignatureOffset + 4 && find_signature(data) != nullptr;
  const ModuleLayout& layout = has_signature ? k31Samples : k15Samples;
  size_t count = 0;
  for (int n = 0; n < layout.samples; ++n) {
    size_t at = kSampleHeaderFirst + kSampleHeaderStride * static_cast<size_t>(n);
    if (at + 2 > size) break;
    offsets[count++] = at;
  }
  return count;
}

void module_memory_release(Machine& m, PlayerState& p) {
  if (p.song.pattern_segment == 0) return;
  dos::free(m, p.song.pattern_segment);
  // The sequencer must never read the freed block.
  p.song.pattern_segment = 0;
  p.song.pattern_bytes = 0;
}

}  // namespace zembrot
