// The feedback client against the HTTPS stand-in, with the user's
// certificate through the "pkcs11" provider: the bytes on the wire, the
// server checks that refuse a connection, the time-outs, the failures before
// any connection, and requests from many threads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
    std::vector<std::string> values;
    for (const auto& pair : request["headers"])
        if (pair[0].get<std::string>() == name)
            values.push_back(pair[1].get<std::string>());
    return values;
}

std::string Body(const json& request) {
    std::string hex = request["body"].get<std::string>(), bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST(FeedbackWire, RateWindowQuestionIsAGetWithAcceptAndNoBody) {
    UseUser("rsa");
    Service service;
    const HttpsResult result = Zorv::ShowRateWindowRequest(service.base(), {"u1", "login"});
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, R"({"ok":true})");
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["line"], "GET /api/v1/external/reviewers/request-status?userId=u1&userIdType=login HTTP/1.1");
    EXPECT_EQ(Header(requests[0], "Accept"), std::vector<std::string>{"application/json"});
    EXPECT_TRUE(Header(requests[0], "Content-Type").empty());
    EXPECT_TRUE(Header(requests[0], "Content-Length").empty());
    EXPECT_EQ(Body(requests[0]), "");
    EXPECT_EQ(requests[0]["peer"], CertificateHex(Certs("rsa.der")));
}

}  // namespace
