// Fixture of the IP path's tests: the module loaded, one Ethernet adapter
// whose frames go through the filter core's receive handler, and the tunnel
// entered in the state a test asks for.
#ifndef ZORV_TESTS_KERNEL_IP_PATH_TEST_H
#define ZORV_TESTS_KERNEL_IP_PATH_TEST_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli_client.h"
#include "cli_ip.h"
#include "gateway_sim.h"
#include "kernel_test.h"

namespace ktest {

constexpr uint32_t kGateway = 0xC0A80001, kAdapterIp = 0xC0A8010A, kAdmitted = 0xAC100001,
                   kOther = 0x08080808;
constexpr uint16_t kLocalPort = 40000;
inline const Bytes kHostMac = {0x02, 0, 0, 0, 0, 0x0A};
inline const Bytes kGwMac = {0x02, 0, 0, 0, 0, 0x01};

class IpPathTest : public KernelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The tunnel in `state`: the gateway (kind 2) and kAdmitted (kind 4) in
    // the address table; in state 7 with data keys (MGM), the adapter and
    // both MACs learned.
    void Enter(uint8_t state);
    // A packet through the receive handler from the network / the host; the
    // verdict.
    int32_t FromNetwork(const Bytes& ip);
    int32_t FromHost(const Bytes& ip);
    // Frames the core handed over since the last ClearCaptured.
    static std::vector<Bytes> Sent(kglue::Path path);
    // Error counts of the tunnel's totals entry; refusals of entry 0.
    static uint64_t Errors();
    static uint64_t Prohibited();
    // Ethernet frames into a pcap file of the test's folder: its path.
    static std::string Pcap(const std::string& name, const std::vector<Bytes>& frames);
    // The data message of a tunnel datagram (an Ethernet frame), opened.
    gwsim::DataMessage Open(const Bytes& frame);
    // The gateway's tunnel datagram (an IPv4 packet to the client's port)
    // carrying an inner packet of the protected network, sealed at
    // *counter, which moves on past it.
    Bytes GatewayDatagram(const Bytes& inner, uint32_t* counter) const;

    int32_t mtu_ = 1514;
    AdapterListEntry* entry_ = nullptr;
    gwsim::DataKeys keys_;
};

// Output of ip_frames.py with these arguments, parsed.
nlohmann::json PythonJson(const std::string& args);
Bytes FromHex(const std::string& hex);
Bytes Be32Bytes(uint32_t v);

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_IP_PATH_TEST_H
