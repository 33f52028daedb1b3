// Requests from many threads while the certificate list is listed again and
// again; the sanitizer tree runs it with 100 threads under AddressSanitizer
// and with 8 under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "certificate_module.h"
#include "feedback_support.h"
#include "gui_https_client.h"

namespace {

using namespace feedback_test;
using nlohmann::json;

// Requests from many threads while the certificate list is listed again
// and again: every request carries the user's certificate.
TEST(FeedbackThreads, RequestsBesideCertificateListRefills) {
    UseUser("rsa");
    // The listing's own id of the user.
    ASSERT_EQ(GetCertificates(), 0);
    std::vector<unsigned char> id;
    {
        std::lock_guard<std::mutex> lock(g_mx_Certificates);
        for (const CERTIFICATE& c : g_CERTIFICATES)
            if (c.nickname == "rsa")
                id.assign(c.id, c.id + sizeof c.id);
    }
    ASSERT_EQ(id.size(), 32u);
    UseProfileCertificateId(id);

    const int threads = ZORV_FEEDBACK_THREADS;
    Service service;
    std::atomic<bool> done{false};
    std::thread refill([&] {
        while (!done)
            GetCertificates();
    });
    std::atomic<int> ok{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            Zorv::FASTAPI_Rate rate;
            rate.mark = static_cast<uint8_t>(i);
            if (Zorv::RateRequest(service.base(), rate).status == 200)
                ++ok;
        });
    for (auto& t : workers)
        t.join();
    done = true;
    refill.join();
    EXPECT_EQ(ok, threads);
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), static_cast<size_t>(threads));
    for (const json& r : requests)
        EXPECT_EQ(r["peer"], CertificateHex(Certs("rsa.der")));
}

}  // namespace
