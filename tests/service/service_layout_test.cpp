// Every layout both ways through the fake service, which encodes and decodes
// with offsets of its own: what the client writes, the fake reads back field by
// field; what the fake writes, the client's readers take apart.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "service_link_fixture.h"

using namespace Zorv::IPC;
using zorv_test::DispatchLog;
using zorv_test::FakeService;
using zorv_test::eventually;

namespace {

class ServiceLayout : public zorv_test::ServiceLinkTest {
protected:
    // Sends the record on its socket and returns what the fake decoded of it.
    nlohmann::json sendAndDecode(ServicePipeMessage_t& msg) {
        // The code decides the socket, so it has to be in the record before this call. A reply is
        // read into the same record, which is why the request is judged by the fake's log and not
        // by msg.
        const bool connection = IsConnectionCode(msg.code);
        const std::string socket = connection ? "connection" : "cl_srv";
        // Counted before sending, so that the wait below is for this request and cannot be
        // satisfied by an earlier one.
        const size_t before = service_.records("in", socket).size();
        EXPECT_TRUE(connection ? IPC_Connection(&msg) : IPC_SendToService(&msg));
        EXPECT_TRUE(service_.waitForRecords("in", socket, before + 1));
        const auto in = service_.records("in", socket);
        // The newest entry is this request as long as one test thread sends at a time.
        EXPECT_EQ(FakeService::bytes(in.back()).size(), kMessageSize);
        return in.back()["decoded"];
    }

    // Sends a service message and waits until the dispatcher has it.
    ServicePipeMessage_t deliver(const std::string& command) {
        // Needs link() first, since the receive thread is what fills the log. The count is taken
        // before the command for the same reason as in sendAndDecode.
        const size_t before = DispatchLog::instance().count();
        EXPECT_TRUE(service_.command(command));
        EXPECT_TRUE(eventually([&] { return DispatchLog::instance().count() > before; }));
        // The receive thread appends to the same vector. The returned copy is made before the lock
        // is released.
        std::lock_guard<std::mutex> lock(DispatchLog::instance().mutex);
        return DispatchLog::instance().records.back();
    }
};

using zorv_test::hex;

}  // namespace

TEST_F(ServiceLayout, RequestsAsTheServiceReadsThem) {
    link();
    ServiceMessageBuffer unregister(Request_Unregister);
    // The kind is a payload word of its own; 2 differs from the zeros of an untouched record, so
    // the check below proves that it was written.
    PutU32(*unregister, kUnregisterKindOffset, 2);
    nlohmann::json d = sendAndDecode(*unregister);
    EXPECT_EQ(d["kind"], 2);
    EXPECT_EQ(d["clientId"], 1);  // the id of the registration goes into every request

    // Made without a code: WriteConnectRequest supplies the 3, and sendAndDecode needs it to
    // choose the connection socket.
    ServiceMessageBuffer connect;
    ConnectRequest request;
    request.clientId = 1;
    request.profileId = 17;
    request.type = 3;
    // 3 + 29 = 32 raw bytes, compared as 64 hex digits since they are no text.
    request.uniqId = std::string("\x01\x02\x03", 3) + std::string(29, '\x7F');
    // The bytes are not the same backwards: read in the wrong order the value would be 0x0101A8C0.
    request.gateway = 0xC0A80101;
    request.typeExt = 9;
    request.tunnelGroup = std::string(25, 'g');  // cut to 20
    // Cyrillic letters take two bytes each in UTF-8, so this is 15 bytes for 9 characters; the
    // text has to pass through byte for byte.
    request.certSubjInfo = "CN=Иванов";
    request.cryptoAlg = 5;
    request.cn = std::string(300, 'n');          // cut to 255
    request.upn = "user@example.test";
    WriteConnectRequest(*connect, request);
    d = sendAndDecode(*connect);
    EXPECT_EQ(d["code"], 3);
    EXPECT_EQ(d["zero"], 0);
    EXPECT_EQ(d["connectClientId"], 1);
    EXPECT_EQ(d["profileId"], 17);
    EXPECT_EQ(d["type"], 3);
    EXPECT_EQ(d["uniqId"], hex(request.uniqId));
    EXPECT_EQ(d["gateway"], 0xC0A80101u);
    EXPECT_EQ(d["typeExt"], 9);
    EXPECT_EQ(d["tunnelGroup"], std::string(20, 'g'));
    EXPECT_EQ(d["certSubjInfo"], "CN=Иванов");
    EXPECT_EQ(d["cryptoAlg"], 5);
    EXPECT_EQ(d["cn"], std::string(255, 'n'));
    EXPECT_EQ(d["upn"], "user@example.test");

    ServiceMessageBuffer disconnect(Request_Disconnect);
    PutText(*disconnect, kDisconnectReason, kDisconnectReasonWidth, "Пользователь");
    EXPECT_EQ(sendAndDecode(*disconnect)["reason"], "Пользователь");

    ServiceMessageBuffer flush(Request_SetFlushDNS);
    PutU8(*flush, kSwitchByte, 1);
    EXPECT_EQ(sendAndDecode(*flush)["switch"], 1);

    ServiceMessageBuffer rules(Request_SetFilterRules);
    // The sizes of the two images travel in Ret1 and Ret2, and the reader needs them to tell where
    // the first ends and the second begins.
    WriteFilterRules(*rules, {std::string(32, '\x11'), std::string(3080, '\x22')});
    d = sendAndDecode(*rules);
    EXPECT_EQ(d["Ret1"], 32);
    EXPECT_EQ(d["Ret2"], 3080);
    EXPECT_EQ(d["rules"], hex(std::string(32, '\x11')));
    EXPECT_EQ(d["atable"], hex(std::string(3080, '\x22')));

    ServiceMessageBuffer radius;
    // The secret is longer than its field on purpose: of 70 characters 63 arrive, and the byte
    // after them stays NUL.
    WriteRadiusInfo(*radius, "ivanov", std::string(70, 's'));
    d = sendAndDecode(*radius);
    EXPECT_EQ(d["login"], "ivanov");
    EXPECT_EQ(d["secret"], std::string(63, 's'));
    // Nothing but the header and the two texts is set.
    const auto bytes = FakeService::bytes(service_.records("in", "cl_srv").back());
    // The header ends at byte 20. "ivanov" covers 312 to 317 and the 63 characters of the secret
    // 376 to 438, so the unused tail of the login and the NUL at 439 are checked along with the
    // rest.
    for (size_t i = 20; i < kMessageSize; ++i) {
        if ((i >= 312 && i < 318) || (i >= 376 && i < 439))
            continue;
        // ASSERT stops at the first stray byte instead of reporting every one after it.
        ASSERT_EQ(bytes[i], 0) << i;
    }
}

TEST_F(ServiceLayout, RepliesAsTheClientReadsThem) {
    // The answers are prepared before the link exists, and each value is picked to be recognisable
    // in its own field.
    ASSERT_TRUE(service_.command("set filter_state 7"));
    ASSERT_TRUE(service_.command("set install_dir /opt/Зорвлинк/install"));
    ASSERT_TRUE(service_.command("set connect_stage 2"));
    ASSERT_TRUE(service_.command("set connect_error -16"));
    ASSERT_TRUE(service_.command("set connect_filter_state 5"));
    ASSERT_TRUE(service_.command("set attempt_limit 4"));
    ASSERT_TRUE(service_.command("set launcher_ret1 1"));
    ASSERT_TRUE(service_.command("set launcher_ret2 0"));
    link();

    ServiceMessageBuffer state(Request_GetFilterState);
    ASSERT_TRUE(IPC_SendToService(state.get()));
    EXPECT_EQ(state->code, 1u);
    // The state comes back in Ret1 of the very record that carried the request.
    EXPECT_EQ(state->Ret1, 7);

    ServiceMessageBuffer info(Request_GetServiceInfo);
    ASSERT_TRUE(IPC_SendToService(info.get()));
    const ServiceInfo si = ReadServiceInfo(*info);
    EXPECT_NE(si.ok, 0);
    EXPECT_EQ(si.versions[0], 1u);
    EXPECT_EQ(si.versions[1], 30u);
    EXPECT_EQ(si.versions[2], 3011u);
    // The text has to agree with the three numbers above it: 1, 30 and 3011.
    EXPECT_EQ(si.versionText, "1.30.3011");
    EXPECT_EQ(si.installDir, "/opt/Зорвлинк/install");

    ServiceMessageBuffer connect;
    // The request may be all defaults, as only the reply matters here. It replaces the request in
    // the same buffer, where ReadConnectReply picks it apart.
    WriteConnectRequest(*connect, ConnectRequest{});
    ASSERT_TRUE(IPC_Connection(connect.get()));
    const ConnectReply cr = ReadConnectReply(*connect);
    EXPECT_EQ(cr.stage, 2);
    EXPECT_EQ(cr.filterState, 5);
    // The field is unsigned, so -16 is seen as 4294967280.
    EXPECT_EQ(cr.error, uint32_t(-16));
    EXPECT_EQ(cr.attemptLimit, 4u);
    EXPECT_EQ(cr.word24, 0u);
    EXPECT_EQ(cr.word28, 0u);

    ServiceMessageBuffer set(Request_SetFlushDNS);
    PutU8(*set, kSwitchByte, 1);
    ASSERT_TRUE(IPC_SendToService(set.get()));
    // A second buffer, so that the 1 read below comes from the service and is not left over from
    // the request that set it.
    ServiceMessageBuffer get(Request_GetFlushDNS);
    ASSERT_TRUE(IPC_SendToService(get.get()));
    EXPECT_EQ(GetU8(*get, kSwitchByte), 1);

    ServiceMessageBuffer stats(Request_GetStatistics);
    ASSERT_TRUE(IPC_SendToService(stats.get()));
    const StatisticsReply sr = ReadStatisticsReply(*stats);
    EXPECT_EQ(sr.error, 0);
    EXPECT_EQ(sr.key, 0u);
    EXPECT_EQ(sr.record.size(), 72u);

    // Ret1 of 1 with Ret2 of 0, as set at the top, is the pair that LauncherTargetNotRegistered
    // has to recognise.
    ServiceMessageBuffer launcher(Request_LauncherActivate);
    ASSERT_TRUE(IPC_SendToService(launcher.get()));
    EXPECT_TRUE(LauncherTargetNotRegistered(*launcher));

    // The service's own decoding of its replies agrees.
    const auto out = service_.records("out", "cl_srv");
    // Index 1 is the service information: the filter state was answered first, and the connect
    // reply went over the other socket.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[1]["decoded"]["installDir"], "/opt/Зорвлинк/install");
}

TEST_F(ServiceLayout, ServiceMessagesAsTheClientReadsThem) {
    link();
    // The numbers after the code are Ret1, Ret2 and Ret3, in that order.
    ServicePipeMessage_t m = deliver("send 64 0 200 1");
    EXPECT_EQ(m.code, 64u);
    EXPECT_EQ(m.Ret1, 0);
    EXPECT_EQ(m.Ret2, 200);
    EXPECT_EQ(m.Ret3, 1u);

    // Ret1 and Ret2 give the sizes by which the reader splits the payload: bytes 0 to 31 are the
    // rules, the next 3080 the table.
    m = deliver("send 51 32 3080 0 " + hex(std::string(32, '\x0A') + std::string(3080, '\x0B')));
    FilterRulesImages images;
    ASSERT_TRUE(ReadFilterRules(m, images));
    EXPECT_EQ(images.rules, std::string(32, '\x0A'));
    EXPECT_EQ(images.atable, std::string(3080, '\x0B'));

    // Three texts, 8 bytes apart: each is padded with NULs to 8, which makes 24 bytes. The
    // explicit length keeps the string from ending at the first NUL.
    m = deliver("send 52 3 8 0 " + hex(std::string("one\0\0\0\0\0two\0\0\0\0\0three\0\0\0", 24)));
    EXPECT_EQ(ReadFilterComments(m, 48), (std::vector<std::string>{"one", "two", "three"}));

    // 52 as the fake lays it out: text i at 20 + i x Ret2, each to its NUL.
    using Texts = std::optional<std::vector<std::string>>;
    // With a distance of 4, "abcdefgh" is laid at 20 and "ij" with its NUL over bytes 24 to 26, so
    // the first text reads "abcdij". A distance of 18412 would start the second text at 18432, and
    // one of -64 at -44, in front of the record.
    const struct {
        const char* what;
        std::string command;
        size_t width;
        // nullopt stands for a refused record, which is different from an accepted one holding no
        // texts.
        Texts texts;
    } comments[] = {
        {"64 apart: from 20, 84 and 148", "send_comments 3 64 a|b|c", 48, Texts({"a", "b", "c"})},
        {"closer than a text: each runs to its NUL", "send_comments 2 4 abcdefgh|ij", 48,
         Texts({"abcdij", "ij"})},
        {"cut to the width", "send_comments 2 40 " + std::string(30, 'x') + "|y", 8,
         Texts({std::string(8, 'x'), "y"})},
        {"0 apart: the first text each time", "send_comments 3 0 same", 48, Texts({"same", "same", "same"})},
        {"no texts", "send_comments 0 64", 48, Texts(std::vector<std::string>{})},
        {"a text past the record", "send_comments 2 18412 a", 48, std::nullopt},
        {"a negative distance", "send_comments 2 -64 a", 48, std::nullopt},
    };
    for (const auto& c : comments) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadFilterComments(deliver(c.command), c.width), c.texts);
    }

    // 59: words at 24, 28, 40, 44; blobs from 48.
    std::string words(28, '\0');
    // `at` is a position in the record, while `words` starts after the 20-byte header, hence the
    // subtraction. The low byte goes first: put(24, 5) sets words[4] to 5 and the next three to 0.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            words[at - 20 + i] = char(v >> (8 * i));
    };
    // The lengths are not in the order of the blobs: 24 holds the 5 of "detac", 28 the 3 of "P7S",
    // although "P7S" comes first in the payload. 40 holds the 4 of "push".
    put(24, 5);
    put(28, 3);
    put(40, 4);
    put(44, 1700000000);
    // The 28 bytes of words fill 20 to 47, so the texts start at 48 and follow each other without
    // gaps.
    m = deliver("send 59 0 0 0 " + hex(words + "P7Sdetacpush"));
    VerifyRequest vr;
    ASSERT_TRUE(ReadVerifyRequest(m, vr));
    EXPECT_EQ(vr.pkcs7, "P7S");
    EXPECT_EQ(vr.detachedContent, "detac");
    EXPECT_EQ(vr.pushText, "push");
    EXPECT_EQ(vr.pinExpire, 1700000000u);

    m = deliver("send 58 0 42 0");
    EXPECT_EQ(m.Ret2, 42);
}

TEST_F(ServiceLayout, KeyAgreementAnswersAsTheServiceReadsThem) {
    // Set before link() starts the receive thread, which calls it for each message and sends the
    // record back for 58 and 59.
    DispatchLog::instance().answer = [](ServicePipeMessage_t& msg) {
        if (msg.code == Request_SrvCreatePKIData) {
            // Five different lengths and letters, so a blob put in another's place is noticed by
            // its size and by its content.
            PkiData data{std::string(1000, 'C'), std::string(64, 'P'), std::string(1500, 'S'),
                         std::string(32, 'K'), std::string(200, 'A')};
            WritePkiData(msg, data);
        } else if (msg.code == Request_SrvVerifyPKI) {
            // Ret1 of the incoming message picks the outcome: "send 59 0" is confirmed, "send 59
            // 1" refused.
            WriteVerifyReply(msg, msg.Ret1 == 0, std::string(64, 'v'));
        }
    };
    link();
    ASSERT_TRUE(service_.command("send 58 0 3 0"));
    ASSERT_TRUE(service_.waitForRecords("in", "srv_cl", 1));
    nlohmann::json d = service_.records("in", "srv_cl")[0]["decoded"];
    EXPECT_EQ(d["code"], 58);
    // The blobs add up to 1000 + 64 + 1500 + 32 + 200 = 2796 bytes, and the 28 bytes between the
    // header and the first blob bring it to 2824.
    EXPECT_EQ(d["Ret3"], 2824);
    EXPECT_EQ(d["certLength"], 1000);
    EXPECT_EQ(d["pubLength"], 64);
    EXPECT_EQ(d["sigLength"], 1500);
    EXPECT_EQ(d["privLength"], 32);
    EXPECT_EQ(d["auxLength"], 200);
    const auto bytes = FakeService::bytes(service_.records("in", "srv_cl")[0]);
    ASSERT_EQ(bytes.size(), kMessageSize);
    // The blobs start at 48 and are packed: 48 + 1000 = 1048, + 64 = 1112, + 1500 = 2612, + 32 =
    // 2644. Byte 1047 is the last of the certificate, the others are each the first of the next
    // blob.
    EXPECT_EQ(bytes[1047], 'C');
    EXPECT_EQ(bytes[1048], 'P');
    EXPECT_EQ(bytes[1112], 'S');
    EXPECT_EQ(bytes[2612], 'K');
    EXPECT_EQ(bytes[2644], 'A');
    EXPECT_EQ(d["privateKey"], hex(std::string(32, 'K')));

    ASSERT_TRUE(service_.command("send 59 0 0 0"));
    ASSERT_TRUE(service_.command("send 59 1 0 0"));
    // Three in total, counting the answer to 58, so the two verify answers are at index 1 and 2.
    ASSERT_TRUE(service_.waitForRecords("in", "srv_cl", 3));
    d = service_.records("in", "srv_cl")[1]["decoded"];
    EXPECT_EQ(d["verified"], true);
    EXPECT_EQ(d["Ret2"], 64);
    EXPECT_EQ(d["content"], hex(std::string(64, 'v')));
    // A refusal carries the content it has; without any the payload is zero.
    d = service_.records("in", "srv_cl")[2]["decoded"];
    EXPECT_EQ(d["verified"], false);
    EXPECT_EQ(d["Ret3"], 78);
    EXPECT_EQ(d["Ret2"], 64);
    EXPECT_EQ(d["content"], hex(std::string(64, 'v')));
    DispatchLog::instance().answer = [](ServicePipeMessage_t& msg) { WriteVerifyReply(msg, false, {}); };
    ASSERT_TRUE(service_.command("send 59 0 0 0"));
    ASSERT_TRUE(service_.waitForRecords("in", "srv_cl", 4));
    d = service_.records("in", "srv_cl")[3]["decoded"];
    EXPECT_EQ(d["verified"], false);
    EXPECT_EQ(d["Ret3"], 78);
    // Ret2 is the length of the content, so an empty one gives 0 while Ret3 still reports the
    // refusal.
    EXPECT_EQ(d["Ret2"], 0);
    EXPECT_EQ(d["payloadZero"], true);
}
