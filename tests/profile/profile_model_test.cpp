#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/profile.h"
#include "fake_resolver.h"

namespace {

using zorv_test::resolution_count;
using zorv_test::set_resolvable_names;

QETAAddress address(int32_t type, uint32_t ip, const std::string& url = "") {
    QETAAddress a;
    a.type = type;
    a.fa_ipaddr = ip;
    a.fa_url = url;
    return a;
}

Profile bound_profile(size_t addresses) {
    Profile p;
    p.id = 0;
    p.certificate.uniqId.assign(32, 0xAB);
    for (size_t i = 0; i < addresses; ++i)
        p.qetaAddrs.push_back(address(1, 0x0A000001 + uint32_t(i)));
    return p;
}

TEST(ProfileModel, DefaultProfile) {
    const Profile p;
    EXPECT_EQ(p.id, -1);
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.status, 0);
    EXPECT_TRUE(p.qetaAddrs.empty());
    EXPECT_GE(p.qetaAddrs.capacity(), 4u);
    EXPECT_EQ(p.usingQetaAddr, -1);
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.type_ext, 1);
    EXPECT_TRUE(p.certificate.uniqId.empty());
    EXPECT_TRUE(p.certificate.strUniqId.empty());
    EXPECT_EQ(p.cryptoAlg, 0);
    EXPECT_TRUE(p.userNames.empty());
    EXPECT_TRUE(p.tunnelGroups.empty());
    EXPECT_EQ(p.usingTunnelGroup, -1);
    EXPECT_EQ(p.rulesFlag6, 0);
    EXPECT_EQ(p.rulesFlag7, 1);
    EXPECT_EQ(p.rulesFlag8, 0);
    EXPECT_TRUE(p.isEmpty());
    EXPECT_TRUE(p.isEmptyNoAddr());
    EXPECT_EQ(p.getQETAAddr(), 0u);

    Profile wide;
    wide.version = 255;
    wide.type_ext = 255;
    EXPECT_EQ(++wide.version, 0);  // one byte wide
}

TEST(ProfileModel, Emptiness) {
    struct Case {
        int32_t id;
        bool bound;
        int32_t using_addr;
        bool empty;
        bool empty_no_addr;
    } cases[] = {
        {0, true, 0, false, false}, {0, true, 1, false, false},
        {0, true, 2, false, false},  // equal to the number of addresses
        {0, true, 3, false, true},  {0, true, -1, false, true},
        {-1, true, 0, true, true},  {5, false, 0, true, true},
    };
    for (const Case& c : cases) {
        Profile p = bound_profile(2);
        p.id = c.id;
        if (!c.bound)
            p.certificate.uniqId.clear();
        p.usingQetaAddr = c.using_addr;
        EXPECT_EQ(p.isEmpty(), c.empty) << c.id << " " << c.using_addr;
        EXPECT_EQ(p.isEmptyNoAddr(), c.empty_no_addr) << c.id << " " << c.using_addr;
    }
}

TEST(ProfileModel, AddressInUseHonoursTheFourIndexLimitOnlyWhenConst) {
    Profile p = bound_profile(5);
    p.usingQetaAddr = 4;
    EXPECT_EQ(static_cast<const Profile&>(p).getQETAAddr(), 0u);
    EXPECT_EQ(p.getQETAAddr(), 0x0A000005u);
    p.usingQetaAddr = 3;
    EXPECT_EQ(static_cast<const Profile&>(p).getQETAAddr(), 0x0A000004u);
    for (int32_t out : {-1, 5, 100}) {
        p.usingQetaAddr = out;
        EXPECT_EQ(static_cast<const Profile&>(p).getQETAAddr(), 0u) << out;
        EXPECT_EQ(p.getQETAAddr(), 0u) << out;
    }
}

TEST(ProfileModel, DomainNameIsResolvedWhenUsed) {
    set_resolvable_names({{"gw.example.com", 0x01020304}});
    Profile p = bound_profile(0);
    p.qetaAddrs = {address(2, 0, "gw.example.com"), address(2, 0, "down.example.com"),
                   address(2, 0x05060708, "down.example.com")};

    // The const form resolves on every call and changes nothing.
    p.usingQetaAddr = 0;
    const Profile& view = p;
    EXPECT_EQ(view.getQETAAddr(), 0x01020304u);
    EXPECT_EQ(view.getQETAAddr(), 0x01020304u);
    EXPECT_EQ(resolution_count(), 2);
    EXPECT_EQ(p.qetaAddrs[0].fa_ipaddr, 0u);

    // The other form keeps the resolved address.
    EXPECT_EQ(p.getQETAAddr(), 0x01020304u);
    EXPECT_EQ(p.qetaAddrs[0].fa_ipaddr, 0x01020304u);
    EXPECT_EQ(p.getQETAAddr(), 0x01020304u);
    EXPECT_EQ(resolution_count(), 3);

    // A failed resolution stores 0, so the next use tries again.
    p.usingQetaAddr = 1;
    EXPECT_EQ(p.getQETAAddr(), 0u);
    EXPECT_EQ(p.getQETAAddr(), 0u);
    EXPECT_EQ(resolution_count(), 5);

    // A name with a known address is not resolved again.
    p.usingQetaAddr = 2;
    EXPECT_EQ(view.getQETAAddr(), 0x05060708u);
    EXPECT_EQ(resolution_count(), 5);
}

TEST(QETAAddressText, ToString) {
    EXPECT_EQ(address(1, 0xC0A80001).toString(), "192.168.0.1");
    EXPECT_EQ(address(1, 0xFFFFFFFF).toString(), "255.255.255.255");
    EXPECT_EQ(address(0, 0).toString(), "0.0.0.0");
    EXPECT_EQ(address(2, 0x01020304, "gw.example.com").toString(), "gw.example.com");
    EXPECT_EQ(address(2, 0, "").toString(), "");
    EXPECT_EQ(address(7, 0x0A000001, "ignored.example").toString(), "10.0.0.1");
}

TEST(QETAAddressText, FromString) {
    set_resolvable_names({{"gw.example.com", 0x01020304}});
    const QETAAddress start = address(2, 0x7F000001, "old.example.com");
    struct Case {
        const char* text;
        bool result;
        QETAAddress after;
    } cases[] = {
        // A dotted address keeps the old name.
        {"10.0.0.1", true, address(1, 0x0A000001, "old.example.com")},
        {"255.255.255.255", true, address(1, 0xFFFFFFFF, "old.example.com")},
        {"300.1.1.1", false, start},
        {"01.2.3.4", false, start},  // the pattern holds, the address parser refuses
        {"1:2:3:4:5:6:7:8", false, start},
        {"gw.example.com", true, address(2, 0x01020304, "gw.example.com")},
        // A well-formed name that does not resolve now: false, but type 2.
        {"nowhere.example.org", false, address(2, 0x7F000001, "nowhere.example.org")},
        {"localhost", false, start},
        {"", false, start},
        {" 10.0.0.1", false, start},
        {"gw.example.c0m", false, start},
    };
    for (const Case& c : cases) {
        QETAAddress a = start;
        EXPECT_EQ(a.fromString(c.text), c.result) << c.text;
        EXPECT_EQ(a.type, c.after.type) << c.text;
        EXPECT_EQ(a.fa_ipaddr, c.after.fa_ipaddr) << c.text;
        EXPECT_EQ(a.fa_url, c.after.fa_url) << c.text;
    }

    QETAAddress named = address(2, 0x01020304, "gw.example.com");
    ASSERT_TRUE(named.fromString("10.1.2.3"));
    EXPECT_EQ(named.toString(), "10.1.2.3");
    EXPECT_EQ(named.fa_url, "gw.example.com");
}

TEST(QETAAddressText, Patterns) {
    struct Case {
        std::string text;
        bool domain;
        bool ip;
    } cases[] = {
        {"example.com", true, false},
        {"a.b.c.example.ru", true, false},
        {"my-gw.example.com.", true, false},
        {"x-1.9.co", true, false},
        {"example.c", false, false},       // last label of one letter
        {"example.c0", false, false},      // digit in the last label
        {"example.com..", false, false},   // only one final dot
        {"ab.", false, false},             // a last label alone
        {".example.com", false, false},    // empty label
        {"a..example.com", false, false},  // empty label
        {"example", false, false},
        {"exa_mple.com", false, false},
        {"пример.рф", false, false},
        {"1.2.3.4", false, true},
        {"999.999.999.999", false, true},  // the pattern does not bound the values
        {"1.2.3", false, false},
        {"1.2.3.4.5", false, false},
        {"1.2.3.4.", false, false},
        {"1234.1.1.1", false, false},
        {"1.2.3.a", false, false},
        {"fe80:0:0:0:202:b3ff:fe1e:8329", false, true},
        {"FFFF:ffff:0:0:0:0:0:1", false, true},
        {"fe80::1", false, false},  // no shortened form
        {"1:2:3:4:5:6:7:8:9", false, false},
        {"12345:2:3:4:5:6:7:8", false, false},
        {"1.2.3.4\n", false, false},
        {"example.com\n", false, false},
        {"", false, false},
        // Long texts are matched without running out of stack.
        {std::string(1 << 20, 'a') + ".com", true, false},
        {std::string(1 << 20, '1'), false, false},
        {std::string(1 << 19, 'a') + std::string(1 << 19, '.'), false, false},
    };
    for (const Case& c : cases) {
        const std::string shown = c.text.substr(0, 40);
        EXPECT_EQ(QETAAddress::isDomainName(c.text), c.domain) << shown;
        EXPECT_EQ(QETAAddress::isIPAddress(c.text), c.ip) << shown;
    }
}

}  // namespace
