// The answers to the key-agreement messages 58 and 59: through the fake
// service, which checks every 58 answer with openssl (the signature against
// the fixture CA, the public key against its GOST engine) and its own reader
// of the aux-info items; the size and expiry vectors with stand-ins for
// signing and verification; the mends on the key, its wiping and the
// terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "certauxinfo.h"
#include "certificate_module.h"
#include "dispatcher_fixture.h"
#include "gui_clock.h"
#include "session_state.h"

namespace {

using zorv_test::DispatcherTest;
namespace app = zorv_test::app_core;
namespace pki = Zorv::ServicePki;
using namespace Zorv::IPC;

// Builds a path below ZORV_CERTS_DIR, the directory that is also given to the fake as its pki_dir,
// so both sides work from the same certificates.
std::string Certs(const std::string& name) { return std::string(ZORV_CERTS_DIR) + "/" + name; }

std::string Hex(const std::string& bytes) { return zorv_test::hex(bytes); }

// Looks the nickname up under the list's mutex and returns a copy of the 32-byte id, which stays
// valid when a later call replaces g_CERTIFICATES. An unknown nickname fails the test without
// stopping it and gives an empty id; a profile with an empty id then answers 79.
std::vector<unsigned char> IdOf(const std::string& nickname) {
    std::lock_guard<std::mutex> lock(g_mx_Certificates);
    for (const CERTIFICATE& c : g_CERTIFICATES)
        if (c.nickname == nickname)
            return std::vector<unsigned char>(c.id, c.id + 32);
    ADD_FAILURE() << nickname << " is not listed";
    return {};
}

// Calls the handler directly, with no pipe and no fake in between. The handler rewrites the record
// in place, but here it works on the parameter's copy, so a test can still compare the answer with
// what it sent.
ServicePipeMessage_t Handle(ServicePipeMessage_t msg) {
    GettingMessagesFromServiceThreadFunctionRequest(&msg);
    return msg;
}

// The profile id travels in Ret2 of the request, and the answer uses the same field for its own
// value. All other fields start at zero.
ServicePipeMessage_t Create(int32_t profileId) {
    ServicePipeMessage_t msg{};
    msg.code = Request_SrvCreatePKIData;
    msg.Ret2 = profileId;
    return Handle(msg);
}

// Serves two kinds of test. Those that call link() talk to the fake through create() and verify();
// the others hand records straight to the handler through Handle() or Create(). Both need the
// certificate list and the current profile that SetUp puts in place.
class ServicePki : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        // The store path and the load result are globals of the process, so one assignment serves
        // all tests of this fixture.
        std::call_once(onceFlag, [] {
            std::snprintf(NSS_CERTSTORE_PATH, sizeof NSS_CERTSTORE_PATH, "%s", Certs("db").c_str());
            NSS_LOAD_RESULT = 0;
        });
        // The list is read again for each test, because ListCertificateOf replaces the whole of it
        // with one made-up certificate. Without this the lookup of "rsa" below could fail,
        // depending on the order of the tests.
        ASSERT_EQ(GetCertificates(), 0);
        ASSERT_TRUE(service_.command("set pki_dir " + std::string(ZORV_CERTS_DIR)));
        zorv_test::UseProfile(IdOf("rsa"));
    }
    void TearDown() override {
        pki::SetSignerForTest(nullptr);
        pki::SetAttachedVerifierForTest(nullptr);
        pki::SetDetachedVerifierForTest(nullptr);
        pki::SetRandomSourceForTest(nullptr);
        pki::SetWipeObserverForTest(nullptr);
        DispatcherTest::TearDown();
    }

    // The fake's verdict on the next 58 answer.
    nlohmann::json create(int32_t profileId) {
        // Counting the verdicts first tells the new one from those of earlier calls: with two
        // present, the wait ends at the third. If none comes within 20 seconds, the test fails and
        // the caller gets a null JSON value.
        const size_t before = service_.events("pki_check").size();
        EXPECT_TRUE(service_.command("send_pki58 " + std::to_string(profileId)));
        EXPECT_TRUE(service_.waitFor(
            [&](const std::vector<nlohmann::json>&) { return service_.events("pki_check").size() > before; },
            20000));
        const auto checks = service_.events("pki_check");
        return checks.size() > before ? checks.back() : nlohmann::json();
    }
    // The decoded answer to the next 59.
    nlohmann::json verify(const std::string& options) {
        // Works like create(), but counts the records the fake received on the service-to-client
        // socket. The next one to arrive is taken for the answer, so no other answer may be under
        // way on that socket.
        const size_t before = service_.records("in", "srv_cl").size();
        EXPECT_TRUE(service_.command("send_pki59 " + options));
        EXPECT_TRUE(service_.waitForRecords("in", "srv_cl", before + 1, "message", 20000));
        const auto answers = service_.records("in", "srv_cl");
        return answers.size() > before ? answers.back()["decoded"] : nlohmann::json();
    }
};

// --- Through the fake -----------------------------------------------------------

TEST_F(ServicePki, TheRoadOf58_59_60_64PassesTheFakesChecks) {
    link();
    const nlohmann::json check = create(0);
    EXPECT_EQ(check["Ret1"], 0);
    EXPECT_TRUE(check["cms_ok"]) << "openssl cms -verify refused the signature over the public key";
    EXPECT_TRUE(check["gost_ok"]) << "the public key is not the one of the private key";
    EXPECT_TRUE(check["aux_ok"]);
    EXPECT_TRUE(check["kept44"]);
    EXPECT_EQ(check["certificate"], Hex(zorv_test::read_file(Certs("rsa.der"))));
    EXPECT_TRUE(logHas("Profile id=0"));
    EXPECT_TRUE(logHas("Cert to QETA: rsa (id=0)"));
    EXPECT_TRUE(logHas("Request for create PKI data successfully done!"));

    // 64 bytes is the longest detached content a 59 may carry; a 65th would have it refused.
    const std::string content(64, '\x5C');
    const nlohmann::json answer =
        verify("mode=detached content=" + Hex(content) + " push=Approve-login expire=now+120");
    EXPECT_TRUE(answer["verified"]);
    EXPECT_EQ(answer["Ret2"], 64);
    EXPECT_EQ(answer["content"], Hex(content));
    const auto pushes = app::CallsOf("showPush");
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].text, "Approve-login");
    // The expiry is an absolute time, set when the message is sent, while the prompt receives the
    // seconds that remain. If the clock passes a full second in between, 120 becomes 119.
    EXPECT_GE(pushes[0].number, 119);
    EXPECT_LE(pushes[0].number, 120);

    deliver("send 60 0x300");
    deliver("send 64 0 40 0");
    EXPECT_EQ(statuses().back(), Zorv::GUIStatus::Connected);
    EXPECT_EQ(Zorv::ConnectionSession::instance().run().deliveredAuthType(), 3);
}

// Repeats the request with the same profile and certificate, so a difference between neighbouring
// keys can't come from the input. The assertion on the verdict comes first, so a failed answer is
// reported with its full text before its key is used.
TEST_F(ServicePki, EveryAnswerPassesTheChecksAndCarriesANewKey) {
    link();
    std::vector<std::string> keys;
    for (int i = 0; i < 3; ++i) {
        const nlohmann::json check = create(0);
        ASSERT_TRUE(check["ok"]) << check.dump();
        keys.push_back(check["privateKey"]);
    }
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);
}

// An index without a profile, a negative one and a profile without a certificate id end in the
// same code, 79. The first two are also checked to leave the record unchanged, and the log shows
// that signing was not begun for any of them.
TEST_F(ServicePki, MissingProfilesAnswer79AndSignNothing) {
    link();
    for (int32_t id : {5, -1}) {
        SCOPED_TRACE(id);
        const nlohmann::json check = create(id);
        EXPECT_EQ(check["Ret1"], 79);
        EXPECT_EQ(check["Ret2"], 0);
        EXPECT_TRUE(check["unchanged"]);
    }
    zorv_test::UseProfile({});  // no certificate id
    EXPECT_EQ(create(0)["Ret1"], 79);
    EXPECT_FALSE(logHas("Creating PKCS#7"));
    EXPECT_TRUE(logHas("Request for create PKI data error: 79"));
}

// Each row gives the options for the fake and the expected answer: the verdict, the content length
// in Ret2 and whether a prompt may appear. A prompt needs both a good signature and a push text,
// so the tampered row, which has a text, must show none.
TEST_F(ServicePki, GatewaySignaturesAreCheckedBeforeAnyPrompt) {
    link();
    const std::string content = Hex(std::string(32, '\x11'));
    const struct {
        const char* what;
        std::string options;
        bool verified;
        int ret2;
        bool prompt;
    } cases[] = {
        {"attached", "mode=attached content=" + content, true, 32, false},
        {"attached with a push text", "mode=attached content=" + content + " push=Ok expire=now+60", true, 32, true},
        {"detached, 64 bytes", "mode=detached content=" + Hex(std::string(64, 'q')), true, 64, false},
        {"detached, 65 bytes: refused unread", "mode=detached content=" + Hex(std::string(64, 'q')) + " clen=65",
         false, 0, false},
        {"tampered, with a push text", "mode=attached content=" + content + " tamper=1 push=Ok expire=now+60",
         false, 0, false},
        {"detached, other content", "mode=detached content=" + content + " clen=31", false, 31, false},
        {"lengths past the record", "mode=attached content=" + content + " p7len=18000 pushlen=385", false, 0,
         false},
    };
    // Three refusals differ in Ret2. With clen=65 the length is over the limit, and with 18000 +
    // 385 = 18385 the lengths pass the 18384-byte area, so both return 0 and an empty payload.
    // With clen=31 the lengths are valid but the signature covers 32 bytes, so the 31 bytes come
    // back along with the refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the calls recorded for the row before; otherwise its prompt would be counted
        // again below.
        app::Reset();
        const nlohmann::json answer = verify(c.options);
        EXPECT_EQ(answer["verified"], c.verified);
        EXPECT_EQ(answer["Ret1"], 0);
        EXPECT_EQ(answer["Ret2"], c.ret2);
        // Ret1 is 0 for both outcomes, so the verdict can be read only from Ret3: 0 for verified,
        // 78 for refused.
        EXPECT_EQ(answer["Ret3"], c.verified ? 0 : 78);
        if (c.ret2 == 0) {
            EXPECT_TRUE(answer["payloadZero"]);
        }
        EXPECT_EQ(app::CallsOf("showPush").size(), c.prompt ? 1u : 0u);
    }
    EXPECT_TRUE(logHas("PKI syn packet: pubKeyLen 65 exceeds buffer 64, packet rejected"));
    EXPECT_TRUE(logHas("PKCS#7 from QETA check ERROR!"));
    EXPECT_TRUE(logHas("Detached PKCS#7 from QETA checked OK!"));
    EXPECT_TRUE(logHas("Request for verify PKI done with error!"));
}

TEST_F(ServicePki, AKeyAgreementWhileAKeepAliveRuns) {
    // The 58 is handled on the receive thread while another thread's 41
    // exchange runs on the client-to-service socket.
    ASSERT_TRUE(service_.command("delay 41 1500"));
    link();
    std::thread keepAlive([] {
        ServiceMessageBuffer msg(Request_KeepAlive);
        EXPECT_TRUE(IPC_SendToService(msg.get()));
    });
    // Waits until the fake has received the 41. From then on its answer is held back for 1500 ms,
    // and the 58 is sent inside that gap.
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 1));
    const nlohmann::json check = create(0);
    EXPECT_TRUE(check["ok"]) << check.dump();
    // No record has gone out on the client-to-service socket yet, so the 41 is still unanswered
    // when the verdict on the 58 is in. A handler that waited for the running exchange would fail
    // here.
    EXPECT_TRUE(service_.records("out", "cl_srv").empty()) << "the 58 should have been answered first";
    keepAlive.join();
}

// --- Sizes and expiry with stand-ins ----------------------------------------------

unsigned g_signatureLen = 0;
// Set by the test before each call and read by SizedSigner, as is the signature length above it.
// The signer has a fixed signature without room for further parameters, so globals carry the sizes
// in.
int g_auxLen = 0;
int g_signerCalls = 0;

// Stands in for signing and reports success with blobs of the wanted sizes. The signature is
// filled with 0x53 and the aux-info with 0x41, so the border between neighbouring blobs can be
// seen in the answer. It writes without looking at the capacity of the buffers, so the chosen
// lengths must fit them.
int SizedSigner(unsigned, const std::vector<uint8_t>&, void*, unsigned, char* out, unsigned* outLen,
                TCertAUXInfoStream_t* aux, int* auxLen) {
    ++g_signerCalls;
    std::memset(out, 0x53, g_signatureLen);
    *outLen = g_signatureLen;
    std::memset(aux->base, 0x41, size_t(g_auxLen));
    *auxLen = g_auxLen;
    return 0;
}

// A listed certificate of `derLen` bytes with the current profile's id.
void ListCertificateOf(uint32_t derLen) {
    CERTIFICATE cert;
    const std::vector<unsigned char> id(32, 0x77);
    std::memcpy(cert.id, id.data(), 32);
    // The filling need not be a real certificate, since the tests using it replace the signer.
    // derLen must not exceed the size of the der array.
    std::memset(cert.der, 0x30, derLen);
    cert.derLen = derLen;
    cert.nickname = "sized";
    {
        std::lock_guard<std::mutex> lock(g_mx_Certificates);
        // Replaces the whole list, so the fixture's own certificates are gone until the next SetUp
        // reads them again.
        g_CERTIFICATES = {cert};
    }
    zorv_test::UseProfile(id);
}

// The blobs share 18384 bytes from offset 48 on. The fixed parts are the public key with 64 and
// the private key with 32 bytes, so the third row gives 8000 + 64 + 9888 + 32 + 400 = 18384, and
// one more signature byte is answered with -4.
TEST_F(ServicePki, TheBlobsMustFitTheByteArea) {
    pki::SetSignerForTest(&SizedSigner);
    const struct {
        uint32_t cert;
        unsigned signature;
        int aux;
        int32_t result;
    } cases[] = {
        {8000, 10000, 400, -4},  // 18496
        {8000, 9000, 400, 0},    // 17496
        {8000, 9888, 400, 0},    // 18384: just fits
        {8000, 9889, 400, -4},   // 18385
        {1000, 1500, 200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        ListCertificateOf(c.cert);
        g_signatureLen = c.signature;
        g_auxLen = c.aux;
        ServicePipeMessage_t sent{};
        sent.code = Request_SrvCreatePKIData;
        // Plants a mark at offset 40, between the five lengths and the expiry field's place. The
        // answer must carry it back unchanged, which a handler that cleared the header would not
        // do.
        PutU32(sent, 40, 0xA5A5A5A5);
        const ServicePipeMessage_t msg = Handle(sent);
        EXPECT_EQ(msg.Ret1, c.result);
        EXPECT_EQ(msg.Ret2, 0);
        if (c.result != 0) {
            EXPECT_EQ(std::memcmp(msg.data, sent.data, sizeof msg.data), 0) << "a refusal keeps the payload";
            continue;
        }
        // Ret3 counts from the start of the data at offset 20, so it includes the 28 bytes before
        // the blobs. For the last row that is 28 + 1000 + 64 + 1500 + 32 + 200 = 2824.
        EXPECT_EQ(msg.Ret3, 28 + c.cert + 64 + c.signature + 32 + uint32_t(c.aux));
        // Each blob starts where the one before it ends. The checks below read the bytes on both
        // sides of these borders, so a shift by a single byte shows up.
        const uint32_t pub = 48 + c.cert, sig = pub + 64, priv = sig + c.signature, aux = priv + 32;
        EXPECT_EQ(GetU32(msg, 20), c.cert);
        EXPECT_EQ(GetU32(msg, 24), 64u);
        EXPECT_EQ(GetU32(msg, 28), c.signature);
        EXPECT_EQ(GetU32(msg, 32), 32u);
        EXPECT_EQ(GetU32(msg, 36), uint32_t(c.aux));
        EXPECT_EQ(GetU32(msg, 40), 0xA5A5A5A5u);
        EXPECT_EQ(GetU8(msg, pub - 1), 0x30);
        EXPECT_EQ(GetU8(msg, sig), 0x53);
        EXPECT_EQ(GetU8(msg, priv - 1), 0x53);
        EXPECT_EQ(GetU8(msg, aux), 0x41);
        EXPECT_EQ(GetU8(msg, aux + c.aux - 1), 0x41);
        if (c.cert == 1000) {  // the layout of the record's own example
            EXPECT_EQ(pub, 1048u);
            EXPECT_EQ(sig, 1112u);
            EXPECT_EQ(priv, 2612u);
            EXPECT_EQ(aux, 2644u);
        }
    }
    EXPECT_TRUE(logHas("Error: SynRQ data exceeds buffer capacity!"));
}

int SignerResult = 0;
// Returns the chosen code and leaves the output buffers and lengths as they were, as a signing
// that produced nothing.
int FailingSigner(unsigned, const std::vector<uint8_t>&, void*, unsigned, char*, unsigned*, TCertAUXInfoStream_t*,
                  int*) {
    return SignerResult;
}

// Two signing results stop the running connection attempt; with none
// running nothing is left set that would stop the next one.
TEST_F(ServicePki, TwoSigningResultsStopTheAttempt) {
    pki::SetSignerForTest(&FailingSigner);
    // Only -106 and -7 set the stop flag, and only while an attempt is running. The error id is a
    // separate matter: -7 records it in the idle case too, and -106 records none.
    const struct {
        int result;
        bool running;
        bool stops;
        const char* errorId;
    } cases[] = {{-106, true, true, ""},  {-7, true, true, "01-0051-0"}, {-3, true, false, ""},
                 {51, true, false, ""},   {-106, false, false, ""},     {-7, false, false, "01-0051-0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.result << (c.running ? ", attempt running" : ", idle"));
        // Starts each row from a fresh context. The third row expects neither a stop nor an error
        // id, although the second has just produced both.
        ResetContext();
        zorv_test::SetThreadRunning(c.running);
        SignerResult = c.result;
        const ServicePipeMessage_t msg = Create(0);
        // Switched off before the checks, so that no later test finds an attempt marked as
        // running.
        zorv_test::SetThreadRunning(false);
        EXPECT_EQ(msg.Ret1, c.result);
        EXPECT_EQ(zorv_test::StopFlag(), c.stops);
        EXPECT_EQ(Zorv::ConnectionSession::instance().run().lastErrorId(), c.errorId);
    }
}

bool g_verdict = true;
// Answers without looking at its arguments, with 0 for a good signature and -1 for a bad one.
// Records with made-up signature bytes can thus get as far as the prompt.
int DetachedStandIn(void*, unsigned, char*, unsigned) { return g_verdict ? 0 : -1; }

// The wall clock reads this second while a test is on it.
constexpr int64_t kFixedNow = 1'700'000'000;
// A plain function, because the clock takes its source as a function pointer. With a fixed second
// the remaining time can be compared exactly, without the tolerance that the test through the fake
// needs.
int64_t FixedNow() { return kFixedNow; }

// Puts the wall clock at kFixedNow for its lifetime.
class FixedWallClock {
public:
    // SetWallSeconds hands back the source it replaces. Keeping it lets the destructor restore
    // precisely that one, also when an ASSERT leaves the test early.
    FixedWallClock() : previous_(Zorv::Clock::SetWallSeconds(&FixedNow)) {}
    ~FixedWallClock() { Zorv::Clock::SetWallSeconds(previous_); }
    // A copy would restore the clock a second time when it is destroyed, possibly while the
    // original still relies on the fixed second.
    FixedWallClock(const FixedWallClock&) = delete;
    FixedWallClock& operator=(const FixedWallClock&) = delete;

private:
    Zorv::Clock::WallSecondsSource previous_;
};

// Both limits are inside the range: 1 and 300 are passed on as they are. 0, 301 and a time already
// past are replaced with 60 seconds, and the prompt is still shown.
TEST_F(ServicePki, PushExpiryBetween1And300SecondsElse60) {
    pki::SetDetachedVerifierForTest(&DetachedStandIn);
    const FixedWallClock clock;
    const struct {
        int64_t offset;
        int seconds;
    } cases[] = {{120, 120}, {1, 1}, {300, 300}, {0, 60}, {301, 60}, {-5, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        app::Reset();
        ServicePipeMessage_t msg{};
        msg.code = Request_SrvVerifyPKI;
        const std::string p7 = "signature", content = "abc", push = "Confirm 12ch";
        // The lengths stand at offsets 24, 28 and 40, the expiry at 44. The blobs follow from 48
        // in the order signature, content, push text: here 9, 3 and 12 bytes, so they begin at 48,
        // 57 and 60. The lengths are not stored in the order of the blobs.
        PutU32(msg, 24, uint32_t(content.size()));
        PutU32(msg, 28, uint32_t(p7.size()));
        PutU32(msg, 40, uint32_t(push.size()));
        PutU32(msg, 44, uint32_t(kFixedNow + c.offset));
        PutBytes(msg, 48, p7 + content + push);
        msg = Handle(msg);
        EXPECT_EQ(msg.Ret3, 0u);
        const auto pushes = app::CallsOf("showPush");
        ASSERT_EQ(pushes.size(), 1u);
        EXPECT_EQ(pushes[0].text, push);
        EXPECT_EQ(pushes[0].number, c.seconds);
    }
    EXPECT_TRUE(logHas("Push pinExpire suspicious, fallback to 60s"));
}

TEST_F(ServicePki, ThreeLengthsOf59MustFitTogether) {
    pki::SetDetachedVerifierForTest(&DetachedStandIn);
    // Needed for the rows with a content length of 0, whose signature is expected to bring its
    // content along. It accepts them and reports empty content.
    pki::SetAttachedVerifierForTest([](char*, unsigned, char*, unsigned* outLen) {
        *outLen = 0;
        return 0;
    });
    // The limit applies to the sum, which has to be formed in more than 32 bits. 0xFFFFFFF0 + 0x20
    // would wrap to 0x10, and 100 + 1 + 0xFFFFFFFF to 100; both would then look as if they fitted.
    const struct {
        uint32_t p7, content, push;
        bool fits;
    } cases[] = {
        {18384 - 64 - 10, 64, 10, true},
        {18384 - 64 - 10, 64, 11, false},
        {18384, 0, 0, true},
        {18385, 0, 0, false},
        {0xFFFFFFF0u, 0, 0x20, false},  // would wrap in 32 bits
        {100, 1, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p7);
        ServicePipeMessage_t msg{};
        msg.code = Request_SrvVerifyPKI;
        PutU32(msg, 24, c.content);
        PutU32(msg, 28, c.p7);
        PutU32(msg, 40, c.push);
        // Fills the blob area but spares the 28 bytes with the lengths. The filling makes the
        // clearing visible: a refused record must come back with its whole payload zero, lengths
        // included.
        std::memset(msg.data + 28, 0x61, sizeof msg.data - 28);
        msg = Handle(msg);
        EXPECT_EQ(msg.Ret3, c.fits ? 0u : 78u);
        if (!c.fits) {
            EXPECT_EQ(msg.Ret2, 0);
            for (unsigned char b : msg.data)
                ASSERT_EQ(b, 0);
        }
    }
}

// --- Mends: the key, its wiping, failures ---------------------------------------

int RefusingRandom(uint8_t*, int32_t, uint32_t) { return 1; }

TEST_F(ServicePki, ARefusedRandomNumberAnswersMinus8AndSignsNothing) {
    pki::SetSignerForTest(&SizedSigner);
    // Other tests use the same signer and leave their calls in the counter, so it starts again
    // from zero here.
    g_signerCalls = 0;
    pki::SetRandomSourceForTest(&RefusingRandom);
    const ServicePipeMessage_t msg = Create(0);
    // The generator's own code, 1, goes only to the log; the answer carries -8. The signer's count
    // of 0 shows that a failed key ends the work before anything is signed.
    EXPECT_EQ(msg.Ret1, -8);
    EXPECT_EQ(msg.Ret2, 0);
    EXPECT_EQ(g_signerCalls, 0);
    EXPECT_TRUE(logHas("The random generator refused the private key: 1"));
    EXPECT_TRUE(logHas("Request for create PKI data error: -8"));
}

// An exception in place of an error code, to reach the handler's outer catch from deep inside the
// creation of the key.
int ThrowingRandom(uint8_t*, int32_t, uint32_t) { throw std::runtime_error("no randomness"); }

// An exception must not leave the service without an answer. For a 58 it becomes -1 in Ret1, for a
// 59 the refusal 78 in Ret3.
TEST_F(ServicePki, AThrowingHandlerStillAnswers) {
    pki::SetRandomSourceForTest(&ThrowingRandom);
    const ServicePipeMessage_t create = Create(0);
    EXPECT_EQ(create.Ret1, -1);
    EXPECT_EQ(create.Ret2, 0);
    EXPECT_TRUE(logHas("Service message 58 not handled: no randomness"));

    // A prompt that throws after a good signature: the refusal goes back.
    pki::SetDetachedVerifierForTest(&DetachedStandIn);
    app::SetThrowingCall("showPush");
    ServicePipeMessage_t msg{};
    msg.code = Request_SrvVerifyPKI;
    PutU32(msg, 24, 3);
    PutU32(msg, 28, 4);
    PutU32(msg, 40, 2);
    // Lengths 4, 3 and 2 divide this into the signature "p7p7", the content "abc" and the push
    // text "Ok". The text has to be there, since without it the prompt that throws would not be
    // called.
    PutBytes(msg, 48, "p7p7abcOk");
    msg = Handle(msg);
    EXPECT_EQ(msg.code, uint32_t(Request_SrvVerifyPKI));
    EXPECT_EQ(msg.Ret3, 78u);
}

// One call of the wipe observer: the label of the buffer and whether all its bytes were zero at
// that moment.
struct Wiped {
    std::string what;
    bool zero;
};
std::vector<Wiped> g_wiped;
// Reads the buffer during the call and keeps only the result, not the pointer, because the memory
// may be released right after. A size of 0 counts as zeroed.
void RecordWipe(const void* data, size_t size, const char* what) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool zero = true;
    for (size_t i = 0; i < size; ++i)
        zero = zero && bytes[i] == 0;
    g_wiped.push_back({what, zero});
}

// The first round succeeds; in the second the random source refuses the key. The four buffers
// named below must be reported in both, so the early way out has to wipe as well. Order and
// repeats don't matter, but every reported buffer must be zero.
TEST_F(ServicePki, TheKeyItsCopiesAndTheSignatureAreWipedBeforeRelease) {
    g_GuiContext.nssPassword = "not-needed";
    for (int round = 0; round < 2; ++round) {
        g_wiped.clear();
        pki::SetWipeObserverForTest(&RecordWipe);
        if (round == 1)
            pki::SetRandomSourceForTest(&RefusingRandom);
        const ServicePipeMessage_t msg = Create(0);
        // Taken out straight after the request, so that the list holds the wipes of this one call.
        pki::SetWipeObserverForTest(nullptr);
        EXPECT_EQ(msg.Ret1, round == 0 ? 0 : -8);
        std::vector<std::string> names;
        for (const Wiped& w : g_wiped) {
            EXPECT_TRUE(w.zero) << w.what;
            names.push_back(w.what);
        }
        for (const char* needed : {"generator seed", "generator slot", "private key", "signature buffer"})
            EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;
        if (round == 0) {
            EXPECT_NE(std::find(names.begin(), names.end(), "key password"), names.end());
        }
    }
    // The global password pointer must not outlive the request, or it would point to a password
    // that has been wiped.
    EXPECT_EQ(nss_psswd, nullptr);
}

// --- Child processes: a frozen clock, a terminal ---------------------------------

std::string FrozenNow() {
    // The text is in UTC, to match the TZ=UTC that the child is started with. A plain date and
    // time without a leading @ makes libfaketime hold the clock still at that moment.
    const std::time_t now = std::time(nullptr);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::gmtime(&now));
    return text;
}

TEST_F(ServicePki, TwoKeysUnderAFrozenClockDiffer) {
    // The keys are made in a child because a preloaded library takes effect only when a process
    // starts. The ASAN option is needed since a sanitized program otherwise refuses to run when
    // another library is loaded ahead of the sanitizer's. With time standing still, a generator
    // seeded from the clock alone would give the same key twice.
    const std::string command =
        "TZ=UTC ASAN_OPTIONS=verify_asan_link_order=0 "
        "LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 FAKETIME='" +
        FrozenNow() + "' " + ZORV_SERVICE_CHILD + " keys '" + Certs("db") + "' rsa";
    int status = -1;
    const std::string out = zorv_test::command_output(command, &status);
    ASSERT_EQ(status, 0) << out;
    char key1[80] = {}, key2[80] = {};
    int rc1 = -99, rc2 = -99, frozen = 0;
    // Expects a result code and a key for each of two calls, then the child's own word on whether
    // its clock stood still. The width 79 leaves room for the NUL in the 80-byte arrays; 64 hex
    // digits are a 32-byte key.
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %79s %d %79s %d", &rc1, key1, &rc2, key2, &frozen), 5) << out;
    EXPECT_EQ(frozen, 1) << "the clock was not frozen: " << out;
    EXPECT_EQ(rc1, 0);
    EXPECT_EQ(rc2, 0);
    EXPECT_EQ(std::strlen(key1), 64u);
    EXPECT_STRNE(key1, key2);
}

TEST_F(ServicePki, APasswordedKeyWithoutPasswordFailsAtOnceAndNothingReachesTheTerminal) {
    zorv_test::TempDir dir;
    const std::string db = dir.file("db");
    // The child gets its own copy of the store, so whatever it does there leaves the fixture as it
    // was.
    ASSERT_EQ(std::system(("cp -r '" + Certs("pwdb") + "' '" + db + "'").c_str()), 0);
    const std::string result = dir.file("result");
    const std::string child = ZORV_SERVICE_CHILD;
    int master = -1;
    // Gives the child a terminal of its own. A password prompt would then appear at the master
    // end, even if the child opened its controlling terminal instead of using its standard
    // streams.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    // If exec fails, _exit ends the child at once, so it can't go on running the tests as a second
    // copy. The code 127 then fails the check of the exit status.
    if (pid == 0) {
        ::execl(child.c_str(), child.c_str(), "sign", db.c_str(), "rsa", result.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Whatever the child writes to its terminal, until it ends (or 30 s).
    std::string seen;
    int status = -1;
    const uint64_t deadline = zorv_test::monotonic_ms() + 30000;
    for (;;) {
        // The short poll lets the loop alternate between the output and the end of the child. Once
        // the child has closed its terminal, poll still reports an event and read fails, which is
        // why only a positive count is appended.
        pollfd p = {master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                seen.append(buffer, size_t(n));
        }
        if (::waitpid(pid, &status, WNOHANG) == pid)
            break;
        // A child that waits for a password would never end by itself. It is killed and then
        // reaped with a blocking wait; its status is no longer a normal exit, so the assertion
        // below ends the test.
        if (zorv_test::monotonic_ms() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the child waited, probably at its terminal";
            break;
        }
    }
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    // The child leaves its findings in a file, since its terminal must stay empty. -106 is one of
    // the two signing results that stop a running connection attempt.
    EXPECT_EQ(zorv_test::read_file(result), "-106 1\n");
    EXPECT_EQ(seen, "") << "written to the terminal";
}

}  // namespace
