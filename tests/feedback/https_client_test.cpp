// The feedback client against the HTTPS stand-in, with the user's
// certificate through the "pkcs11" provider: the bytes on the wire, the
// server checks that refuse a connection, the time-outs, the failures before
// any connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <openssl/objects.h>
#include <openssl/x509.h>

#include "feedback_support.h"
#include "gui_https_client.h"
#include "ossl_test_util.h"

namespace {

using namespace feedback_test;
using Zorv::FASTAPI_Rate;
using Zorv::FASTAPI_Reject;
using Zorv::FASTAPI_User;
using Zorv::HttpsResult;
using nlohmann::json;

// A header's values, in order.
std::vector<std::string> Header(const json& request, const std::string& name) {
    // The journal keeps headers as [name, value] pairs, so a repeated header yields two values
    // here. Comparing with a one-element vector therefore also proves that the header was sent
    // once. The name is matched with its exact case, and an absent header gives an empty vector.
    std::vector<std::string> values;
    for (const auto& pair : request["headers"])
        if (pair[0].get<std::string>() == name)
            values.push_back(pair[1].get<std::string>());
    return values;
}

// Sorted, so two requests compare equal whatever the order of their headers; duplicates stay, so
// one extra header makes the lists differ.
std::vector<std::string> HeaderNames(const json& request) {
    std::vector<std::string> names;
    for (const auto& pair : request["headers"])
        names.push_back(pair[0].get<std::string>());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Body(const json& request) {
    // The body is journalled as hex, two digits a byte: "7b7d" gives "{}". The bound i + 1 keeps
    // substr on whole pairs.
    const std::string hex = request["body"].get<std::string>();
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The messages of the client log from the first failure line on.
std::vector<std::string> FailureLines(const ossl_test::LogCapture& log) {
    const std::vector<std::string> all = log.Messages();
    // rfind with position 0 can match only at the start of the message, which makes it a prefix
    // test. Without a failure line `first` is the end, and the result is empty.
    auto first = std::find_if(all.begin(), all.end(),
                              [](const std::string& m) { return m.rfind("Post https error: ", 0) == 0; });
    return {first, all.end()};
}

// The common name in the subject of a DER certificate file.
std::string SubjectCommonName(const std::string& path) {
    const std::vector<unsigned char> der = ossl_test::CertificateDer(path);
    // d2i_X509 moves the pointer it is given past the bytes it has parsed, so it gets this copy.
    const unsigned char* at = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &at, long(der.size())), &X509_free);
    if (!cert)
        return {};
    char name[256] = {};
    // The call returns the length of the text, or a negative value when the subject has no common
    // name; an empty name is treated like a missing one.
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, name, sizeof name) <= 0)
        return {};
    return name;
}

bool LoggedFrom(const ossl_test::LogCapture& log, const std::string& function) {
    return !log.Messages(function).empty();
}

// The list and the profile store are globals that outlive a test. Setting the RSA user before each
// test undoes what an earlier one cleared or replaced.
class FeedbackClient : public ::testing::Test {
protected:
    void SetUp() override { UseUser("rsa"); }
};

TEST_F(FeedbackClient, RateWindowQuestionIsAGetWithAcceptAndNoBody) {
    ossl_test::LogCapture log;
    Service service;
    const HttpsResult result = Zorv::ShowRateWindowRequest(service.base(), {"u1", "login"});
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, R"({"ok":true})");
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["line"],
              "GET /api/v1/external/reviewers/request-status?userId=u1&userIdType=login HTTP/1.1");
    EXPECT_EQ(Header(requests[0], "Accept"), std::vector<std::string>{"application/json"});
    EXPECT_TRUE(Header(requests[0], "Content-Type").empty());
    EXPECT_TRUE(Header(requests[0], "Content-Length").empty());
    EXPECT_EQ(Body(requests[0]), "");
    EXPECT_EQ(Header(requests[0], "Host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(service.port())});
    EXPECT_EQ(requests[0]["peer"], CertificateHex(Certs("rsa.der")));
    EXPECT_FALSE(LoggedFrom(log, "HttpsCheckRequest"));
}

// Values that would add, cut or end parameters, or add a header, arrive as
// the one value they are.
TEST_F(FeedbackClient, QueryValuesArriveWhole) {
    // The string with the zero byte is built with its length, 8, because a plain literal would end
    // at "nul". The empty string checks that a parameter without a value is still sent.
    const std::vector<std::string> values = {
        "a&userIdType=admin", "k=v", "x#frag", "1+1", "100%", "two words", "", "cr\r\nX-Injected: 1",
        std::string("nul\0byte", 8), "Иван Петров", "/?;:@$,"};
    Service service;
    // A harmless request gives the header names to compare with. It is also request 0 of this
    // service, which is why value i is found at i + 1 below.
    const std::vector<std::string> plainNames = [&] {
        Zorv::ShowRateWindowRequest(service.base(), {"plain", "t"});
        return HeaderNames(service.Requests().at(0));
    }();
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        // The "type " prefix makes the two parameters differ, so swapping them would show.
        const HttpsResult result = Zorv::ShowRateWindowRequest(service.base(), {values[i], "type " + values[i]});
        EXPECT_EQ(result.status, 200);
        const json request = service.Requests().at(i + 1);
        const json& query = request["query"];
        ASSERT_EQ(query.size(), 2u) << query.dump();
        // Each parameter maps to the array of its values. Sent unescaped, "a&userIdType=admin"
        // would arrive as userId "a" and a second userIdType "admin", and both comparisons would
        // fail.
        EXPECT_EQ(query["userId"], json::array({values[i]}));
        EXPECT_EQ(query["userIdType"], json::array({"type " + values[i]}));
        // This catches the line break value: unescaped, its "X-Injected" would appear as one more
        // header name.
        EXPECT_EQ(HeaderNames(request), plainNames);
    }
}

TEST_F(FeedbackClient, PathPrefixAndTrailingSlashOfTheBase) {
    Service service;
    const FASTAPI_Rate rate;
    // The API path is appended to the base as it stands: "/p" gives "/p/api/...", and a base
    // ending in "/" gives "//api/...".
    Zorv::RateRequest(service.base() + "/p", rate);
    Zorv::RateRequest(service.base() + "/", rate);
    Zorv::CancelRequest(service.base() + "/p", FASTAPI_Reject{});
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["line"], "POST /p/api/v1/external/reviews HTTP/1.1");
    EXPECT_EQ(requests[1]["line"], "POST //api/v1/external/reviews HTTP/1.1");
    EXPECT_EQ(requests[2]["line"], "POST /p/api/v1/external/reviews/reject HTTP/1.1");
}

// The bodies are python's compact sorted JSON of themselves, with one
// Content-Type and one Accept.
TEST_F(FeedbackClient, RatingBodiesAreCompactSortedJson) {
    struct Case {
        FASTAPI_Rate rate;
        std::string expected;  // empty: only python's check
    };
    // The first two rows pin the exact bytes, including empty strings and empty arrays, which are
    // sent and not left out. The others cover escaping: quotes, a backslash, control characters,
    // and UTF-8 sequences of two, three and four bytes.
    const std::vector<Case> cases = {
        {{"app", 5, "", {}, {}, {"u", "t"}},
         R"({"appId":"app","comment":"","fixTags":[],"mark":5,"personalTags":[],"user":{"userId":"u","userIdType":"t"}})"},
        {{"", 0, "", {}, {}, {}},
         R"({"appId":"","comment":"","fixTags":[],"mark":0,"personalTags":[],"user":{"userId":"","userIdType":""}})"},
        {{"a", 255, "Отлично, \"спасибо\"", {"быстро", "q\"uote"}, {"\\back"}, {"Пётр", "тип"}}, ""},
        {{"a", 3, std::string("ctl \x01\x1f\t\n\r\b\f end"), {"\x7f"}, {}, {"u", "t"}}, ""},
        {{"a", 4, "four bytes \xF0\x9F\x98\x80 and \xE2\x82\xAC", {"\xF0\x9F\x91\x8D"}, {"\xC3\xA9"}, {"u", "t"}}, ""},
    };
    Service service;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const HttpsResult result = Zorv::RateRequest(service.base(), cases[i].rate);
        EXPECT_EQ(result.status, 200);
        // One service takes every case, so case i is the i-th request in its journal.
        const json request = service.Requests().at(i);
        EXPECT_TRUE(request["canonical_json"].get<bool>()) << Body(request);
        if (!cases[i].expected.empty()) {
            EXPECT_EQ(Body(request), cases[i].expected);
        }
        // Canonical form alone does not prove that the content is right, so the body is parsed
        // again and compared with the input; 255 must come back as that number.
        const json back = json::parse(Body(request));
        EXPECT_EQ(back["mark"].get<int>(), cases[i].rate.mark);
        EXPECT_EQ(back["comment"], cases[i].rate.comment);
        EXPECT_EQ(back["fixTags"], cases[i].rate.fixTags);
        EXPECT_EQ(Header(request, "Content-Type"), std::vector<std::string>{"application/json; charset=utf-8"});
        EXPECT_EQ(Header(request, "Accept"), std::vector<std::string>{"application/json"});
    }
}

TEST_F(FeedbackClient, RefusalBodyHasItsThreeKeys) {
    Service service;
    Zorv::CancelRequest(service.base(), {"app", {"Иван", "t"}, "later"});
    const json request = service.Requests().at(0);
    EXPECT_EQ(Body(request), R"({"appId":"app","rejectStatus":"later","user":{"userId":"Иван","userIdType":"t"}})");
    EXPECT_TRUE(request["canonical_json"].get<bool>());
    EXPECT_EQ(Header(request, "Content-Type"), std::vector<std::string>{"application/json; charset=utf-8"});
}

TEST_F(FeedbackClient, InvalidUtf8ThrowsBeforeAnyConnection) {
    Service service;
    FASTAPI_Rate rate;
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. 0xFF, used below, cannot
    // occur in UTF-8 at all. The JSON library throws type_error when it serializes such text.
    rate.comment = "bad \xC3\x28";
    EXPECT_THROW(Zorv::RateRequest(service.base(), rate), nlohmann::json::type_error);
    FASTAPI_Reject reject;
    reject.user.userId = "\xFF";
    EXPECT_THROW(Zorv::CancelRequest(service.base(), reject), nlohmann::json::type_error);
    // The service runs only so that this count means something: a connection made before the throw
    // would have been journalled.
    EXPECT_EQ(service.Accepts(), 0);
}

// The certificate names ::1 alone: the HTTP library's own address matcher
// reads past a 4-byte IP entry when the host is IPv6.
TEST_F(FeedbackClient, Ipv6LoopbackNamesTheHostInBrackets) {
    ServiceOptions options;
    options.host = "::1";
    options.certificate = "v6only";
    Service service(options);
    const HttpsResult result = Zorv::RateRequest(service.base(), FASTAPI_Rate{});
    EXPECT_EQ(result.status, 200);
    const json request = service.Requests().at(0);
    EXPECT_EQ(Header(request, "Host"), std::vector<std::string>{"[::1]:" + std::to_string(service.port())});
}

TEST_F(FeedbackClient, EcdsaUserIsThePeerCertificate) {
    // Replaces the RSA user that SetUp has put in place; the list holds one certificate at a time.
    UseUser("ec");
    Service service;
    EXPECT_EQ(Zorv::RateRequest(service.base(), FASTAPI_Rate{}).status, 200);
    EXPECT_EQ(service.Requests().at(0)["peer"], CertificateHex(Certs("ec.der")));
}

// Any HTTP status comes back with its body, unlogged; a redirection is not
// followed.
TEST_F(FeedbackClient, StatusesComeBackWithTheirBodies) {
    for (const int status : {200, 302, 500}) {
        SCOPED_TRACE(status);
        ossl_test::LogCapture log;
        ServiceOptions options;
        options.status = status;
        // The body carries the status, for example {"status":302}, so a body from another answer
        // would not match.
        options.body = R"({"status":)" + std::to_string(status) + "}";
        Service service(options);
        const HttpsResult result = Zorv::PostHttps(service.base() + "/x", "{}");
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.body, options.body);
        // For 302 this is the proof that the redirection is not followed; for 500, that the
        // request is not repeated.
        EXPECT_EQ(service.Requests().size(), 1u);
        EXPECT_FALSE(LoggedFrom(log, "HttpsCheckRequest"));
    }
}

// Servers the client must not trust: nothing is sent, the result is empty
// and the failure is logged line by line.
TEST_F(FeedbackClient, UntrustedServersAreRefused) {
    struct Case {
        std::string certificate;
        std::string host;
    };
    const std::vector<Case> cases = {
        {"stranger", "127.0.0.1"},  // a CA outside the user's database
        {"expired", "127.0.0.1"},
        {"othername", "127.0.0.1"},  // names other.test only
        {"v4only", "::1"},           // no IP:::1
        {"v6only", "127.0.0.1"},     // no IP:127.0.0.1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate);
        ossl_test::LogCapture log;
        ServiceOptions options;
        options.certificate = c.certificate;
        options.host = c.host;
        Service service(options);
        // The address has a query so that the log check below can show it being dropped: the
        // expected line is "Path /r", without "?q=1".
        const HttpsResult result = Zorv::PostHttps(service.base() + "/r?q=1", "{\"a\":1}");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.body, "");
        EXPECT_TRUE(service.Requests().empty());
        // The TCP connection is accepted and the refusal comes during the TLS handshake, hence one
        // accept and no request. A second accept would mean a retry.
        EXPECT_EQ(service.Accepts(), 1);

        const std::vector<std::string> lines = FailureLines(log);
        // The comparison covers everything from the first failure line to the end of the log, so
        // an additional line after these four fails the test too.
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "Post https error: " +
                                 std::to_string(static_cast<int>(httplib::Error::SSLServerVerification)),
                             "Host " + c.host, "Port " + std::to_string(service.port()), "Path /r"}));
    }
}

// The user's id and comment, in the query or the body, and the client
// certificate, whose subject names the user, stay out of the log of a failed
// exchange, which goes into the log bundle: its lines are the error, the
// host, the port and the path.
TEST_F(FeedbackClient, AFailedExchangeLogsNeitherTheUserNorTheComment) {
    const std::string commonName = SubjectCommonName(Certs("rsa.der"));
    // An empty name would be found at position 0 of any text, and the search for it below would
    // say nothing.
    ASSERT_FALSE(commonName.empty());
    const std::string userId = "u-7731-sidorov";
    const std::string comment = "the tunnel drops every evening";
    FASTAPI_Rate rate;
    rate.appId = "zorvlink";
    rate.mark = 2;
    rate.comment = comment;
    rate.user = {userId, "login"};
    const FASTAPI_Reject reject{"zorvlink", {userId, "login"}, "later"};
    ServiceOptions options;
    options.certificate = "stranger";
    Service service(options);
    // The lambdas hold references to the service and the two requests above, and run only in the
    // loop below. `path` is what the log may show: for the question, the path without the query
    // that carries the user id.
    const struct {
        const char* what;
        std::function<HttpsResult()> request;
        std::string path;
    } cases[] = {
        {"rating", [&] { return Zorv::RateRequest(service.base(), rate); }, "/api/v1/external/reviews"},
        {"refusal", [&] { return Zorv::CancelRequest(service.base(), reject); }, "/api/v1/external/reviews/reject"},
        {"question", [&] { return Zorv::ShowRateWindowRequest(service.base(), rate.user); },
         "/api/v1/external/reviewers/request-status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ossl_test::LogCapture log;
        EXPECT_EQ(c.request().status, 0);
        const std::vector<std::string> lines = FailureLines(log);
        // Fatal on a wrong count, because the lines are indexed next.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], "Host 127.0.0.1");
        EXPECT_EQ(lines[2], "Port " + std::to_string(service.port()));
        EXPECT_EQ(lines[3], "Path " + c.path);
        EXPECT_FALSE(LoggedFrom(log, "print_cert_info"));
        const std::string text = log.Text();
        // The searches use single words without spaces or special characters, so they match
        // whether the text was logged raw, as JSON or percent-encoded.
        EXPECT_EQ(text.find("sidorov"), std::string::npos);
        EXPECT_EQ(text.find("evening"), std::string::npos);
        EXPECT_EQ(text.find(commonName), std::string::npos);
        EXPECT_EQ(text.find("Subject"), std::string::npos);
    }
}

// Failures before any connection.
TEST_F(FeedbackClient, NoUsableCertificateStopsBeforeConnecting) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // The first 31 bytes of the listed id: a lookup that compared only the bytes given would
    // wrongly find the certificate.
    std::vector<unsigned char> shortId = TestId();
    shortId.pop_back();
    const std::vector<Case> cases = {
        {"certificate gone from the list", [] { ClearCertificates(); }},
        {"no active profile", [] { ClearActiveProfile(); }},
        {"31-byte id", [shortId] { UseProfileCertificateId(shortId); }},
    };
    Service service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the full state before each case; otherwise the list emptied by the first case
        // would make the later ones fail for the wrong reason.
        UseUser("rsa");
        c.arrange();
        ossl_test::LogCapture log;
        try {
            Zorv::RateRequest(service.base(), FASTAPI_Rate{});
            // Reached only when the request returns normally. An exception of an unrelated type is
            // not caught below and fails the test as well.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Got corrupted openssl environment");
        }
        EXPECT_TRUE(log.Contains("Got corrupted openssl environment"));
    }
    // Counted once after the loop, so it covers all three cases.
    EXPECT_EQ(service.Accepts(), 0);
}

TEST_F(FeedbackClient, MalformedAddressThrowsTheParsersText) {
    try {
        // An address with a user and password is rejected while it is parsed, so no service is
        // needed. The exact match also shows that the message does not repeat the address.
        Zorv::GetHttps("https://u:pw@127.0.0.1/", "");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid URL");
    }
}

// Silent after accept: the 5-second connection time-out from the accept;
// request read and never answered: the 10-second read time-out from the
// request's arrival.
TEST_F(FeedbackClient, TimeOutsEndTheExchange) {
    struct Case {
        std::string mode;
        int seconds;
        const char* from;
        size_t requests;
    };
    // "silent" leaves no request in the journal, so its time is counted from the accept; "hold"
    // has read one, and is counted from that.
    for (const Case& c : {Case{"silent", 5, "accept", 0}, Case{"hold", 10, "request", 1}}) {
        SCOPED_TRACE(c.mode);
        ossl_test::LogCapture log;
        ServiceOptions options;
        options.mode = c.mode;
        Service service(options);
        const HttpsResult result = Zorv::PostHttps(service.base() + "/t", "{}");
        // Taken before the journal is read, so that reading it does not add to the measured time.
        // The journal's times come from the same monotonic clock.
        const uint64_t end = zorv_test::monotonic_ms();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.body, "");
        EXPECT_EQ(service.Requests().size(), c.requests);
        const uint64_t start = service.FirstTimeMs(c.from);
        // 0 means that there is no such record, and the difference below would then be
        // meaningless.
        ASSERT_NE(start, 0u);
        // One second early and two late are tolerated: 4000 to 7000 ms for "silent", 9000 to 12000
        // ms for "hold". The subtraction is unsigned, so an end before the start wraps to a huge
        // value and fails here.
        EXPECT_LE(end - start, static_cast<uint64_t>(c.seconds + 2) * 1000);
        EXPECT_GE(end - start, static_cast<uint64_t>(c.seconds - 1) * 1000);
        EXPECT_FALSE(FailureLines(log).empty());
    }
}

}  // namespace
