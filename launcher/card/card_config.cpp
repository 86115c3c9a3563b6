// The sound card configuration stage: ULTRASND from the environment block, or a scan of the
// card's jumper ports with the presence test, and the status lines it prints.
#include "launcher/card/card_config.h"

#include <string_view>

#include "launcher/card/card_access.h"
#include "launcher/launcher_data.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_calls.h"

namespace zembrot::card {

namespace {

constexpr std::string_view kPattern = "ULTRASND=";
// The low byte of the string-count word that DOS stores after the environment's empty string.
constexpr uint8_t kStringCountLow = 1;

// Value positions of the fixed layout port,playback DMA,record DMA,GF1 IRQ,MIDI IRQ.
constexpr size_t kPortHigh = 0;
constexpr size_t kPortMiddle = 1;
constexpr size_t kDmaDigit = 4;
constexpr size_t kIrqFirst = 8;
constexpr size_t kIrqSecond = 9;
constexpr uint8_t kHighestIrq = 15;

// Arena block header, the paragraph before a block: its kind byte and its size in paragraphs.
constexpr uint8_t kBlockMiddle = 'M';
constexpr uint8_t kBlockLast = 'Z';
constexpr uint16_t kBlockSizeWord = 3;

constexpr uint8_t kResetHold = 0x00;
constexpr uint8_t kResetRun = 0x01;   // running, DAC and interrupts off
constexpr int kProbeDelayReads = 14;  // two runs of seven
constexpr uint8_t kProbeFirst = 0xAA;
constexpr uint8_t kProbeSecond = 0x55;

constexpr char kHexDigits[] = "0123456789ABCDEF";

uint8_t digit(uint8_t c) {
  return static_cast<uint8_t>(c - '0');
}

void print(Machine& m, uint16_t data_segment, launcher::Text t) {
  dos::print_string(m, data_segment, launcher::text_offset(t));
}

// The template's bytes in the data segment, without the '$' that ends it.
std::span<uint8_t> template_bytes(Machine& m, uint16_t data_segment, launcher::Text t) {
  uint32_t size = static_cast<uint32_t>(launcher::text_of(t).size());
  uint8_t* p = m.span(data_segment, launcher::text_offset(t), size);
  if (!p) return {};
  return {p, size};
}

}  // namespace

std::optional<size_t> find_ultrasnd_value(std::span<const uint8_t> environment) {
  size_t matched = 0;
  for (size_t i = 0; i < environment.size(); ++i) {
    uint8_t c = environment[i];
    if (c == static_cast<uint8_t>(kPattern[matched])) {
      if (++matched == kPattern.size()) return i + 1;
      continue;
    }
    // The byte that failed is not tried again as the pattern's first character.
    matched = 0;
    if (c == kStringCountLow) return std::nullopt;
  }
  // A block without the string count: the search ends with the block instead of reading on.
  return std::nullopt;
}

std::optional<UltrasndSetting> parse_ultrasnd(std::span<const uint8_t> value) {
  if (value.size() <= kIrqFirst) return std::nullopt;
  // The port's third digit is not read: it is 0 on this card. Computed as 16 bits, as the
  // card's set-up did, so a letter in the second place can still land in range.
  uint16_t port =
      static_cast<uint16_t>(0x100 * digit(value[kPortHigh]) + 0x10 * digit(value[kPortMiddle]));
  if (port < kLowestEnvironmentPort || port > kHighestEnvironmentPort) return std::nullopt;
  uint8_t dma = digit(value[kDmaDigit]);
  uint8_t irq = 0;
  if (value[kIrqFirst] == '1') {
    if (value.size() <= kIrqSecond) return std::nullopt;
    irq = static_cast<uint8_t>(10 + digit(value[kIrqSecond]));
  } else {
    irq = digit(value[kIrqFirst]);
  }
  if (irq > kHighestIrq) return std::nullopt;
  return UltrasndSetting{port, dma, irq};
}

std::span<const uint8_t> environment_block(Machine& m) {
  uint16_t psp = dos::get_psp(m);
  uint16_t segment = m.read16(Machine::linear(psp, kPspEnvironment));
  if (segment == 0) return {};
  uint32_t header = Machine::linear(static_cast<uint16_t>(segment - 1), 0);
  uint8_t kind = m.read8(header);
  if (kind != kBlockMiddle && kind != kBlockLast) return {};
  uint32_t bytes = uint32_t{m.read16(header + kBlockSizeWord)} * 16;
  const uint8_t* p = m.span(segment, 0, bytes);
  if (!p) return {};
  return {p, bytes};
}

std::optional<UltrasndSetting> read_environment_settings(Machine& m) {
  std::span<const uint8_t> env = environment_block(m);
  auto at = find_ultrasnd_value(env);
  if (!at) return std::nullopt;
  return parse_ultrasnd(env.subspan(*at));
}

bool probe_card(Machine& m, const PlayerState& p) {
  const uint16_t base = p.base_port;
  write_register_byte(m, base, kReset, kResetHold);
  for (int i = 0; i < kProbeDelayReads; ++i) m.in8(kDelayPort);
  write_register_byte(m, base, kReset, kResetRun);
  write_card_byte(m, base, 0, kProbeFirst);
  write_card_byte(m, base, 1, kProbeSecond);
  return read_card_byte(m, base, 0) == kProbeFirst;
}

bool scan_ports(Machine& m, PlayerState& p) {
  do {
    if (probe_card(m, p)) return true;
    p.base_port = static_cast<uint16_t>(p.base_port + kScanStep);
  } while (p.base_port <= kLastScanPort);
  return false;
}

void write_hex_into_template(uint32_t value, std::span<uint8_t> text, size_t position) {
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    uint32_t nibble = (value >> shift) & 0xF;
    if (nibble == 0 && !started) continue;
    started = true;
    if (position < text.size()) text[position] = static_cast<uint8_t>(kHexDigits[nibble]);
    ++position;
  }
}

void sound_card_configuration(Machine& m, PlayerState& p, CardConfiguration& config,
                              uint16_t data_segment) {
  using launcher::Text;
  if (auto setting = read_environment_settings(m)) {
    // Taken on trust: the card is not probed on this path.
    p.base_port = setting->port;
    config.irq = setting->irq;
    config.dma = setting->dma;
    std::span<uint8_t> line = template_bytes(m, data_segment, Text::kGusFromEnvironment);
    write_hex_into_template(p.base_port, line, launcher::kEnvironmentPortPosition);
    write_hex_into_template(config.irq, line, launcher::kEnvironmentIrqPosition);
    write_hex_into_template(config.dma, line, launcher::kEnvironmentDmaPosition);
    print(m, data_segment, Text::kGusFromEnvironment);
    return;
  }
  print(m, data_segment, Text::kGusEnvironmentNotFound);
  if (scan_ports(m, p)) {
    std::span<uint8_t> line = template_bytes(m, data_segment, Text::kGusProbed);
    write_hex_into_template(p.base_port, line, launcher::kProbedPortPosition);
    print(m, data_segment, Text::kGusProbed);
  } else {
    // No line end: the next message of the launcher follows on the same line.
    print(m, data_segment, Text::kGusNotFound);
  }
}

}  // namespace zembrot::card
