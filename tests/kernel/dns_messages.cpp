/*
 * Runs the message script once and keeps its JSON in a function-local static, from which the
 * lookups take wire bytes and the tunnel address. The other helpers frame those bytes for TCP and
 * join updates into segments. A failed script or an unknown case name is recorded as a test
 * failure.
 */
#include "dns_messages.h"

#include <gtest/gtest.h>

#include "ip_path_test.h"
#include "test_support.h"

namespace ktest {

const nlohmann::json& DnsMessages() {
    static const nlohmann::json j = [] {
        int status = 0;
        const std::string out = zorv_test::command_output(
            std::string(ZORV_SYSTEM_PYTHON " " ZORV_KERNEL_TEST_DIR "/dns_messages.py"), &status);
        EXPECT_EQ(status, 0);
        // Parsing throws if the output is not JSON. The static then stays uninitialised and the
        // next call runs the script again.
        return nlohmann::json::parse(out);
    }();
    return j;
}

Bytes DnsMessage(const std::string& name) {
    for (const auto& c : DnsMessages()["cases"]) {
        if (c["name"] == name) {
            return FromHex(c["hex"]);
        }
    }
    ADD_FAILURE() << "no message " << name;
    return {};
}

uint32_t DnsTunnelAddress() {
    return DnsMessages()["tunnel"].get<uint32_t>();
}

Bytes DnsOverTcp(std::initializer_list<Bytes> messages) {
    Bytes out;
    for (const Bytes& m : messages) {
        // High byte first; a message must stay within 65535 bytes to fit the prefix.
        out.push_back(static_cast<uint8_t>(m.size() >> 8));
        out.push_back(static_cast<uint8_t>(m.size()));
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

std::vector<DnsUpdateSegment> DnsUpdateSegments() {
    const Bytes own = DnsMessage("UpdateAddingOwnA");
    const Bytes deleting = DnsMessage("UpdateDeletingOnly");
    return {
        {"DeletionThenOwnAddition", DnsOverTcp({deleting, own}), true},
        {"OwnAdditionThenDeletion", DnsOverTcp({own, deleting}), true},
        {"EmptyUpdateBesideOwnAddition", DnsOverTcp({own, DnsMessage("UpdateEmpty")}), true},
        {"DeleteAndAddInOneMessage", DnsOverTcp({DnsMessage("UpdateDeletingThenAddingOwnA")}), false},
        {"TwoOwnAdditions", DnsOverTcp({own, own}), false},
    };
}

}  // namespace ktest
