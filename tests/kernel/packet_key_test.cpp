// Packet keys of the tunnel's data half: one per epoch of 62500 counter
// units, derived from the base key under the direction's data key, the same
// on the gateway's side.
#include <cstring>

#include "cli_client.h"
#include "cli_guard.h"
#include "gateway_sim.h"
#include "kernel_test.h"

namespace ktest {
namespace {

struct EpochCase {
    uint32_t counter;
    uint32_t epoch;
};

class PacketKeyTest : public KernelTest, public ::testing::WithParamInterface<EpochCase> {};

TEST_P(PacketKeyTest, TheEpochsKeyIsTheGatewaysToo) {
    const EpochCase& c = GetParam();
    ClientRecord* r = new ClientRecord{};
    for (int i = 0; i < 32; ++i) {
        r->base_key[i] = static_cast<uint8_t>(0xB0 + i);
        r->send_data_key[i] = static_cast<uint8_t>(0x5D ^ (7 * i));
    }
    r->send_counter = c.counter;
    r->send_key_epoch = 0;
    UpdatePacketKey(r);
    EXPECT_EQ(r->send_key_epoch, c.epoch);
    EXPECT_EQ(GuardKeyEpoch(c.counter), c.epoch);
    EXPECT_EQ(gwsim::KeyEpoch(c.counter), c.epoch);
    const Bytes base(r->base_key, r->base_key + 32), data(r->send_data_key, r->send_data_key + 32);
    EXPECT_EQ(Bytes(r->send_packet_key, r->send_packet_key + 32), gwsim::PacketKey(base, data, c.epoch));
    // The same epoch again: the key is not recomputed.
    std::memset(r->send_packet_key, 0xEE, 32);
    UpdatePacketKey(r);
    EXPECT_EQ(Bytes(r->send_packet_key, r->send_packet_key + 32), Bytes(32, 0xEE));
    delete r;
}

INSTANTIATE_TEST_SUITE_P(Counters, PacketKeyTest,
                         ::testing::Values(EpochCase{0, 1}, EpochCase{62499, 1}, EpochCase{62500, 2},
                                           EpochCase{0x2000000, 537}, EpochCase{0xFFFFFFFE, 68720},
                                           EpochCase{0xFFFFFFFF, 1}),
                         [](const auto& info) { return "Counter" + std::to_string(info.param.counter); });

TEST(PacketKeyEpochs, NeighbouringEpochsGiveDifferentKeys) {
    const Bytes base(32, 0x42), data(32, 0x17);
    EXPECT_NE(gwsim::PacketKey(base, data, 1), gwsim::PacketKey(base, data, 2));
}

}  // namespace
}  // namespace ktest
