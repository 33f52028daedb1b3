#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/net_helper.h"

namespace {

// Numeric texts and "localhost" only: no test depends on the network.
TEST(ResolveDns, NumericTextsAndLocalhost) {
    struct Case {
        const char* host;
        uint32_t address;
    } cases[] = {
        {"127.0.0.1", 0x7F000001},
        {"10.1.2.3", 0x0A010203},
        {"255.255.255.255", 0xFFFFFFFF},
        {"0.0.0.0", 0},
        {"localhost", 0x7F000001},
        {"::1", 0},  // IPv6 only
        {"fe80::1", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveDNS_UL(c.host), c.address) << c.host;
}

TEST(ResolveDns, TextForm) {
    EXPECT_EQ(resolveDNS_STR("192.168.7.9"), "192.168.7.9");
    EXPECT_EQ(resolveDNS_STR("::1"), "::1");
    EXPECT_EQ(resolveDNS_STR(""), "");
}

}  // namespace
