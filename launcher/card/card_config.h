// The sound card configuration: the ULTRASND search over the environment block and its
// fixed-position parse, the card probe and the port scan, the hex writer that fills the status
// templates in place, and the stage that ties them together and prints the status lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "launcher/player/player_state.h"
#include "platform/machine/machine.h"

namespace zembrot::card {

// What ULTRASND gave: the port and the two numbers that are only shown.
struct UltrasndSetting {
  uint16_t port = 0;
  uint8_t dma = 0;
  uint8_t irq = 0;
  bool operator==(const UltrasndSetting&) const = default;
};

// The launcher's card data: IRQ and DMA, filled here and only printed.
struct CardConfiguration {
  uint8_t irq = 0;
  uint8_t dma = 0;
};

constexpr uint16_t kFirstScanPort = 0x220;
constexpr uint16_t kLastScanPort = 0x280;
constexpr uint16_t kScanStep = 0x10;
constexpr uint16_t kLowestEnvironmentPort = 0x210;
constexpr uint16_t kHighestEnvironmentPort = 0x280;

// Index of the first value byte after "ULTRASND=" in `environment`, or nothing. The text is
// searched anywhere in the block; a failed comparison on a byte of value 1 (the low byte of the
// string count behind the last string) ends the search, and so does the end of the block.
std::optional<size_t> find_ultrasnd_value(std::span<const uint8_t> environment);

// The fixed-position parse of the value (its bytes up to the end of the environment block).
// Nothing when the port lies outside 0x210..0x280, the IRQ is above 15, or a character it
// needs lies beyond the block.
std::optional<UltrasndSetting> parse_ultrasnd(std::span<const uint8_t> value);

// The environment block of the running program: the segment at offset 0x2C of its prefix,
// bounded by the size of its memory block in DOS's arena (empty when no block header is there).
std::span<const uint8_t> environment_block(Machine& m);

// Read environment settings: search and parse.
std::optional<UltrasndSetting> read_environment_settings(Machine& m);

// The presence test at p.base_port.
bool probe_card(Machine& m, const PlayerState& p);
// Probes 0x220, 0x230, ... 0x280 from p.base_port on; stops at the first that answers. When
// none does, the base port is left at 0x290.
bool scan_ports(Machine& m, PlayerState& p);

// Writes `value` as hexadecimal digits over `text` from `position` on, leading zeros skipped
// (so 0 writes nothing). Digits that would fall beyond the end of `text` are dropped: the
// template's '$' and whatever follows it are never written.
void write_hex_into_template(uint32_t value, std::span<uint8_t> text, size_t position);

// The configuration stage: sets p.base_port and `config`, fills and prints the status lines.
// The texts live in the launcher's data segment.
void sound_card_configuration(Machine& m, PlayerState& p, CardConfiguration& config,
                              uint16_t data_segment);

}  // namespace zembrot::card
