// Tests of the card configuration: the hex writer on the status templates, the ULTRASND search
// and parse (never reading outside the environment block), and the probe and port scan.
#include "launcher/card/card_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_data.h"
#include "platform/dos/dos.h"
#include "platform/runner/program.h"

#ifdef ZEMBROT_TEST_WITH_GF1
#include "platform/devices/gf1/gf1.h"
#include "platform/devices/gf1/gf1_card.h"
#include "tests/support/test_names.h"
#endif

namespace zembrot::card {
namespace {

using launcher::Text;

// ---- the hex template ----

struct HexCase {
  Text text;
  size_t position;
  uint32_t value;
  const char* expected;
};

class HexTemplate : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexTemplate, WritesDigitsInPlace) {
  const HexCase& c = GetParam();
  std::string line(launcher::text_of(c.text));
  line += '$';
  // The writer sees the template without its '$'.
  std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(line.data()), line.size() - 1);
  write_hex_into_template(c.value, bytes, c.position);
  EXPECT_EQ(line, std::string(c.expected) + '$');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexTemplate,
    ::testing::Values(
        HexCase{Text::kGusProbed, launcher::kProbedPortPosition, 0x260, "gus at 0260h\r\n"},
        HexCase{Text::kGusFromEnvironment, launcher::kEnvironmentIrqPosition, 0x0B,
                "gus at 0xxxh with irq 0Bh and dma 0xh\r\n"},
        // Leading zeros are skipped entirely: 0 leaves the template's x.
        HexCase{Text::kGusFromEnvironment, launcher::kEnvironmentDmaPosition, 0,
                "gus at 0xxxh with irq 0xh and dma 0xh\r\n"},
        // Zeros after the first digit are written.
        HexCase{Text::kGusProbed, launcher::kProbedPortPosition, 0x200, "gus at 0200h\r\n"},
        // A DMA of 16 or more writes its second digit over the closing 'h'.
        HexCase{Text::kGusFromEnvironment, launcher::kEnvironmentDmaPosition, 0xFC,
                "gus at 0xxxh with irq 0xh and dma 0FC\r\n"},
        // Digits that would run past the template are dropped; its '$' stays.
        HexCase{Text::kGusProbed, launcher::kProbedPortPosition, 0x12345678, "gus at 0123456"}),
    [](const ::testing::TestParamInfo<HexCase>& param_info) {
      return "value_" + std::to_string(param_info.param.value) + "_at_" +
             std::to_string(param_info.param.position);
    });

// ---- the ULTRASND search ----

template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
  return param_info.param.name;
}

// An environment block exactly as long as given, on the heap, so a read past it is caught.
std::vector<uint8_t> block(const std::string& bytes) {
  return {bytes.begin(), bytes.end()};
}

const std::string kTail = std::string("\0\0\x01\0C:\\LAUNCHER.EXE\0", 20);

struct SearchCase {
  const char* name;
  std::string environment;
  std::optional<size_t> value_at;
};

class EnvironmentSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(EnvironmentSearch, FindsTheValueOrStops) {
  std::vector<uint8_t> env = block(GetParam().environment);
  EXPECT_EQ(find_ultrasnd_value(env), GetParam().value_at);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentSearch,
    ::testing::Values(
        SearchCase{"first", "ULTRASND=220,1,1,5,11" + kTail, 9},
        SearchCase{"after_path", std::string("PATH=C:\\\0ULTRASND=2", 19) + kTail, 18},
        // Found wherever it stands, so a longer name ending in it is taken too.
        SearchCase{"longer_name", "XULTRASND=240" + kTail, 10},
        // The byte that failed is not tried again as the first character.
        SearchCase{"doubled_first_letter", "UULTRASND=240" + kTail, std::nullopt},
        // The string count's low byte ends the search: the path behind it is never searched.
        SearchCase{"stops_at_count", std::string("A=1\0\0\x01\0ULTRASND=220", 20), std::nullopt},
        // No byte of value 1: the end of the block ends the search, also mid-pattern.
        SearchCase{"no_count_word", "PATH=C:\\", std::nullopt},
        SearchCase{"block_ends_in_pattern", "A=B ULTRAS", std::nullopt},
        SearchCase{"block_ends_after_pattern", "ULTRASND=", 9},
        SearchCase{"empty_block", "", std::nullopt}),
    case_name<SearchCase>);

// ---- the parse ----

struct ParseCase {
  const char* name;
  std::string value;
  std::optional<UltrasndSetting> expected;
};

}  // namespace

void PrintTo(const UltrasndSetting& s, std::ostream* os) {
  *os << "port " << s.port << " dma " << int{s.dma} << " irq " << int{s.irq};
}

namespace {

class UltrasndParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UltrasndParse, ReadsFixedPositions) {
  std::vector<uint8_t> value = block(GetParam().value);
  auto got = parse_ultrasnd(value);
  EXPECT_EQ(got.has_value(), GetParam().expected.has_value());
  if (got && GetParam().expected) {
    EXPECT_EQ(*got, *GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UltrasndParse,
    ::testing::Values(ParseCase{"usual", "220,1,1,5,11", UltrasndSetting{0x220, 1, 5}},
                      ParseCase{"irq_11", "240,5,5,11,11", UltrasndSetting{0x240, 5, 11}},
                      ParseCase{"irq_12", "260,1,1,12,5", UltrasndSetting{0x260, 1, 12}},
                      ParseCase{"irq_15", "280,1,1,15,5", UltrasndSetting{0x280, 1, 15}},
                      ParseCase{"irq_7", "210,3,3,7,5", UltrasndSetting{0x210, 3, 7}},
                      ParseCase{"port_below", "200,1,1,5,5", std::nullopt},
                      ParseCase{"port_above", "290,1,1,5,5", std::nullopt},
                      ParseCase{"port_300", "300,1,1,5,5", std::nullopt},
                      // The third port digit is not read.
                      ParseCase{"third_digit_ignored", "22F,1,1,5,5", UltrasndSetting{0x220, 1, 5}},
                      ParseCase{"comma_as_irq", "220,1,1,,5", std::nullopt},
                      ParseCase{"irq_16", "220,1,1,16,5", std::nullopt},
                      // A DMA that is not a digit: its code minus '0', modulo 256.
                      ParseCase{"letter_dma", "220,x,1,5,5", UltrasndSetting{0x220, 'x' - '0', 5}},
                      ParseCase{"space_dma", "220, ,1,5,5", UltrasndSetting{0x220, 0xF0, 5}},
                      // A GF1 IRQ of 1 reads the comma behind it: 10 + (',' - '0') in 8 bits is 6.
                      ParseCase{"irq_1_reads_comma", "220,1,1,1,5", UltrasndSetting{0x220, 1, 6}},
                      // A value that ends before a character the parse needs: the block ends there.
                      ParseCase{"short_before_irq", "220,1,1", std::nullopt},
                      ParseCase{"short_in_irq", "220,1,1,1", std::nullopt},
                      ParseCase{"empty", "", std::nullopt}),
    case_name<ParseCase>);

// ---- the environment block on the machine ----

class EnvironmentBlock : public ::testing::Test {
 protected:
  void boot(std::vector<std::string> vars) {
    machine = Machine::boot(Profile{});
    dos = std::make_unique<Dos>(*machine);
    dos->install();
    std::vector<char*> env;
    for (std::string& v : vars) env.push_back(v.data());
    env.push_back(nullptr);
    psp = dos->boot_first_program("C:\\LAUNCHER.EXE", env.data());
    env_segment = machine->read16(Machine::linear(psp, kPspEnvironment));
  }
  std::unique_ptr<Machine> machine;
  std::unique_ptr<Dos> dos;
  uint16_t psp = 0;
  uint16_t env_segment = 0;
};

TEST_F(EnvironmentBlock, ReadsTheSettingThroughThePrefix) {
  boot({"PATH=C:\\DOS", "ULTRASND=240,5,5,11,11"});
  auto s = read_environment_settings(*machine);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->port, 0x240);
  EXPECT_EQ(s->irq, 11);
}

TEST_F(EnvironmentBlock, NeverReadsPastTheBlock) {
  boot({"PATH=C:\\DOS"});
  std::span<const uint8_t> env = environment_block(*machine);
  ASSERT_GE(env.size(), 16u);
  EXPECT_EQ(env.size() % 16, 0u);
  // A block without the string count whose last bytes begin the text, and the text's rest
  // right behind the block (in the next block's header and the prefix): nothing is found.
  uint8_t* p = machine->span(env_segment, 0, static_cast<uint32_t>(env.size()));
  std::memset(p, 'A', env.size());
  std::memcpy(p + env.size() - 4, "ULTR", 4);
  uint8_t* behind = machine->span(env_segment, static_cast<uint16_t>(env.size()), 32);
  std::memcpy(behind, "ASND=220,1,1,5,11", 17);
  EXPECT_FALSE(read_environment_settings(*machine));
  // The whole text at the block's end, its value behind it: the value is not read either.
  std::memcpy(p + env.size() - 9, "ULTRASND=", 9);
  std::memcpy(behind, "220,1,1,5,11", 12);
  EXPECT_FALSE(read_environment_settings(*machine));
}

TEST_F(EnvironmentBlock, NoBlockHeaderMeansNoEnvironment) {
  boot({"ULTRASND=220,1,1,5,11"});
  machine->write8(Machine::linear(static_cast<uint16_t>(env_segment - 1), 0), 0);
  EXPECT_TRUE(environment_block(*machine).empty());
  machine->write16(Machine::linear(psp, kPspEnvironment), 0);
  EXPECT_TRUE(environment_block(*machine).empty());
}

#ifdef ZEMBROT_TEST_WITH_GF1
// ---- probe and scan ----

class CardOnBus : public ::testing::Test {
 protected:
  HostedMachine h = boot_hosted(Profile{}, 0x06DF);
  Gf1 chip{256 * 1024};
  std::unique_ptr<Gf1Card> card;
  void place(uint16_t base) {
    card = std::make_unique<Gf1Card>(chip, h.machine->clock(), nullptr, base);
    h.machine->ports().attach(card.get(), base,
                              static_cast<uint16_t>(base + Gf1Card::kLowSpan - 1));
    h.machine->ports().attach(
        card.get(), static_cast<uint16_t>(base + Gf1Card::kHighFirst),
        static_cast<uint16_t>(base + Gf1Card::kHighFirst + Gf1Card::kHighSpan - 1));
  }
};

class PortScan
    : public CardOnBus,
      public ::testing::WithParamInterface<std::pair<std::optional<uint16_t>, uint16_t>> {};

TEST_P(PortScan, StopsAtTheFirstCardOrLeaves0x290) {
  auto [at, expected_base] = GetParam();
  if (at) place(*at);
  PlayerState p;
  bool found = scan_ports(*h.machine, p);
  EXPECT_EQ(found, expected_base != 0x290);
  EXPECT_EQ(p.base_port, expected_base);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortScan,
    ::testing::Values(std::make_pair(std::optional<uint16_t>{0x220}, uint16_t{0x220}),
                      std::make_pair(std::optional<uint16_t>{0x260}, uint16_t{0x260}),
                      std::make_pair(std::optional<uint16_t>{0x280}, uint16_t{0x280}),
                      // The scan begins at 0x220: a card at 0x210 is found only by ULTRASND.
                      std::make_pair(std::optional<uint16_t>{0x210}, uint16_t{0x290}),
                      std::make_pair(std::optional<uint16_t>{}, uint16_t{0x290})),
    ([](const ::testing::TestParamInfo<PortScan::ParamType>& c) {
      return c.param.first ? "card_at_" + ::zembrot::test_support::hex_name(*c.param.first)
                           : std::string("no_card");
    }));

TEST_F(CardOnBus, ProbeLeavesTheChipRunningWithItsTestBytes) {
  place(0x240);
  PlayerState p;
  p.base_port = 0x240;
  EXPECT_TRUE(probe_card(*h.machine, p));
  EXPECT_EQ(chip.peek(0), 0xAA);
  EXPECT_EQ(chip.peek(1), 0x55);
  p.base_port = 0x250;
  EXPECT_FALSE(probe_card(*h.machine, p));
}
#endif

}  // namespace
}  // namespace zembrot::card
