// Frame services: link adaptation of outgoing frames, their release, link
// header recognition and building, and the small services the glue uses.
#include <gtest/gtest.h>

#include <cstring>

#include "Drv_Stub.h"
#include "Queue.h"
#include "cli_client.h"
#include "cli_fram.h"
#include "cli_mask.h"
#include "cli_vmem.h"
#include "kernel_test.h"

namespace ktest {
namespace {

// Sends hand-built frames through the frame path and compares what the simulated glue captured,
// byte for byte, with what the adapter type calls for. Frames come from the module's memory pool,
// so a full pool at the end of a test shows that a frame was released, and a shortfall shows that
// it was left alone. The header helpers need no module and are tested on plain buffers. The last
// group calls the small services the glue uses and pins down their return codes, which differ by
// cause.
const Bytes kDst = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kSrc = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
// 20 bytes of IPv4 header, 8 of UDP and 37 of data make 65 bytes, or 79 with an Ethernet header in
// front.
const Bytes kPacket = Ipv4Udp(0xC0A80001, 0xC0A80002, 1111, 2222, Bytes(37, 0x42));

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out(a);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// ------------------------------------------------------ link adaptation

struct AdaptCase {
    const char* name;
    uint8_t type;
    uint16_t ethertype;
    // When false, the frame must be dropped and expected stays empty and unused.
    bool sent;
    Bytes expected;  // what reaches the glue
};

class LinkAdaptationTest : public KernelTest, public ::testing::WithParamInterface<AdaptCase> {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        StartFramePath();
    }
};

// The frame goes in with Ethernet framing whatever the adapter type, and adapting the header is
// left to the send path. The 79 bytes leave as 79 on an Ethernet adapter, as 67 behind a two-byte
// type and as 65 on a raw IP adapter.
TEST_P(LinkAdaptationTest, FrameLeavesInItsAdaptersFramingOrIsReleased) {
    const AdaptCase& c = GetParam();
    AdapterListEntry* entry = AddAdapter("if0", c.type);
    Produce(entry, PORT_SIDE_NETWORK, EthernetFrame(kDst, kSrc, c.ethertype, kPacket));
    Zorv_net_inputoutput_CheckQueue();
    const auto captured = kglue::Captured();
    if (c.sent) {
        ASSERT_EQ(captured.size(), 1u);
        EXPECT_EQ(captured[0].bytes, c.expected);
    } else {
        EXPECT_TRUE(captured.empty());
    }
    // Holds for both outcomes: a sent frame is given back once the glue is done with it, a dropped
    // one at once.
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

// Ethernet adapters pass ARP on unchanged, while the shorter framings are tried with IPv4 and one
// other protocol, which must be dropped. The PPP prefix 00 21 is the PPP protocol number of IPv4.
// Type 7 stands for a type the module doesn't know.
INSTANTIATE_TEST_SUITE_P(
    Types, LinkAdaptationTest,
    ::testing::Values(AdaptCase{"Ethernet", AD_TYPE_ETHERNET, 0x0800, true,
                                EthernetFrame(kDst, kSrc, 0x0800, kPacket)},
                      AdaptCase{"EthernetArp", AD_TYPE_ETHERNET, 0x0806, true,
                                EthernetFrame(kDst, kSrc, 0x0806, kPacket)},
                      AdaptCase{"EtherTypeOnly", AD_TYPE_ETHERTYPE, 0x0800, true,
                                Concat({0x08, 0x00}, kPacket)},
                      AdaptCase{"EtherTypeOnlyArp", AD_TYPE_ETHERTYPE, 0x0806, false, {}},
                      AdaptCase{"RawIp", AD_TYPE_RAWIP, 0x0800, true, kPacket},
                      AdaptCase{"RawIpArp", AD_TYPE_RAWIP, 0x0806, false, {}},
                      AdaptCase{"Ppp", AD_TYPE_PPP, 0x0800, true, Concat({0x00, 0x21}, kPacket)},
                      AdaptCase{"PppIpv6", AD_TYPE_PPP, 0x86DD, false, {}},
                      AdaptCase{"UnknownType", 7, 0x0800, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class ReleaseTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        StartFramePath();
        entry_ = AddAdapter("eth0");
    }
    // Follows the order the send path needs: the frame is handed over under the packet lock, and
    // the queue is run after the lock is released. The frame may be gone when this returns, so a
    // caller may look at it afterwards only as pool memory.
    void SendChecked(FrameBuffer* f) {
        DrvFilterLock(FILTER_LOCK_PACKET);
        DrvSetFrameToSend_checkadapter(f);
        DrvFilterUnLock(FILTER_LOCK_PACKET);
        Zorv_net_inputoutput_CheckQueue();
    }
    static bool Scrubbed(FrameBuffer* f, uint16_t len) {
        for (uint16_t i = 0; i < len; ++i) {
            // The pattern starts at the first byte of the frame and repeats every CLI_MASK_BLOCK
            // bytes. A scrubbed frame holds the pattern itself, not its old data combined with it.
            if (FrameBytes(f)[i] != CLI_MASK_OPEN_DATA_rnd[i % CLI_MASK_BLOCK]) {
                return false;
            }
        }
        return true;
    }
    AdapterListEntry* entry_ = nullptr;
};

// Three frames, each wrong in one way: the adapter isn't ready, the header length is 22 where 14
// is in the data, or the frame is cut below its header. They must be released, because a frame
// that was merely skipped would stay missing from the pool.
TEST_F(ReleaseTest, FramesThatDoNotFitTheAdapterAreReleasedNotSent) {
    const Bytes frame = EthernetFrame(kDst, kSrc, 0x0800, kPacket);
    FrameBuffer* not_ready = NewFrame(entry_, PORT_SIDE_NETWORK, frame);
    // Changed after the frame was made, so the state is what the send check trips over. It is set
    // back before the next frame, which would otherwise be refused for the same reason and prove
    // nothing about its header.
    entry_->filter.ad_filterstate = AD_STATE_CREATED;
    SendChecked(not_ready);
    entry_->filter.ad_filterstate = AD_STATE_READY;

    FrameBuffer* odd_header = NewFrame(entry_, PORT_SIDE_NETWORK, frame);
    odd_header->hdrlen = 22;
    SendChecked(odd_header);

    FrameBuffer* truncated = NewFrame(entry_, PORT_SIDE_NETWORK, frame);
    truncated->framelen = 13;  // shorter than its own header
    SendChecked(truncated);

    EXPECT_TRUE(kglue::Captured().empty());
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
    // Releasing frames must leave the adapter's own block as the current one.
    EXPECT_EQ(CurrentAdapterBlock(), entry_->addinfo);
}

TEST_F(ReleaseTest, NetworkSideFramesAreScrubbedOnRelease) {
    const Bytes frame = EthernetFrame(kDst, kSrc, 0x0800, kPacket);
    const auto len = static_cast<uint16_t>(frame.size());
    // With deferred completion the glue holds both frames until CompleteAll. Released earlier,
    // they could not be told apart from frames that were scrubbed before they were sent.
    kglue::SetCompletion(kglue::Completion::Deferred);
    FrameBuffer* wire = NewFrame(entry_, PORT_SIDE_NETWORK, frame);
    FrameBuffer* host = NewFrame(entry_, PORT_SIDE_HOST, frame);
    SendChecked(wire);
    SendChecked(host);
    ASSERT_EQ(kglue::Captured().size(), 2u);
    EXPECT_EQ(kglue::Captured()[0].bytes, frame);  // the glue got the frame itself
    kglue::CompleteAll();
    // The released blocks stay pool memory; their bytes can be looked at.
    EXPECT_TRUE(Scrubbed(wire, len));
    // Rules out that the pattern happens to equal the frame, in which case the check above would
    // pass without a scrub.
    EXPECT_NE(std::memcmp(FrameBytes(wire), frame.data(), len), 0);
    // The host side frame keeps its data. It is compared from byte 40 on, which leaves 39 of its
    // 79 bytes.
    EXPECT_EQ(std::memcmp(FrameBytes(host) + 40, frame.data() + 40, len - 40), 0);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

TEST_F(ReleaseTest, ReleaseRules) {
    const Bytes frame = EthernetFrame(kDst, kSrc, 0x0800, kPacket);
    // Measures what one frame takes from the pool, bookkeeping included, by making one and
    // releasing it. The checks below count in this unit, so they don't depend on how the pool
    // rounds sizes.
    const uint64_t one_frame = [&] {
        FrameBuffer* f = NewFrame(entry_, PORT_SIDE_HOST, frame);
        const uint64_t used = VMEM_POOL_BYTES - PoolFree();
        FilterSendComplete(f);
        return used;
    }();
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
    EXPECT_EQ(CurrentAdapterBlock(), entry_->addinfo);

    // A side above 1, or an adapter without a port of that side: left alone.
    FrameBuffer* side2 = NewFrame(entry_, 2, frame);
    FilterSendComplete(side2);
    // Exactly one frame is still taken: the release returned without freeing side2.
    EXPECT_EQ(VMEM_POOL_BYTES - PoolFree(), one_frame);
    EXPECT_EQ(CurrentAdapterBlock(), entry_->addinfo);
    FilterPort* port1 = entry_->filter.ports[1];
    // The port is taken away for the length of one release and put back, since the release of the
    // same frame further down has to succeed.
    entry_->filter.ports[1] = nullptr;
    FrameBuffer* portless = NewFrame(entry_, PORT_SIDE_NETWORK, frame);
    FilterSendComplete(portless);
    EXPECT_EQ(VMEM_POOL_BYTES - PoolFree(), 2 * one_frame);
    entry_->filter.ports[1] = port1;

    // Nothing happens while the filter core is stopped.
    CLI_FilterStarted = 0;
    FilterSendComplete(portless);
    EXPECT_EQ(VMEM_POOL_BYTES - PoolFree(), 2 * one_frame);
    CLI_FilterStarted = 1;
    // The same frame that was left alone twice is now freed, so what kept it was the missing port
    // and the stopped core. Only side2 is still out, and orphan below makes it two again.
    FilterSendComplete(portless);
    FilterSendComplete(nullptr);

    // A frame without an adapter is neither sent nor freed.
    FrameBuffer* orphan = NewFrame(nullptr, PORT_SIDE_NETWORK, frame);
    SendChecked(orphan);
    EXPECT_TRUE(kglue::Captured().empty());
    EXPECT_EQ(VMEM_POOL_BYTES - PoolFree(), 2 * one_frame);

    // The release rules don't cover these two frames, so the test frees them directly, under the
    // lock that guards the pool.
    DrvFilterLock(FILTER_LOCK_PACKET);
    MVFree(side2);
    MVFree(orphan);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

// Frames that don't come from the pool must not be handed to it. For the two static buffers a
// release clears the flag that marks them used, one flag per buffer, so releasing one leaves the
// other taken.
TEST_F(ReleaseTest, StaticBuffersAndTheWorkBlockAreNeverFreed) {
    updsendbufused = 1;
    auxsendbufused = 1;
    FilterSendComplete(&updsendbuf.frame);
    EXPECT_EQ(updsendbufused, 0);
    EXPECT_EQ(auxsendbufused, 1);
    auxsendbuf.frame.adapter = nullptr;
    // Differs from the orphan in ReleaseRules: a pool frame without an adapter is left alone, but
    // this static buffer is given back.
    SendChecked(&auxsendbuf.frame);  // no adapter: released at once
    EXPECT_EQ(auxsendbufused, 0);

    // A frame built in the work block is sent like any other and stays.
    auto* f = reinterpret_cast<FrameBuffer*>(client.frame_block);
    const Bytes frame = EthernetFrame(kDst, kSrc, 0x0800, Bytes(20, 0x45));
    f->next = nullptr;
    f->adapter = &entry_->filter;
    f->side = PORT_SIDE_HOST;
    f->hdrlen = ETH_HEADER_LEN;
    f->framelen = static_cast<uint16_t>(frame.size());
    std::memcpy(FrameBytes(f), frame.data(), frame.size());
    const size_t blocks = kglue::Memory().live_blocks;
    SendChecked(f);
    ASSERT_EQ(kglue::Captured().size(), 1u);
    EXPECT_EQ(kglue::Captured()[0].bytes, frame);
    // An unchanged number of live blocks, together with the full pool, shows that the work block
    // was neither freed nor returned to the pool.
    EXPECT_EQ(kglue::Memory().live_blocks, blocks);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

// ---------------------------------------------------- link header helpers

struct DetectCase {
    const char* name;
    Bytes frame;
    int32_t header;  // -1: not recognised
    int32_t kind;
    uint16_t protocol;
};

// Puts the 802.3 length where Ethernet II has its EtherType, then pads with zeros or cuts to the
// total size. The length field itself is not made to agree with that size.
Bytes Frame802(uint16_t length_field, const Bytes& llc, size_t total) {
    Bytes f = EthernetFrame(kDst, kSrc, length_field, llc);
    f.resize(total, 0);
    return f;
}

class DetectFrameTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectFrameTest, RecognisesLinkFraming) {
    const DetectCase& c = GetParam();
    // Start values that no case expects, so an output that was not written fails the comparison.
    // They are not looked at when the frame isn't recognised.
    int32_t kind = -7;
    uint16_t protocol = 0xDEAD;
    EXPECT_EQ(
        DetectFrameAndPid(c.frame.data(), static_cast<uint32_t>(c.frame.size()), &kind, &protocol),
        c.header);
    if (c.header >= 0) {
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(protocol, c.protocol);
    }
}

// The cases sit on the borders. From 1536 the field is an EtherType and 15 bytes are enough; below
// it is a length and an LLC header must follow. FF FF means raw 802.3 with 14 bytes of header. AA
// AA 03 is SNAP: 14 + 3 + 5 = 22 bytes, with the protocol in the last two. Otherwise the control
// byte decides: 03 is one byte long and gives 17, while 00 and 01 start a two-byte control and
// give 18. So AA AA 01 is plain LLC, not SNAP.
INSTANTIATE_TEST_SUITE_P(
    Frames, DetectFrameTest,
    ::testing::Values(
        DetectCase{"TooShort", Bytes(14, 0x08), -1, 0, 0},
        DetectCase{"EthernetIpv4", EthernetFrame(kDst, kSrc, 0x0800, Bytes(46)), 14, 2, 0x0800},
        DetectCase{"SmallestEtherType", EthernetFrame(kDst, kSrc, 1536, {0}), 14, 2, 1536},
        DetectCase{"LengthFieldTooShort", Frame802(1535, {0xE0, 0xE0}, 16), -1, 0, 0},
        DetectCase{"Raw8023", Frame802(40, {0xFF, 0xFF, 0x00}, 17), 14, 5, 0x8137},
        DetectCase{"SnapTooShort", Frame802(40, {0xAA, 0xAA, 0x03, 0, 0, 0, 0x08}, 21), -1, 0, 0},
        DetectCase{"Snap", Frame802(40, {0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x06}, 22), 22, 10,
                   0x0806},
        DetectCase{"LlcIpx", Frame802(40, {0xE0, 0xE0, 0x03}, 17), 17, 3, 0x8137},
        DetectCase{"LlcNetbios", Frame802(40, {0xF0, 0xF0, 0x03}, 17), 17, 3, 240},
        DetectCase{"LlcOther", Frame802(40, {0x42, 0x42, 0x03}, 30), 17, 3, 0},
        DetectCase{"LlcTwoByteControlTooShort", Frame802(40, {0xE0, 0xE0, 0x00}, 17), -1, 0, 0},
        DetectCase{"LlcTwoByteControl", Frame802(40, {0xE0, 0xE0, 0x00}, 18), 18, 3, 0x8137},
        DetectCase{"LlcTwoByteControlOther", Frame802(40, {0xAA, 0xAA, 0x01}, 30), 18, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameHeaderTest, NullArgumentsAreRefused) {
    uint8_t f[20] = {};
    int32_t kind = 0;
    uint16_t protocol = 0;
    EXPECT_EQ(DetectFrameAndPid(nullptr, 20, &kind, &protocol), -1);
    EXPECT_EQ(DetectFrameAndPid(f, 20, nullptr, &protocol), -1);
    EXPECT_EQ(DetectFrameAndPid(f, 20, &kind, nullptr), -1);
    EXPECT_EQ(FrameMakeHeader(nullptr, f, f), -1);
}

TEST(FrameHeaderTest, MakeAndAnswerHeaders) {
    uint8_t header[14];
    // The result is 8, not the 14 bytes written. The type is set to 0x0800 by the call itself.
    EXPECT_EQ(FrameMakeHeader(header, kDst.data(), kSrc.data()), 8);
    EXPECT_EQ(Bytes(header, header + 14), EthernetFrame(kDst, kSrc, 0x0800, {}));

    const Bytes arp = EthernetFrame(kDst, kSrc, 0x0806, {});
    uint8_t answer[14];
    // The answer goes back to the sender, so the two addresses change places, while the type is
    // copied from the request and stays 0x0806.
    FrameReMakeHeader(answer, arp.data());
    EXPECT_EQ(Bytes(answer, answer + 14), EthernetFrame(kSrc, kDst, 0x0806, {}));
    // In place.
    Bytes in_place = arp;
    // Input and output overlap here. A version that copied one address straight over the other
    // would lose it and write the same address twice.
    FrameReMakeHeader(in_place.data(), in_place.data());
    EXPECT_EQ(in_place, EthernetFrame(kSrc, kDst, 0x0806, {}));
}

// ------------------------------------------------------ services for the glue

class GlueServicesTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        StartFramePath();
        entry_ = AddAdapter("eth0");
    }
    AdapterListEntry* entry_ = nullptr;
};

// Return 1 stands for a missing argument or a zero length, and 2 for a packet that can't deliver:
// its length differs from the one asked for, or its data can't be read. The packet buffer stays
// the caller's in each case and is freed once at the end.
TEST_F(GlueServicesTest, CopyFrame) {
    const Bytes frame = EthernetFrame(kDst, kSrc, 0x0800, kPacket);
    KernNetBuf* nb = kglue::MakeNetBuf(entry_->netdev, frame);
    Bytes dst(frame.size());
    const auto len = static_cast<uint32_t>(frame.size());
    EXPECT_EQ(DrvCopyFrame(&entry_->filter, nb, nullptr, len), 1);
    EXPECT_EQ(DrvCopyFrame(&entry_->filter, nb, dst.data(), 0), 1);
    EXPECT_EQ(DrvCopyFrame(&entry_->filter, nullptr, dst.data(), len), 1);
    EXPECT_EQ(DrvCopyFrame(&entry_->filter, nb, dst.data(), len - 1), 2);
    // Makes the glue's data call fail, and is switched off again because it would also hit the
    // copy that must succeed.
    kglue::FailNetBufGetData(true);
    EXPECT_EQ(DrvCopyFrame(&entry_->filter, nb, dst.data(), len), 2);
    kglue::FailNetBufGetData(false);
    EXPECT_EQ(DrvCopyFrame(&entry_->filter, nb, dst.data(), len), 0);
    EXPECT_EQ(dst, frame);
    KERN_netbuf_free(nb);
}

TEST_F(GlueServicesTest, ReadinessAndPacketBuffers) {
    EXPECT_EQ(DRVF_IsFilterReady(entry_), 1);
    EXPECT_EQ(DRVF_IsFilterReady(nullptr), 0);
    const Bytes bytes = {1, 2, 3, 4};
    KernNetBuf* nb = DRVF_BufferToNetPacket(entry_, bytes.data(), 4, 1);
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(kglue::NetBufBytes(nb), bytes);
    KERN_netbuf_free(nb);
    // The accepted flag alone decides here: without it the adapter counts as not ready, and no
    // packet buffer is made from the same bytes that worked before.
    entry_->accepted = 0;
    EXPECT_EQ(DRVF_IsFilterReady(entry_), 0);
    EXPECT_EQ(DRVF_BufferToNetPacket(entry_, bytes.data(), 4, 1), nullptr);
    entry_->accepted = 1;
    EXPECT_EQ(DRVF_AddCaptiveBrowserTupple(), -1);
}

// Builds the tunnel adapter up step by step, so that one more check passes each time. A missing
// output pointer gives -1 and a missing tunnel adapter -2. An adapter without a list entry gives
// -3 from FilterGetCurrentPMSFilter, but -2 from DRVF_GetVpnNetDevice, whose own -3 means an entry
// without a device.
TEST_F(GlueServicesTest, TunnelAdapterDevice) {
    KernNetDev* dev = nullptr;
    AdapterListEntry* found = nullptr;
    EXPECT_EQ(DRVF_GetVpnNetDevice(nullptr), -1);
    EXPECT_EQ(FilterGetCurrentPMSFilter(nullptr), -1);
    EXPECT_EQ(DRVF_GetVpnNetDevice(&dev), -2);  // no tunnel adapter
    EXPECT_EQ(FilterGetCurrentPMSFilter(&found), -2);

    client.cur_adapter = &entry_->filter;
    entry_->filter.entry = nullptr;
    EXPECT_EQ(FilterGetCurrentPMSFilter(&found), -3);
    EXPECT_EQ(DRVF_GetVpnNetDevice(&dev), -2);
    entry_->filter.entry = entry_;

    KernNetDev* real = entry_->netdev;
    // An entry that holds its own address as device is bound but has none. The pointer must not be
    // used as a device, so the real one is put back right after the check.
    entry_->netdev = reinterpret_cast<KernNetDev*>(entry_);  // bound without a device
    EXPECT_EQ(DRVF_GetVpnNetDevice(&dev), -3);
    entry_->netdev = real;

    EXPECT_EQ(FilterGetCurrentPMSFilter(&found), 0);
    EXPECT_EQ(found, entry_);
    EXPECT_EQ(DRVF_GetVpnNetDevice(&dev), 0);
    EXPECT_EQ(dev, real);
    // Cleared so that the fixture isn't torn down with this adapter still set as the tunnel's.
    client.cur_adapter = nullptr;
}

TEST_F(GlueServicesTest, AdapterListLookups) {
    AdapterListEntry* wlan = AddAdapter("wlan0");
    EXPECT_EQ(FindAdapterListEntryBynet_netdevice(entry_->netdev), entry_);
    EXPECT_EQ(FindAdapterListEntryBynet_netdevice(wlan->netdev), wlan);
    EXPECT_EQ(FindAdapterListEntryBynet_netdevice(nullptr), nullptr);
    // A real device that no adapter was added for is not found, just like a null one.
    EXPECT_EQ(FindAdapterListEntryBynet_netdevice(kglue::MakeDevice("x")), nullptr);
    EXPECT_EQ(FindAdapterListEntryBydev_name("wlan0"), wlan);
    EXPECT_EQ(FindAdapterListEntryBydev_name("eth0"), entry_);
    // Names are compared whole, so the beginning of eth0 is no match.
    EXPECT_EQ(FindAdapterListEntryBydev_name("eth"), nullptr);
    EXPECT_EQ(FindAdapterListEntryBydev_name(nullptr), nullptr);
}

}  // namespace
}  // namespace ktest
