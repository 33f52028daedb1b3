// The records and their readers and writers on their own, without a peer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "utils/utl_ipc_af_common.h"

using namespace Zorv::IPC;

namespace {

std::unique_ptr<ServicePipeMessage_t> zeroed() {
    return std::make_unique<ServicePipeMessage_t>();  // value-initialised: all zero
}

// Views the whole record as bytes, so an index here is an offset in the record. An index into data
// is smaller by kDataOffset, which is 20.
const unsigned char* raw(const ServicePipeMessage_t& msg) {
    return reinterpret_cast<const unsigned char*>(&msg);
}

}  // namespace

TEST(ServiceRecords, CodeNamesCoverTheTableAndNothingElse) {
    const struct {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0, "Request_Unregister"},         {3, "Request_Connect"},
        {29, "Request_UpdateNetwokSettings"}, {41, "Request_KeepAlive"},
        {45, "Request_SrvStopped"},         {58, "Request_SrvCreatePKIData"},
        {65, "Request_SrvShowMainWindow"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ServiceCodeName(c.code), c.name) << c.code;
    // Four of these are gaps inside the table, 66 lies one past its last code, and the last is the
    // largest value. A lookup that only compared against the highest code would miss the gaps.
    for (uint32_t code : {2u, 42u, 53u, 61u, 66u, 0xFFFFFFFFu})
        EXPECT_EQ(ServiceCodeName(code), nullptr) << code;
    EXPECT_TRUE(IsConnectionCode(3));
    EXPECT_TRUE(IsConnectionCode(6));
    EXPECT_FALSE(IsConnectionCode(1));
}

TEST(ServiceRecords, TextsAreCutSoThatTheirNulFitsAndTheRestOfTheFieldIsZero) {
    auto msg = zeroed();
    // With every byte set beforehand, a zero found later must have been written by PutText, and a
    // surviving 0xEE shows where it stopped.
    std::memset(msg->data, 0xEE, sizeof msg->data);
    // The width of 64 includes the NUL, so 63 of the 100 characters are kept, and the returned
    // length is that of the text as stored.
    EXPECT_EQ(PutText(*msg, kRadiusLogin, kRadiusLoginWidth, std::string(100, 'x')), 63u);
    EXPECT_EQ(GetText(*msg, kRadiusLogin, kRadiusLoginWidth), std::string(63, 'x'));
    EXPECT_EQ(raw(*msg)[kRadiusLogin + 63], 0);
    EXPECT_EQ(raw(*msg)[kRadiusLogin + 64], 0xEE);  // the next field is untouched

    // The shorter text goes over the longer one. The 61 characters left of the old login must be
    // cleared, not just cut off by a NUL, or they would travel on with the record.
    EXPECT_EQ(PutText(*msg, kRadiusLogin, kRadiusLoginWidth, "ab"), 2u);
    for (size_t i = 2; i < kRadiusLoginWidth; ++i)
        ASSERT_EQ(raw(*msg)[kRadiusLogin + i], 0) << i;

    // A field without a NUL reads up to its width, never beyond.
    std::memset(msg->data + (kRadiusSecret - kDataOffset), 'y', kRadiusSecretWidth);
    EXPECT_EQ(ReadRadiusSecret(*msg), std::string(64, 'y'));
}

TEST(ServiceRecords, FieldsOutsideTheRecordAreNeitherReadNorWritten) {
    auto msg = zeroed();
    std::memset(msg.get(), 0x5A, sizeof *msg);
    // Four bytes from here would end one byte past the record, so the reader returns 0 and not a
    // value made of the three that exist.
    EXPECT_EQ(GetU32(*msg, kMessageSize - 3), 0u);
    // Adding 4 to this offset wraps round to 2. A check that compared the sum with the record size
    // would let it pass.
    EXPECT_EQ(GetU32(*msg, SIZE_MAX - 1), 0u);
    EXPECT_EQ(GetText(*msg, kMessageSize - 10, 11), "");
    EXPECT_FALSE(PutBytes(*msg, kMessageSize - 1, "ab"));
    // A write that fits only in part is dropped as a whole: the last two bytes keep their filling.
    PutU32(*msg, kMessageSize - 2, 0);
    EXPECT_EQ(raw(*msg)[kMessageSize - 1], 0x5A);
    EXPECT_EQ(GetU32(*msg, kMessageSize - 4), 0x5A5A5A5Au);
}

TEST(ServiceRecords, RegistrationRecordAndReply) {
    ServiceRegistration_t reg;
    // Set to 0xFF so that the closing NUL at byte 127 has to come from BuildRegistration.
    std::memset(&reg, 0xFF, sizeof reg);
    BuildRegistration(reg, 2, std::string(200, 'u'));
    EXPECT_EQ(reg.bytes[0], 2);
    // One byte for the type and one for the NUL leave 126 of the 128 bytes for the name, so the
    // 200 characters are cut there.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reg.bytes + 1), 126), std::string(126, 'u'));
    EXPECT_EQ(reg.bytes[127], 0);

    ServiceRegistration_t reply;
    PutRegistrationReply(reply, 0, -7);
    EXPECT_EQ(reply.bytes[0], 0);
    // The id is at offset 1, unaligned, little-endian.
    const unsigned char expected[4] = {0xF9, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(reply.bytes + 1, expected, 4), 0);
    // Reads the four bytes back with their sign: F9 FF FF FF is 0xFFFFFFF9, which is -7.
    EXPECT_EQ(RegistrationClientId(reply), -7);
    EXPECT_EQ(RegistrationStatus(reply), 0);
}

// The worked example: a 1000-byte certificate, a 1500-byte signature and a
// 200-byte aux-info stream.
TEST(ServiceRecords, KeyAgreementAnswerPlacesTheBlobsOneBehindTheOther) {
    auto msg = zeroed();
    PkiData data;
    data.certificate.assign(1000, 'C');
    data.publicKey.assign(64, 'P');
    data.signature.assign(1500, 'S');
    data.privateKey.assign(32, 'K');
    data.auxInfo.assign(200, 'A');
    ASSERT_EQ(WritePkiData(*msg, data), 0);
    EXPECT_EQ(msg->Ret1, 0);
    EXPECT_EQ(msg->Ret2, 0);
    // Counted from offset 20, where the data begins: 28 bytes of header, then 1000 + 64 + 1500 +
    // 32 + 200, which makes 2824. The last blob ends at 20 + 2824 = 2844, and the byte there is
    // still zero.
    EXPECT_EQ(msg->Ret3, 2824u);
    EXPECT_EQ(raw(*msg)[48], 'C');
    EXPECT_EQ(raw(*msg)[1047], 'C');
    EXPECT_EQ(raw(*msg)[1048], 'P');
    EXPECT_EQ(raw(*msg)[1112], 'S');
    EXPECT_EQ(raw(*msg)[2612], 'K');
    EXPECT_EQ(raw(*msg)[2644], 'A');
    EXPECT_EQ(raw(*msg)[2844], 0);

    PkiData back;
    ASSERT_TRUE(ReadPkiData(*msg, back));
    EXPECT_EQ(back.certificate, data.certificate);
    EXPECT_EQ(back.auxInfo, data.auxInfo);
}

TEST(ServiceRecords, KeyAgreementAnswerThatDoesNotFitIsRefusedUntouched) {
    // The two keys take a fixed 96 bytes, so the first row adds up to 17288 + 64 + 1000 + 32 =
    // 18384. The last two rows are small enough but still refused, because the keys must have
    // exactly 64 and 32 bytes.
    struct Case {
        const char* what;
        size_t cert, pub, sig, priv, aux;
        int32_t result;
    } cases[] = {
        {"exactly the byte area", 18384 - 96 - 1000, 64, 1000, 32, 0, 0},
        {"one byte over", 18384 - 96 - 1000 + 1, 64, 1000, 32, 0, kPkiDoesNotFit},
        {"18496 bytes", 10000, 64, 8000, 32, 400, kPkiDoesNotFit},
        {"short public key", 10, 63, 10, 32, 0, kPkiDoesNotFit},
        {"long private key", 10, 64, 10, 33, 0, kPkiDoesNotFit},
    };
    for (const Case& c : cases) {
        auto msg = zeroed();
        PkiData data{std::string(c.cert, 'c'), std::string(c.pub, 'p'), std::string(c.sig, 's'),
                     std::string(c.priv, 'k'), std::string(c.aux, 'a')};
        EXPECT_EQ(WritePkiData(*msg, data), c.result) << c.what;
        if (c.result != 0) {
            // The size is checked before the first write, so a refused record is still zero from
            // its first byte to its last, the result fields included.
            auto zero = zeroed();
            EXPECT_EQ(std::memcmp(msg.get(), zero.get(), sizeof *msg), 0) << c.what;
        }
    }
}

TEST(ServiceRecords, ReadersRefuseLengthsThatLeaveTheRecord) {
    auto msg = zeroed();
    // Together with the 64 below, this length would wrap to 0x30 in 32 bits and look like a small
    // blob.
    PutU32(*msg, kPkiCertLen, 0xFFFFFFF0u);
    PutU32(*msg, kPkiPubLen, 64);
    PkiData pki;
    EXPECT_FALSE(ReadPkiData(*msg, pki));

    // Two limits apply independently: at most 64 bytes of detached content, and at most 18384 for
    // the blobs together. In the last row 0xFFFFFFFF + 2 would wrap to 1.
    const struct {
        const char* what;
        uint32_t detached, p7, push;
        bool accepted;
    } verify[] = {
        {"content of 64", 64, 100, 0, true},
        {"content of 65", 65, 100, 0, false},
        {"blobs fill the area", 0, 18384 - 10, 10, true},
        {"one byte over", 0, 18384 - 10, 11, false},
        {"sum wraps in 32 bits", 0, 0xFFFFFFFFu, 2, false},
    };
    for (const auto& c : verify) {
        auto m = zeroed();
        PutU32(*m, kVerifyDetachedLen, c.detached);
        PutU32(*m, kVerifyP7Len, c.p7);
        PutU32(*m, kVerifyPushLen, c.push);
        VerifyRequest request;
        EXPECT_EQ(ReadVerifyRequest(*m, request), c.accepted) << c.what;
    }
}

TEST(ServiceRecords, VerifyRepliesCarryTheirContentRefusedOrNot) {
    // The last row asks for a verified reply but gets a refusal: 65 bytes don't fit the content
    // limit, and cutting them would pass off a part as the verified whole.
    const struct {
        const char* what;
        bool verified;
        std::string content;
        int32_t ret2;
        uint32_t ret3;
    } cases[] = {
        {"verified, 64 bytes", true, std::string(64, 'y'), 64, 0},
        {"refused with the detached content", false, std::string(31, 'c'), 31, kVerifyRefused},
        {"refused without content", false, "", 0, kVerifyRefused},
        {"65 bytes: refused with none", true, std::string(65, 'x'), 0, kVerifyRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto msg = zeroed();
        std::memset(msg->data, 0x77, sizeof msg->data);
        WriteVerifyReply(*msg, c.verified, c.content);
        EXPECT_EQ(msg->Ret1, 0);
        EXPECT_EQ(msg->Ret2, c.ret2);
        EXPECT_EQ(msg->Ret3, c.ret3);
        const std::string payload(reinterpret_cast<const char*>(msg->data), sizeof msg->data);
        // The payload must be the content followed by zeros up to its end, so none of the 0x77
        // filling, which stands for the request's bytes, goes back with the reply.
        EXPECT_EQ(payload, c.content.substr(0, size_t(c.ret2)) + std::string(sizeof msg->data - size_t(c.ret2), '\0'));
        const VerifyReply reply = ReadVerifyReply(*msg);
        EXPECT_EQ(reply.verified, c.ret3 == 0);
        EXPECT_EQ(reply.content, c.content.substr(0, size_t(c.ret2)));
    }
    // Content that lies in the payload itself is moved to its start.
    auto msg = zeroed();
    // Offset 100 in the record is data + 80, so the view below points into the payload being
    // rewritten. The writer has to bring the text to the front before it clears the rest; clearing
    // first would destroy its own source.
    PutBytes(*msg, 100, "moved");
    WriteVerifyReply(*msg, false, std::string_view(reinterpret_cast<const char*>(msg->data) + 80, 5));
    EXPECT_EQ(ReadVerifyReply(*msg).content, "moved");
    EXPECT_EQ(msg->data[80], 0);
}

TEST(ServiceRecords, FilterRuleImagesOnlyWithTheirExactLengths) {
    auto msg = zeroed();
    WriteFilterRules(*msg, {std::string(32, 'r'), std::string(3080, 'a')});
    FilterRulesImages images;
    ASSERT_TRUE(ReadFilterRules(*msg, images));
    EXPECT_EQ(images.rules, std::string(32, 'r'));
    EXPECT_EQ(images.atable, std::string(3080, 'a'));
    // Only the two lengths change, while the images in the record stay good. A length that is
    // negative, one too large or beyond the record is enough for a refusal, so nothing is cut to
    // size.
    for (auto [r1, r2] : {std::pair{33, 3080}, std::pair{32, 3081}, std::pair{-1, 3080}, std::pair{32, 100000}}) {
        msg->Ret1 = r1;
        msg->Ret2 = r2;
        EXPECT_FALSE(ReadFilterRules(*msg, images)) << r1 << " " << r2;
    }
}

TEST(ServiceRecords, CommentTextsStayInsideTheRecord) {
    auto msg = zeroed();
    // Ret1 is the number of texts and Ret2 the distance between their starts, counted from offset
    // 20. The reader's second argument limits the length of a single text; here it is larger than
    // the distance, and the NUL ends each text.
    PutText(*msg, 20, 10, "first");
    PutText(*msg, 30, 10, "second");
    msg->Ret1 = 2;
    msg->Ret2 = 10;
    EXPECT_EQ(ReadFilterComments(*msg, 48), (std::vector<std::string>{"first", "second"}));

    // Texts without NUL: each is cut at the width, the last at the record's end.
    std::memset(msg->data, 'z', sizeof msg->data);
    msg->Ret1 = 4;
    msg->Ret2 = 6000;  // offsets 20, 6020, 12020, 18020
    const auto texts = ReadFilterComments(*msg, 1000);
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), 4u);
    EXPECT_EQ((*texts)[0].size(), 1000u);
    // The fourth text starts inside the record, but fewer than 1000 bytes are left behind it. It
    // is cut at the record's end instead of being refused.
    EXPECT_EQ((*texts)[3].size(), kMessageSize - 18020);

    // A count whose texts would leave the record takes none of them.
    msg->Ret1 = 5;
    EXPECT_FALSE(ReadFilterComments(*msg, 48));
    msg->Ret1 = 0x7FFFFFFF;
    EXPECT_FALSE(ReadFilterComments(*msg, 48));
}

// One comment per rule entry: a count the rule table cannot hold is refused,
// however close together the texts lie.
TEST(ServiceRecords, NoMoreCommentsThanTheRuleTableHasEntries) {
    auto msg = zeroed();
    PutText(*msg, 20, 48, "same");
    // With a distance of 0 or 1 even thousands of texts would start inside the record, so its size
    // alone sets no useful limit on the count. The bound is the count itself: 256 is taken, 257 is
    // not. In the last row the final text starts at 20 + 255 * 71 = 18125, still inside the
    // record.
    const struct {
        int32_t count;
        int32_t distance;
        bool taken;
    } cases[] = {
        {256, 0, true}, {257, 0, false}, {18412, 0, false}, {256, 1, true}, {300, 1, false}, {256, 71, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " texts " << c.distance << " apart");
        msg->Ret1 = c.count;
        msg->Ret2 = c.distance;
        const auto texts = ReadFilterComments(*msg, 48);
        // Stops the test on a mismatch, since the lines below open the optional.
        ASSERT_EQ(texts.has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(texts->size(), size_t(c.count));
            EXPECT_EQ(texts->front(), "same");
        }
    }
    EXPECT_EQ(kMaxFilterComments, 256u);
}
