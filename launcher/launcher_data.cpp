// Loading the launcher's data into its image in machine memory.
#include "launcher/launcher_data.h"

#include <cstring>

namespace zembrot::launcher {

namespace {

void put(Machine& m, uint16_t segment, uint16_t offset, std::string_view bytes, char end) {
  uint8_t* p = m.span(segment, offset, static_cast<uint32_t>(bytes.size() + 1));
  if (!p) return;
  std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = static_cast<uint8_t>(end);
}

}  // namespace

void place_launcher_data(Machine& m, uint16_t data_segment) {
  uint8_t* all = m.span(data_segment, 0, kDataEnd);
  if (!all) return;
  std::memset(all, 0, kDataEnd);
  for (size_t i = 0; i < kTexts.size(); ++i) {
    Text t = static_cast<Text>(i);
    put(m, data_segment, text_offset(t), text_of(t), '$');
  }
  put(m, data_segment, kReaderNameOffset, kReaderName, '\0');
  put(m, data_segment, kModuleNameOffset, kModuleName, '\0');
  put(m, data_segment, kCommandTailOffset, std::string_view("\0", 1), '\r');
}

}  // namespace zembrot::launcher
