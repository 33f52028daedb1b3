// Internet checksums of UDP and TCP segments and of plain buffers.
#include "cli_udp.h"
#include "control_request.h"
#include "ip_path_test.h"
#include "kernel_test.h"

namespace ktest {
namespace {

// Checks the checksum routines against a worked example, against packets from the tests' own
// builder and against sums computed in Python. A segment is summed, its field is overwritten with
// junk, and the routine must restore the same value; the validator must then return 0 for it and
// nonzero once a bit is flipped. UDP and TCP part ways where a sum comes out as zero and where the
// allocation for the copy fails.
constexpr uint32_t kSrc = 0xC0A8010A, kDst = 0xC0A80001;

class ChecksumTest : public KernelTest {};

TEST_F(ChecksumTest, TheWorkedExampleOfRfc1071) {
    // Bytes 00 01 f2 03 f4 f5 f6 f7 sum to ddf2; the checksum is its complement.
    const Bytes b = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    EXPECT_EQ(CalcChecksum(b.data(), 8), 0x220Du);
    EXPECT_EQ(calculate_checksum(b.data(), 8), 0x220Du);
    // An odd last byte is the high byte of a last word; nothing sums to FFFF.
    EXPECT_EQ(CalcChecksum(b.data(), 7), static_cast<uint32_t>(~(0xddf2 - 0xf7) & 0xFFFF));
    // With no bytes the sum stays 0, and the complement of 0 is FFFF.
    EXPECT_EQ(CalcChecksum(b.data(), 0), 0xFFFFu);
}

TEST_F(ChecksumTest, UdpSumsAgreeWithTheTestsOwnPacketBuilder) {
    const Bytes ip = Ipv4Udp(kSrc, kDst, 40000, 87, Bytes{1, 2, 3, 4, 5});
    // Drops the 20-byte IP header. The 13 bytes left, 8 of header and 5 of payload, also exercise
    // the odd-length path.
    Bytes udp(ip.begin() + 20, ip.end());
    const uint16_t expected = LoadBE16(udp.data() + 6);
    EXPECT_EQ(IsInvalidUdpTcpChkSum(kSrc, kDst, 17, udp.data(), udp.size()), 0);
    // Junk in the checksum field shows that the old value does not enter the new sum.
    udp[6] = udp[7] = 0x55;
    CalcUdpTcpChkSum(kSrc, kDst, 17, udp.data(), static_cast<uint32_t>(udp.size()));
    EXPECT_EQ(LoadBE16(udp.data() + 6), expected);
    udp[6] = udp[7] = 0x55;
    CalcUdpChkSum(kSrc, kDst, udp.data(), static_cast<uint32_t>(udp.size()));
    EXPECT_EQ(LoadBE16(udp.data() + 6), expected);

    udp[10] ^= 1;
    EXPECT_NE(IsInvalidUdpTcpChkSum(kSrc, kDst, 17, udp.data(), udp.size()), 0);
    // Zero in a UDP checksum field means that none was sent, so the datagram passes although its
    // payload is still altered.
    udp[6] = udp[7] = 0;
    EXPECT_EQ(IsInvalidUdpTcpChkSum(kSrc, kDst, 17, udp.data(), udp.size()), 0)
        << "a datagram sent without a checksum";
}

TEST_F(ChecksumTest, AUdpSumOfZeroIsSentAsFFFF) {
    Bytes udp = {0x9C, 0x40, 0x00, 0x57, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00};
    // Choose the last word so that everything sums to FFFF.
    CalcUdpTcpChkSum(kSrc, kDst, 17, udp.data(), 10);
    // Pseudo-header, ports and length fold to 1F19, so c is E0E6. With c as the last word the
    // total is 1F19 + E0E6 = FFFF, whose complement is 0.
    const uint16_t c = LoadBE16(udp.data() + 6);
    StoreBE16(udp.data() + 8, c);
    CalcUdpTcpChkSum(kSrc, kDst, 17, udp.data(), 10);
    EXPECT_EQ(LoadBE16(udp.data() + 6), 0xFFFF);
    EXPECT_EQ(IsInvalidUdpTcpChkSum(kSrc, kDst, 17, udp.data(), 10), 0);
    // TCP keeps a computed sum as it is and accepts only that.
    Bytes tcp(20, 0);
    CalcUdpTcpChkSum(kSrc, kDst, 6, tcp.data(), 20);
    EXPECT_EQ(IsInvalidUdpTcpChkSum(kSrc, kDst, 6, tcp.data(), 20), 0);
    const Bytes before = tcp;
    tcp[16] = tcp[17] = 0x77;
    CalcTcpChkSum(kSrc, kDst, tcp.data(), 20);
    EXPECT_EQ(tcp, before);
}

TEST_F(ChecksumTest, WithoutMemoryForTheCopy) {
    Bytes udp = Ipv4Udp(kSrc, kDst, 1, 2, Bytes(3, 9));
    udp.erase(udp.begin(), udp.begin() + 20);
    // Makes the next allocation fail. UDP can then fall back to a zero field, but zero has no such
    // meaning in TCP, so the TCP segment must stay as it was.
    kglue::FailNextAllocations(1);
    CalcUdpChkSum(kSrc, kDst, udp.data(), static_cast<uint32_t>(udp.size()));
    EXPECT_EQ(LoadBE16(udp.data() + 6), 0) << "no checksum rather than a wrong one";
    Bytes tcp(20, 0x11);
    const Bytes before = tcp;
    kglue::FailNextAllocations(1);
    CalcTcpChkSum(kSrc, kDst, tcp.data(), 20);
    EXPECT_EQ(tcp, before);
}

TEST_F(ChecksumTest, SegmentsTooShortForTheirFieldAreLeftAlone) {
    // The UDP field occupies bytes 6 and 7, so a 7-byte segment would be written one byte past its
    // end.
    Bytes seven(7, 0xAB);
    CalcUdpTcpChkSum(kSrc, kDst, 17, seven.data(), 7);
    EXPECT_EQ(seven, Bytes(7, 0xAB));
    EXPECT_NE(IsInvalidUdpTcpChkSum(kSrc, kDst, 6, seven.data(), 7), 0);
}

TEST_F(ChecksumTest, EveryRoutineAgreesWithAPythonStatementOfRfc1071) {
    // Random UDP and TCP segments of 0 to 1500 payload bytes, odd and even.
    const nlohmann::json cases = PythonJson("checksums 1071 300");
    ASSERT_EQ(cases.size(), 300u);
    for (const auto& c : cases) {
        const uint8_t proto = c["proto"].get<uint8_t>();
        const uint32_t src = c["src"], dst = c["dst"];
        const Bytes seg = FromHex(c["segment"]);
        const auto n = static_cast<uint32_t>(seg.size());
        const uint16_t sum = c["sum"];
        // The Python sum is the plain complement; only UDP replaces a computed 0 with FFFF.
        const uint16_t stored = proto == 17 && sum == 0 ? 0xFFFF : sum;
        const size_t at = proto == 17 ? 6 : 16;
        SCOPED_TRACE(testing::Message() << int(proto) << " " << n << " bytes");

        Bytes a = seg;
        CalcUdpTcpChkSum(src, dst, proto, a.data(), n);
        EXPECT_EQ(LoadBE16(a.data() + at), stored);
        EXPECT_EQ(IsInvalidUdpTcpChkSum(src, dst, proto, a.data(), n), 0);
        Bytes b = seg;
        if (proto == 17) {
            CalcUdpChkSum(src, dst, b.data(), n);
        } else {
            CalcTcpChkSum(src, dst, b.data(), n);
        }
        EXPECT_EQ(b, a);
        // One flipped bit changes a 16-bit word by a power of two, which a ones' complement sum
        // cannot absorb.
        b[n / 2] ^= 0x10;
        EXPECT_NE(IsInvalidUdpTcpChkSum(src, dst, proto, b.data(), n), 0);

        // The plain sum over pseudo-header and segment.
        Bytes whole(12, 0);
        StoreBE32(whole.data(), src);
        StoreBE32(whole.data() + 4, dst);
        whole[9] = proto;
        StoreBE16(whole.data() + 10, static_cast<uint16_t>(n));
        // The 12-byte pseudo-header is even, so the segment's words keep their alignment. The
        // segment must arrive with a checksum field that adds nothing, since it is summed here
        // unchanged.
        whole.insert(whole.end(), seg.begin(), seg.end());
        EXPECT_EQ(CalcChecksum(whole.data(), static_cast<uint32_t>(whole.size())), sum);
        EXPECT_EQ(calculate_checksum(whole.data(), static_cast<uint32_t>(whole.size())), sum);
    }
}

}  // namespace
}  // namespace ktest
