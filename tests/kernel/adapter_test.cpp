// Adapters: binding and the interface events, the filter core's adapter
// states, the tunnel adapter, and the service's frame requests about them.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Device.h"
#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "control_request.h"
#include "kernel_test.h"

namespace ktest {
namespace {

const Bytes kMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

class AdapterTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        LoadModule();
    }
    AdapterListEntry* Bind(const std::string& name, int32_t type = AD_TYPE_ETHERNET,
                           const Bytes& hw = kMac, int32_t mtu = 1500) {
        return Zorv_DEVN_BindAdapter(kglue::MakeDevice(name), name.c_str(), type,
                                     static_cast<uint32_t>(hw.size()), hw.data(), mtu);
    }
    // Every event queued so far, oldest first.
    std::vector<int32_t> Events() {
        std::vector<int32_t> out;
        while (int32_t code = DrvPopEvent()) {
            out.push_back(code);
        }
        return out;
    }
    void Connect(AdapterListEntry* entry) {
        client.state = CLIENT_STATE_CONNECTED;
        // No gateway answers here: keep the tunnel's keep-alive out of the way.
        client.keepalive_due = 0x7FFFFFFF;
        FilterAdapter* out = nullptr;
        ASSERT_EQ(FilterSetVpnAdapter(&entry->filter, &out), 0);
        ASSERT_EQ(out, &entry->filter);
    }
};

// ---- bind

struct BindCase {
    const char* name;
    int32_t type;
    Bytes hwaddr;
    int32_t mtu;
    Bytes stored;  // ad_hardaddr as kept
    int32_t framelen;
};

class BindTest : public AdapterTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(BindTest, KeepsTypeAddressAndFrameLength) {
    const BindCase& c = GetParam();
    AdapterListEntry* e = Bind("if0", c.type, c.hwaddr, c.mtu);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->accepted, 1);
    EXPECT_EQ(e->filter.ad_type, static_cast<uint8_t>(c.type));
    EXPECT_EQ(e->filter.ad_filterstate, AD_STATE_READY);
    EXPECT_EQ(e->filter.ad_hardaddrlen, c.stored.size());
    EXPECT_EQ(Bytes(e->filter.ad_hardaddr, e->filter.ad_hardaddr + c.stored.size()), c.stored);
    EXPECT_EQ(e->filter.ad_maxframelen, c.framelen);
    EXPECT_EQ(e->MTU, c.framelen);
    EXPECT_EQ(e->filter.mtu, 0);
    EXPECT_EQ(e->filter.entry, e);
    EXPECT_EQ(Zorv_NETDEV_getaddinfo(e->netdev), e->addinfo);
    EXPECT_EQ(numadapters, 1);
    EXPECT_EQ(firstadapter, &e->filter);
    Zorv_DEVN_UnBindAdapter(e->netdev, nullptr);
    EXPECT_EQ(numadapters, 0);
    EXPECT_EQ(firstadapter, nullptr);
}

Bytes Seq(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BindTest,
    ::testing::Values(
        BindCase{"Ethernet", AD_TYPE_ETHERNET, kMac, 1500, kMac, 1500},
        BindCase{"EtherTypeOnly", AD_TYPE_ETHERTYPE, kMac, 1500,
                 Bytes{'N', 'O', 'M', 'A', 'C', 'S'}, 1500},
        BindCase{"RawIp", AD_TYPE_RAWIP, {}, 1400, Bytes{'E', 'I', 'P', 'M', 'A', 'C'}, 1400},
        BindCase{"PointToPoint", AD_TYPE_PPP, {}, 1492, Bytes{'P', 'P', 'P', 'M', 'A', 'C'},
                 1492},
        BindCase{"OtherTypeKeepsItsAddress", 7, Seq(4), 9000, Seq(4), 9000},
        BindCase{"MtuZero", AD_TYPE_ETHERNET, kMac, 0, kMac, 1514},
        BindCase{"Mtu14", AD_TYPE_ETHERNET, kMac, 14, kMac, 1514},
        BindCase{"Mtu15", AD_TYPE_ETHERNET, kMac, 15, kMac, 15},
        BindCase{"TwentyByteAddressIsClamped", AD_TYPE_ETHERNET, Seq(20), 1500, Seq(16), 1500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdapterTest, SecondBindOfAHandleOrNameIsRefused) {
    KernNetDev* dev = kglue::MakeDevice("eth0");
    AdapterListEntry* first =
        Zorv_DEVN_BindAdapter(dev, "eth0", AD_TYPE_ETHERNET, 6, kMac.data(), 1500);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Zorv_DEVN_BindAdapter(dev, "other", AD_TYPE_RAWIP, 0, nullptr, 576), nullptr);
    EXPECT_STREQ(first->filter.ad_name, "eth0");
    EXPECT_EQ(first->MTU, 1500);

    // Without a handle the entry is its own handle and the name is the key.
    AdapterListEntry* byname = Zorv_DEVN_BindAdapter(nullptr, "vpn9", AD_TYPE_RAWIP, 0, nullptr, 0);
    ASSERT_NE(byname, nullptr);
    EXPECT_EQ(byname->netdev, reinterpret_cast<KernNetDev*>(byname));
    EXPECT_EQ(Zorv_DEVN_BindAdapter(nullptr, "vpn9", AD_TYPE_RAWIP, 0, nullptr, 0), nullptr);
    EXPECT_EQ(numadapters, 2);
    Zorv_DEVN_UnBindAdapter(nullptr, "vpn9");
    Zorv_DEVN_UnBindAdapter(dev, nullptr);
    EXPECT_EQ(numadapters, 0);
}

TEST_F(AdapterTest, BindWithoutMemoryChangesNothing) {
    kglue::FailNextAllocations(1);
    EXPECT_EQ(Bind("eth0"), nullptr);
    EXPECT_EQ(AdapterListFirst(), nullptr);
}

TEST_F(AdapterTest, AnAdapterWithoutPortsStaysBoundButNotAccepted) {
    // The entry is allocated first, the port block second.
    kglue::FailAllocations([](size_t size, uint64_t) { return size == 2 * sizeof(FilterPort); });
    AdapterListEntry* e = Bind("eth0");
    kglue::FailAllocations(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->accepted, 0);
    EXPECT_EQ(numadapters, 0);
    EXPECT_EQ(kglue::Inject(e->netdev, 0, EthernetFrame(kMac, kMac, 0x0800, Bytes(40, 0))),
              RECV_NOT_HANDLED);
    // It has no ports: coming up does not make it ready.
    Zorv_DEVN_ChangeDOWNAdapter(e->netdev, nullptr);
    Zorv_DEVN_ChangeUPAdapter(e->netdev, nullptr);
    EXPECT_EQ(e->filter.ad_filterstate, AD_STATE_CLOSED);
    EXPECT_EQ(kglue::Inject(e->netdev, 0, EthernetFrame(kMac, kMac, 0x0800, Bytes(40, 0))),
              RECV_NOT_HANDLED);
    Zorv_DEVN_UnBindAdapter(e->netdev, nullptr);
}

// ---- interface events

TEST_F(AdapterTest, EventsChangeTheirEntryOnly) {
    AdapterListEntry* e = Bind("eth0");
    ASSERT_NE(e, nullptr);
    KernNetDev* stranger = kglue::MakeDevice("stranger");

    const std::string long_name(200, 'n');
    Zorv_DEVN_ChangeNameAdapter(e->netdev, long_name.c_str());
    EXPECT_EQ(std::string(e->filter.ad_name), long_name.substr(0, 127));
    Zorv_DEVN_ChangeNameAdapter(e->netdev, "lan0");
    EXPECT_STREQ(e->filter.ad_name, "lan0");
    Zorv_DEVN_ChangeNameAdapter(nullptr, "other");  // only by handle
    EXPECT_STREQ(e->filter.ad_name, "lan0");

    const Bytes twenty = Seq(20);
    Zorv_DEVN_ChangeAddrAdapter(nullptr, "lan0", 20, twenty.data());
    EXPECT_EQ(e->filter.ad_hardaddrlen, 16u);
    EXPECT_EQ(Bytes(e->filter.ad_hardaddr, e->filter.ad_hardaddr + 16), Seq(16));
    Zorv_DEVN_ChangeAddrAdapter(e->netdev, nullptr, 6, nullptr);  // length only
    EXPECT_EQ(e->filter.ad_hardaddrlen, 6u);

    Zorv_DEVN_ChangeMtuAdapter(e->netdev, nullptr, 1280);
    EXPECT_EQ(e->filter.mtu, 1280);
    EXPECT_EQ(e->MTU, 1500);
    EXPECT_EQ(e->filter.ad_maxframelen, 1500);
    Zorv_DEVN_ChangeMtuAdapter(e->netdev, nullptr, -5);
    EXPECT_EQ(e->filter.mtu, 0);

    Zorv_DEVN_ChangeDOWNAdapter(e->netdev, nullptr);
    EXPECT_EQ(e->filter.ad_filterstate, AD_STATE_CREATED);
    Zorv_DEVN_ChangeUPAdapter(nullptr, "lan0");
    EXPECT_EQ(e->filter.ad_filterstate, AD_STATE_READY);

    // Unknown devices and names change nothing.
    Zorv_DEVN_ChangeNameAdapter(stranger, "x");
    Zorv_DEVN_ChangeAddrAdapter(stranger, nullptr, 6, kMac.data());
    Zorv_DEVN_ChangeMtuAdapter(nullptr, "nosuch", 1);
    Zorv_DEVN_ChangeDOWNAdapter(stranger, nullptr);
    Zorv_DEVN_UnBindAdapter(stranger, nullptr);
    EXPECT_STREQ(e->filter.ad_name, "lan0");
    EXPECT_EQ(e->filter.mtu, 0);
    EXPECT_EQ(e->filter.ad_filterstate, AD_STATE_READY);
    EXPECT_EQ(Zorv_NETDEV_getaddinfo(stranger), nullptr);
    Zorv_DEVN_UnBindAdapter(e->netdev, nullptr);
}

TEST_F(AdapterTest, FramesAreHandledOnlyWhileReady) {
    AdapterListEntry* e = Bind("eth0");
    ASSERT_NE(e, nullptr);
    const Bytes frame = EthernetFrame(kMac, kMac, 0x0800, Ipv4Udp(0x0A000001, 0x0A000002, 1, 2, {}));
    EXPECT_EQ(kglue::Inject(e->netdev, 0, frame), RECV_PASS);
    Zorv_DEVN_ChangeDOWNAdapter(e->netdev, nullptr);
    EXPECT_EQ(kglue::Inject(e->netdev, 0, frame), RECV_NOT_HANDLED);
    KernNetDev* dev = e->netdev;
    Zorv_DEVN_UnBindAdapter(dev, nullptr);
    EXPECT_EQ(kglue::Inject(dev, 0, frame), RECV_PASS) << "no entry: not ours";
}

// ---- the tunnel adapter

TEST_F(AdapterTest, ChoosingAndCheckingTheTunnelAdapter) {
    AdapterListEntry* eth0 = Bind("eth0");
    AdapterListEntry* eth1 = Bind("eth1", AD_TYPE_ETHERNET, {0x02, 9, 9, 9, 9, 9});
    ASSERT_NE(eth0, nullptr);
    ASSERT_NE(eth1, nullptr);
    FilterAdapter outside{};  // never in the chain
    FilterAdapter* out = nullptr;

    // Not connected: nothing can be chosen; checking does not look at the state.
    EXPECT_EQ(FilterSetVpnAdapter(&eth0->filter, &out), -1);
    EXPECT_EQ(FilterCheckVpnAdapter(&eth0->filter), 0);
    client.state = CLIENT_STATE_CONNECTED;

    struct Row {
        FilterAdapter* adapter;
        int32_t none_chosen;  // result while no tunnel adapter is chosen
    };
    Zorv_DEVN_ChangeDOWNAdapter(eth1->netdev, nullptr);
    for (const Row& r : {Row{nullptr, -22}, Row{&outside, -23}, Row{&eth1->filter, -3}}) {
        EXPECT_EQ(FilterSetVpnAdapter(r.adapter, &out), r.none_chosen);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(FilterCheckVpnAdapter(r.adapter), r.none_chosen);
    }
    EXPECT_EQ(client.cur_adapter, nullptr);

    EXPECT_EQ(FilterSetVpnAdapter(&eth0->filter, &out), 0);
    EXPECT_EQ(out, &eth0->filter);
    EXPECT_EQ(client.cur_adapter, &eth0->filter);
    EXPECT_EQ(Bytes(client.adapter_mac, client.adapter_mac + 6), kMac);

    // Once one is chosen every test answers 0 and the choice stays.
    Zorv_DEVN_ChangeUPAdapter(eth1->netdev, nullptr);
    EXPECT_EQ(Events(), (std::vector<int32_t>{}));  // state 7: no event
    for (FilterAdapter* a : {static_cast<FilterAdapter*>(nullptr), &outside, &eth1->filter}) {
        EXPECT_EQ(FilterSetVpnAdapter(a, &out), 0);
        EXPECT_EQ(out, &eth0->filter);
        EXPECT_EQ(FilterCheckVpnAdapter(a), 0);
    }
    EXPECT_EQ(client.cur_adapter, &eth0->filter);
    Zorv_DEVN_UnBindAdapter(eth1->netdev, nullptr);
    Zorv_DEVN_UnBindAdapter(eth0->netdev, nullptr);
}

TEST_F(AdapterTest, NotStartedAnswersMinus21) {
    UnloadModule();
    FilterAdapter a{};
    FilterAdapter* out = &a;
    EXPECT_EQ(FilterSetVpnAdapter(&a, &out), -21);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(FilterCheckVpnAdapter(&a), -21);
}

TEST_F(AdapterTest, UnbindingTheTunnelAdapterDisconnectsAndQueuesEvent4) {
    AdapterListEntry* e = Bind("eth0");
    ASSERT_NE(e, nullptr);
    Connect(e);
    Zorv_DEVN_UnBindAdapter(e->netdev, nullptr);
    EXPECT_EQ(client.cur_adapter, nullptr);
    EXPECT_EQ(client.state, CLIENT_STATE_IDLE);
    EXPECT_EQ(Events(), (std::vector<int32_t>{DRV_EVENT_ADAPTER}));
}

TEST_F(AdapterTest, TheTunnelAdapterComingUpDisconnectsAndQueuesEvent4) {
    AdapterListEntry* e = Bind("eth0");
    ASSERT_NE(e, nullptr);
    Connect(e);
    Zorv_DEVN_ChangeUPAdapter(e->netdev, nullptr);  // already ready: nothing
    EXPECT_EQ(client.state, CLIENT_STATE_CONNECTED);
    Zorv_DEVN_ChangeDOWNAdapter(e->netdev, nullptr);
    Zorv_DEVN_ChangeUPAdapter(e->netdev, nullptr);
    EXPECT_EQ(client.state, CLIENT_STATE_IDLE);
    EXPECT_EQ(client.cur_adapter, &e->filter);
    EXPECT_EQ(Events(), (std::vector<int32_t>{DRV_EVENT_ADAPTER}));
    Zorv_DEVN_UnBindAdapter(e->netdev, nullptr);
}

TEST_F(AdapterTest, ATunnelAdapterDownForTheGraceTimeEndsTheSession) {
    AdapterListEntry* e = Bind("eth0");
    ASSERT_NE(e, nullptr);
    Connect(e);
    for (int i = 0; i < 10; ++i) {
        Zorv_DEV_NetTimerCallback();
    }
    EXPECT_EQ(client.state, CLIENT_STATE_CONNECTED) << "no end tick: the session stays";
    Zorv_DEVN_ChangeDOWNAdapter(e->netdev, nullptr);
    EXPECT_EQ(client.session_end_tick, curtick + 2232);
    const int32_t end = client.session_end_tick;
    while (curtick < end) {
        Zorv_DEV_NetTimerCallback();
    }
    EXPECT_EQ(client.state, CLIENT_STATE_CONNECTED) << "not yet past the end tick";
    Zorv_DEV_NetTimerCallback();
    EXPECT_EQ(client.state, CLIENT_STATE_IDLE);
    EXPECT_EQ(Events(), (std::vector<int32_t>{DRV_EVENT_ADAPTER}));
    Zorv_DEVN_UnBindAdapter(e->netdev, nullptr);
}

// ---- frame requests 0x3A to 0x3E

Bytes NameRequest(const std::string& name, size_t room) {
    Bytes b(4 + room, 0xEE);
    std::memcpy(b.data() + 4, name.c_str(), std::min(room, name.size() + 1));
    return b;
}

std::string NameAt4(const Bytes& b) {
    return std::string(reinterpret_cast<const char*>(b.data() + 4));
}

TEST_F(AdapterTest, FrameRequest3CChoosesByNameAndAnswersTheChosenName) {
    AdapterListEntry* eth0 = Bind("eth0");
    AdapterListEntry* wlan0 = Bind("wlan0");
    ASSERT_NE(eth0, nullptr);
    ASSERT_NE(wlan0, nullptr);

    Bytes req = NameRequest("eth0", 64);
    ASSERT_EQ(FrameRequest(0x3C, req), 0);
    EXPECT_EQ(static_cast<int32_t>(Le32(req, 0)), -1) << "only while connected";

    client.state = CLIENT_STATE_CONNECTED;
    for (const char* unknown : {"nosuch", ""}) {
        req = NameRequest(unknown, 64);
        ASSERT_EQ(FrameRequest(0x3C, req), 0);
        EXPECT_EQ(static_cast<int32_t>(Le32(req, 0)), -1) << unknown;
    }
    // A name that does not end within the buffer names no adapter.
    req = Bytes{0, 0, 0, 0, 'e', 't', 'h', '0'};
    ASSERT_EQ(FrameRequest(0x3C, req), 0);
    EXPECT_EQ(static_cast<int32_t>(Le32(req, 0)), -1);
    EXPECT_EQ(Bytes(req.begin() + 4, req.end()), (Bytes{'e', 't', 'h', '0'}));

    req = NameRequest("eth0", 64);
    ASSERT_EQ(FrameRequest(0x3C, req), 0);
    EXPECT_EQ(Le32(req, 0), 0u);
    EXPECT_EQ(NameAt4(req), "eth0");
    EXPECT_EQ(client.cur_adapter, &eth0->filter);

    // While one is chosen, its name comes back whatever was asked, cut to
    // the buffer and terminated.
    req = NameRequest("wlan0", 64);
    ASSERT_EQ(FrameRequest(0x3C, req), 0);
    EXPECT_EQ(Le32(req, 0), 0u);
    EXPECT_EQ(NameAt4(req), "eth0");
    req = Bytes(4 + 3, 0xEE);
    ASSERT_EQ(FrameRequest(0x3C, req), 0);
    EXPECT_EQ(Bytes(req.begin() + 4, req.end()), (Bytes{'e', 't', 0}));
    Zorv_DEVN_UnBindAdapter(wlan0->netdev, nullptr);
    Zorv_DEVN_UnBindAdapter(eth0->netdev, nullptr);
}

TEST_F(AdapterTest, FrameRequest3EChecksByName) {
    AdapterListEntry* eth0 = Bind("eth0");
    ASSERT_NE(eth0, nullptr);
    struct Row {
        Bytes buffer;
        int32_t expected;
    };
    const std::vector<Row> rows = {
        {NameRequest("eth0", 16), 0},
        {NameRequest("nosuch", 16), -1},
        {Bytes{0, 0, 0, 0}, -1},                     // no name at all
        {Bytes{0, 0, 0, 0, 'e', 't', 'h', '0'}, -1},  // not terminated
    };
    for (Row r : rows) {
        ASSERT_EQ(FrameRequest(0x3E, r.buffer), 0);
        EXPECT_EQ(static_cast<int32_t>(Le32(r.buffer, 0)), r.expected);
    }
    Connect(eth0);
    Bytes any = NameRequest("nosuch", 16);
    ASSERT_EQ(FrameRequest(0x3E, any), 0);
    EXPECT_EQ(Le32(any, 0), 1u);
    Zorv_DEVN_UnBindAdapter(eth0->netdev, nullptr);
}

std::string AdapterText(size_t buflen) {
    Bytes b(buflen, 0xEE);
    EXPECT_EQ(FrameRequest(0x3B, b), 0);
    return std::string(reinterpret_cast<const char*>(b.data()), strnlen(reinterpret_cast<const char*>(b.data()), buflen));
}

uint32_t AdapterTextLength() {
    Bytes b(8, 0xEE);
    EXPECT_EQ(FrameRequest(0x3A, b), 0);
    EXPECT_EQ(Le32(b, 0), 0u);
    return Le32(b, 4);
}

TEST_F(AdapterTest, AdapterTextByteForByte) {
    EXPECT_EQ(AdapterText(256), "Binded adapters\n{\n}\n\n");
    EXPECT_EQ(AdapterTextLength(), 21u);

    AdapterListEntry* eth0 = Bind("eth0", AD_TYPE_ETHERNET, kMac, 1500);
    AdapterListEntry* tun0 = Bind("tun0", AD_TYPE_RAWIP, {}, 0);
    ASSERT_NE(eth0, nullptr);
    ASSERT_NE(tun0, nullptr);
    Zorv_DEVN_ChangeDOWNAdapter(eth0->netdev, nullptr);
    const std::string expected =
        "Binded adapters\n{"
        "\n Adapter\n {\n  ad_name: tun0\n  ad_descr: \n  ad_type: 2\n  ad_filterstate: 2"
        "\n  ad_maxframelen: 1514\n  ad_hardaddrlen: 6\n  ad_hardaddr: 45 49 50 4D 41 43 "
        "\n  MTU: 1514\n  Accepted: 1\n }"
        "\n Adapter\n {\n  ad_name: eth0\n  ad_descr: \n  ad_type: 0\n  ad_filterstate: 1"
        "\n  ad_maxframelen: 1500\n  ad_hardaddrlen: 6\n  ad_hardaddr: 02 11 22 33 44 55 "
        "\n  MTU: 1500\n  Accepted: 1\n }"
        "\n}\n\n";
    EXPECT_EQ(AdapterText(4096), expected);
    EXPECT_EQ(AdapterTextLength(), expected.size());

    // Cut to the buffer, terminated within it.
    for (size_t buflen : {size_t{4}, size_t{10}, expected.size(), expected.size() + 1}) {
        EXPECT_EQ(AdapterText(buflen), expected.substr(0, buflen - 1)) << buflen;
    }
    // Buffers too short for word0 (or, for the length, word1) stay untouched.
    Bytes tiny(3, 0xEE);
    EXPECT_EQ(FrameRequest(0x3B, tiny), 1);
    EXPECT_EQ(tiny, Bytes(3, 0xEE));
    Bytes seven(7, 0xEE);
    EXPECT_EQ(FrameRequest(0x3A, seven), 1);
    EXPECT_EQ(seven, Bytes(7, 0xEE));
    Zorv_DEVN_UnBindAdapter(tun0->netdev, nullptr);
    Zorv_DEVN_UnBindAdapter(eth0->netdev, nullptr);
}

// ---- unbind while frames arrive

TEST_F(AdapterTest, UnbindWaitsForHooksAndSendPassesStillUsingTheEntry) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    const Bytes frame = EthernetFrame(kMac, kMac, 0x0800, Ipv4Udp(0x0A000001, 0x0A000002, 1, 2, {}));
    std::vector<KernNetDev*> devs;
    for (int round = 0; round < kRounds; ++round) {
        devs.push_back(kglue::MakeDevice("eth" + std::to_string(round)));
    }
    std::atomic<int> round_seen{-1};
    std::atomic<bool> done{false};
    std::vector<std::thread> injectors;
    for (int t = 0; t < kThreads; ++t) {
        injectors.emplace_back([&, t] {
            while (!done.load()) {
                const int r = round_seen.load();
                if (r < 0) {
                    continue;
                }
                kglue::Inject(devs[r], t % 2, frame);
                Zorv_net_inputoutput_CheckQueue();
            }
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        AdapterListEntry* e = Zorv_DEVN_BindAdapter(devs[round], "eth", AD_TYPE_ETHERNET, 6,
                                                     kMac.data(), 1500);
        ASSERT_NE(e, nullptr);
        round_seen.store(round);
        // Frames for the entry are queued while the injectors run.
        for (int i = 0; i < 20; ++i) {
            Produce(e, PORT_SIDE_NETWORK, frame);
        }
        std::this_thread::yield();
        Zorv_DEVN_UnBindAdapter(devs[round], nullptr);
        Zorv_DEV_NetTimerCallback();
    }
    done.store(true);
    for (auto& t : injectors) {
        t.join();
    }
    EXPECT_EQ(numadapters, 0);
    EXPECT_EQ(AdapterListFirst(), nullptr);
}

}  // namespace
}  // namespace ktest
