// The launcher's data that DOS must see, laid out in its image from the program segment prefix
// + 0x10 as the program's data segment: the console texts ended by '$' (the two card status
// lines among them, filled in place), the reader and module names, the execution block, the
// command tail and the module loader's header buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/machine/machine.h"

namespace zembrot::launcher {

enum class Text : uint8_t {
  kNotEnoughLowMemory,
  kInternalPlayerError,
  kCpuInV86Mode,
  kCpuNot386,
  kNoMouse,
  kNoVga,
  kGusFromEnvironment,  // template: port, IRQ and DMA digits are written over its x
  kGusEnvironmentNotFound,
  kGusProbed,  // template: the port's digits over its x
  kGusNotFound,
  kNoExefile,
  kLoadingData,
  kModuleNotFound,
  kErrorWhileLoading,
  kCount,
};

// The texts as printed; each is stored followed by the '$' that ends it for DOS function 09h.
constexpr std::array<std::string_view, static_cast<size_t>(Text::kCount)> kTexts = {
    "not enough low memory...\a\r\n",
    "internal player error...\a\r\n",
    "cpu already in v86 mode. remove all emm managers...\a\r\n",
    "cpu 80386 or higher not detected...\a\r\n",
    "No mouse detected!\a\r\n",
    "No VGA detected!\a\r\n",
    "gus at 0xxxh with irq 0xh and dma 0xh\r\n",
    "gus environment not found. trying hardware...\r\n",
    "gus at 0xxxh\r\n",
    "gus not found...",
    "no exefile to launch...\a\r\n",
    "loading data. please wait...",
    "module not found...\a\r\n",
    "error while loading...\a\r\n",
};

constexpr std::string_view text_of(Text t) {
  return kTexts[static_cast<size_t>(t)];
}

// Texts lie back to back from offset 0 of the data segment.
constexpr uint16_t text_offset(Text t) {
  uint32_t at = 0;
  for (size_t i = 0; i < static_cast<size_t>(t); ++i)
    at += static_cast<uint32_t>(kTexts[i].size() + 1);
  return static_cast<uint16_t>(at);
}

// Where the digits go in the two status templates: just after each "0".
constexpr uint16_t kEnvironmentPortPosition =
    static_cast<uint16_t>(text_of(Text::kGusFromEnvironment).find("0xxxh") + 1);
constexpr uint16_t kEnvironmentIrqPosition =
    static_cast<uint16_t>(text_of(Text::kGusFromEnvironment).find("irq 0xh") + 5);
constexpr uint16_t kEnvironmentDmaPosition =
    static_cast<uint16_t>(text_of(Text::kGusFromEnvironment).find("dma 0xh") + 5);
constexpr uint16_t kProbedPortPosition =
    static_cast<uint16_t>(text_of(Text::kGusProbed).find("0xxxh") + 1);

// The rest of the data, at fixed offsets behind the texts.
constexpr uint16_t kReaderNameOffset = 0x0200;
constexpr std::string_view kReaderName = "zembrot7.dat";
constexpr uint16_t kModuleNameOffset = 0x0210;
constexpr std::string_view kModuleName = "zemb.mod";
constexpr uint16_t kCommandTailOffset = 0x0220;  // length 0, then carriage return
constexpr uint16_t kExecutionBlockOffset = 0x0230;
constexpr uint16_t kExecutionBlockBytes = 14;
constexpr uint16_t kHeaderBufferOffset = 0x0240;
constexpr uint16_t kHeaderBufferBytes = 1084;
constexpr uint16_t kDataEnd = kHeaderBufferOffset + kHeaderBufferBytes;

static_assert(text_offset(Text::kCount) <= kReaderNameOffset, "the texts overlap the names");
static_assert(kReaderName.size() < kModuleNameOffset - kReaderNameOffset);
static_assert(kModuleName.size() < kCommandTailOffset - kModuleNameOffset);
static_assert(kExecutionBlockOffset + kExecutionBlockBytes <= kHeaderBufferOffset);

// Places the data in machine memory at data_segment:0, as loading the program would.
void place_launcher_data(Machine& m, uint16_t data_segment);

}  // namespace zembrot::launcher
