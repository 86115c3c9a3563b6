// Tests of the player service's dispatch on vector 0xFF (each function, and the hand-on of every
// other code with the caller's flags), its installation and removal, and the residency marker.
#include "launcher/player_service.h"

#include <gtest/gtest.h>

#include "launcher/marker.h"
#include "launcher/player/player.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_calls.h"
#include "platform/runner/program.h"
#include "tests/support/programs.h"
#include "tests/support/test_names.h"

namespace zembrot::launcher {
namespace {

// A previous owner of vector 0xFF that leaves its mark in registers and flags.
struct PreviousHandler {
  int calls = 0;
  Regs seen;
};

void previous_handler(Machine&, Regs& r, void* context) {
  auto& prev = *static_cast<PreviousHandler*>(context);
  ++prev.calls;
  prev.seen = r;
  r.ebx = 0xB0B0B0B0;
  r.set_carry(!r.carry());
  r.flags = static_cast<uint16_t>(r.flags ^ kFlagZero);
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    player_install(m, player);
    prepare_player_service(m, service, player);
    previous_at = m.install_handler(previous_handler, &previous);
    m.set_vector(kPlayerServiceVector, previous_at);
    install_player_service(m, service);
  }
  // A call as the reader makes it: INT 0xFF through the vector table.
  Regs call(uint16_t code, uint32_t ebx = 0x12345678) {
    Regs r = base_regs;
    r.set_ax(code);
    r.ebx = ebx;
    m.int86(kPlayerServiceVector, r);
    return r;
  }

  HostedMachine h = boot_hosted(Profile{}, 0x06DF);
  Machine& m = *h.machine;
  PlayerState player;
  PlayerService service;
  PreviousHandler previous;
  FarPtr previous_at;
  Regs base_regs = [] {
    Regs r = test_support::distinct_regs();
    r.eax = 0xAAAA0000;
    r.flags = kFlagInterrupt | kFlagCarry;
    return r;
  }();
};

TEST_F(Service, InstallSavesTheVectorAndRemovePutsItBack) {
  EXPECT_EQ(service.saved_previous_vector, previous_at);
  EXPECT_EQ(m.vector(kPlayerServiceVector), service.handler);
  remove_player_service(m, service);
  EXPECT_EQ(m.vector(kPlayerServiceVector), previous_at);
  // A second removal (the fatal stop after the normal one never happens, but is harmless).
  m.set_vector(kPlayerServiceVector, FarPtr{1, 2});
  remove_player_service(m, service);
  EXPECT_EQ(m.vector(kPlayerServiceVector), (FarPtr{1, 2}));
}

TEST_F(Service, ReadPositionPacksOrderAndRow) {
  player.order_position = 3;
  player.row_counter = 17;
  Regs r = call(kServiceReadPosition);
  EXPECT_EQ(r.eax, 0x00030011u);
  Regs expected = base_regs;
  expected.eax = r.eax;
  expected.ebx = 0x12345678;
  EXPECT_EQ(r, expected);  // every other register and the flags as they were
}

TEST_F(Service, MasterVolumeIsSetUncheckedAndReadBack) {
  player.master_volume = 64;
  EXPECT_EQ(call(kServiceReadMasterVolume).eax, 0xAAAA0040u);  // only AX changes
  Regs set = call(kServiceSetMasterVolume, 40);
  EXPECT_EQ(set.ax(), kServiceSetMasterVolume);
  EXPECT_EQ(call(kServiceReadMasterVolume).ax(), 40);
  call(kServiceSetMasterVolume, 0xFFFF0050);  // BX only, no range check
  EXPECT_EQ(player.master_volume, 0x50);
  EXPECT_EQ(previous.calls, 0);
}

TEST_F(Service, SyncFlagIsReadOnceThenClear) {
  player.sync_flag = 1;
  Regs first = call(kServiceReadSyncFlag);
  EXPECT_EQ(first.al(), 1);
  EXPECT_EQ(first.ah(), 0x66);
  EXPECT_EQ(player.sync_flag, 0);
  EXPECT_EQ(call(kServiceReadSyncFlag).al(), 0);
}

TEST_F(Service, StartPlaybackOnceTakesTheTimer) {
  FarPtr bios_timer = m.vector(8);
  Regs r = call(kServiceStartPlayback);
  EXPECT_TRUE(player.clock.playing);
  EXPECT_NE(m.vector(8), bios_timer);
  Regs expected = base_regs;
  expected.set_ax(kServiceStartPlayback);
  expected.ebx = 0x12345678;
  EXPECT_EQ(r, expected);
  stop_playback(m, player);
  EXPECT_EQ(m.vector(8), bios_timer);
}

class ServiceHandOn : public Service, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(ServiceHandOn, ReachesThePreviousHandlerWithTheCallersFlags) {
  Regs r = call(GetParam());
  ASSERT_EQ(previous.calls, 1);
  // The previous handler got every register unchanged ...
  Regs sent = base_regs;
  sent.set_ax(GetParam());
  sent.ebx = 0x12345678;
  EXPECT_EQ(previous.seen.eax, sent.eax);
  EXPECT_EQ(previous.seen.ebx, sent.ebx);
  EXPECT_EQ(previous.seen.ds, sent.ds);
  EXPECT_EQ(previous.seen.es, sent.es);
  // ... and the caller gets its registers back, but its own flags.
  EXPECT_EQ(r.ebx, 0xB0B0B0B0u);
  EXPECT_EQ(r.flags, base_regs.flags);
  EXPECT_EQ(player.master_volume, 64);
}

INSTANTIATE_TEST_SUITE_P(Codes, ServiceHandOn,
                         ::testing::Values(0x6666, 0x6660, 0x6561, 0x0061, 0xE661, 0x0000, 0xFFFF),
                         ([](const ::testing::TestParamInfo<uint16_t>& c) {
                           return "ax_" + ::zembrot::test_support::hex_name(c.param);
                         }));

TEST(Marker, SetSavesTheSlotAndRestorePutsItBack) {
  HostedMachine h = boot_hosted(Profile{}, 0x06DF);
  Machine& m = *h.machine;
  m.write32(kMarkerAddress, 0xDEADBEEF);
  ResidencyMarker marker;
  set_residency_marker(m, marker);
  EXPECT_EQ(marker.saved_marker_slot, 0xDEADBEEFu);
  EXPECT_EQ(m.read16(kMarkerAddress), kResidencyMarkerLow);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.span(0, kMarkerAddress, 4)), 4), "ZEMB");
  restore_residency_marker(m, marker);
  EXPECT_EQ(m.read32(kMarkerAddress), 0xDEADBEEFu);
  // Vector 0xFF next to it is not touched by either.
  EXPECT_EQ(m.vector(kPlayerServiceVector), Machine::rom_vector(kPlayerServiceVector));
}

}  // namespace
}  // namespace zembrot::launcher
