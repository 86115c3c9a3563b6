// The launcher's whole sequence run in this process on a hosted machine with a stand-in mouse
// driver and video BIOS: console bytes and exit codes, and what it leaves in the vector table,
// the marker slot and DOS's arena, from values a fresh machine would not hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/launcher.h"
#include "launcher/launcher_data.h"
#include "launcher/marker.h"
#include "launcher/tests/tiny_module.h"
#include "platform/dos/dos.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/scratch.h"

namespace zembrot::launcher {
namespace {

namespace fs = std::filesystem;

struct Drivers {
  int mouse_resets = 0;
};

void mouse_driver(Machine&, Regs& r, void* context) {
  if (r.ax() == 0) {
    ++static_cast<Drivers*>(context)->mouse_resets;
    r.set_ax(0xFFFF);
    r.set_bx(2);
  }
}

void video_bios(Machine&, Regs& r, void*) {
  if (r.ah() == 0x12 && r.bl() == 0x36) r.set_al(0x12);
}

constexpr FarPtr kEarlierService{0x1234, 0xF000};
constexpr uint32_t kEarlierSlot = 0xCAFEF00D;

using zembrot::test_support::capture_stdout;

class Sequence : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_dir = fs::current_path();
    fs::current_path(dir);
    testing::write_file("zemb.mod", testing::build_tiny_module({}));
    // Not a program DOS can run: the run goes on as after the reader.
    testing::write_file("zembrot7.dat", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'e', 'x', 'e'});
  }
  void TearDown() override { fs::current_path(previous_dir); }
  void boot(const Profile& profile) {
    h = boot_hosted(profile, kImageParagraphs, "LAUNCHER.EXE");
    h.machine->set_rom_handler(0x33, mouse_driver, &drivers);
    h.machine->set_rom_handler(0x10, video_bios, nullptr);
    h.machine->set_vector(kPlayerServiceVector, kEarlierService);
    h.machine->write32(kMarkerAddress, kEarlierSlot);
  }
  // Runs the sequence to its exit; returns the exit code and keeps the console bytes.
  int run() {
    int code = -1;
    output = capture_stdout([&] {
      ProgramContext ctx{*h.machine, *h.dos, start, {}};
      try {
        run_launcher(ctx, state);
      } catch (const ProgramExit& e) {
        code = e.code;
      }
    });
    return code;
  }
  void expect_vector_and_slot_as_before() {
    EXPECT_EQ(h.machine->vector(kPlayerServiceVector), kEarlierService);
    EXPECT_EQ(h.machine->read32(kMarkerAddress), kEarlierSlot);
  }

  zembrot::test_support::ScratchFolder scratch{"zembrot-launcher"};
  const fs::path& dir = scratch.path();
  fs::path previous_dir;
  Drivers drivers;
  HostedMachine h;
  ProgramStart start{};
  LauncherState state;
  std::string output;
};

TEST_F(Sequence, NormalRunPutsEverythingBack) {
  boot(Profile{});
  start = h.start;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(output,
            "gus environment not found. trying hardware...\r\n"
            "gus not found...loading data. please wait...\r\n");
  expect_vector_and_slot_as_before();
  // The module's pattern block is given back: only the environment and the shrunk image stay.
  std::vector<ArenaBlock> blocks = h.dos->blocks();
  int owned = 0;
  for (const ArenaBlock& b : blocks) owned += b.owner != 0;
  EXPECT_EQ(owned, 2);
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].segment, h.start.psp);
  EXPECT_EQ(blocks[1].paragraphs, kImageParagraphs);
  // The execution block as DOS was given it.
  uint16_t ds = static_cast<uint16_t>(h.start.psp + 0x10);
  uint32_t block = Machine::linear(ds, kExecutionBlockOffset);
  EXPECT_EQ(h.machine->read16(block), 0);
  EXPECT_EQ(h.machine->read32(block + 2), (FarPtr{kCommandTailOffset, ds}.packed()));
  EXPECT_EQ(h.machine->read32(block + 6), (FarPtr{0x5C, h.start.psp}.packed()));
  EXPECT_EQ(h.machine->read32(block + 10), (FarPtr{0x6C, h.start.psp}.packed()));
  EXPECT_EQ(h.machine->read16(Machine::linear(ds, kCommandTailOffset)), 0x0D00);
  EXPECT_FALSE(state.player.clock.playing);
}

TEST_F(Sequence, FatalStopsAfterTheServiceTakeItOffAgain) {
  boot(Profile{});
  start = h.start;
  fs::remove("zembrot7.dat");
  EXPECT_EQ(run(), 255);
  EXPECT_EQ(output,
            "gus environment not found. trying hardware...\r\ngus not found..."
            "no exefile to launch...\a\r\n");
  expect_vector_and_slot_as_before();

  testing::write_file("zembrot7.dat", {'x'});
  fs::remove("zemb.mod");
  state = LauncherState{};
  boot(Profile{});
  EXPECT_EQ(run(), 255);
  EXPECT_EQ(output.substr(output.find("loading")),
            "loading data. please wait...module not found...\a\r\n");
  expect_vector_and_slot_as_before();
}

struct StackCase {
  uint16_t ss;
  bool fits;
};

class SequenceStack : public Sequence, public ::testing::WithParamInterface<StackCase> {};

// The paragraph above the stack (ss + sp / 16 + 1) must stay below 0x1793; nothing else is
// checked or touched before that, not even the mouse driver.
TEST_P(SequenceStack, PositionCheckComesFirst) {
  boot(Profile{});
  start = h.start;
  start.ss = GetParam().ss;
  int code = run();
  if (GetParam().fits) {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(drivers.mouse_resets, 1);
  } else {
    EXPECT_EQ(code, 255);
    EXPECT_EQ(output, "not enough low memory...\a\r\n");
    EXPECT_EQ(drivers.mouse_resets, 0);
    EXPECT_EQ(h.dos->blocks()[1].paragraphs, 0xA000 - h.start.psp);  // not resized
  }
  expect_vector_and_slot_as_before();
}

INSTANTIATE_TEST_SUITE_P(Boundary, SequenceStack,
                         ::testing::Values(StackCase{0x1781, true}, StackCase{0x1782, false},
                                           StackCase{0xFFF0, false}),
                         [](const ::testing::TestParamInfo<StackCase>& param_info) {
                           return "ss_" + std::to_string(param_info.param.ss);
                         });

TEST_F(Sequence, ProcessorChecksComeBeforeTheMouse) {
  Profile v86;
  v86.cpu = CpuKind::kV86;
  boot(v86);
  start = h.start;
  EXPECT_EQ(run(), 255);
  EXPECT_EQ(output, "cpu already in v86 mode. remove all emm managers...\a\r\n");
  EXPECT_EQ(drivers.mouse_resets, 0);
  expect_vector_and_slot_as_before();
}

}  // namespace
}  // namespace zembrot::launcher
