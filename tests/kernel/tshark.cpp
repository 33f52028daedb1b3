#include "tshark.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.h"

namespace ktest {

bool HaveTshark() {
    return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

std::string TsharkChecked(const std::string& pcap, const std::string& fields) {
    const std::string opts =
        "-o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -o tcp.check_checksum:TRUE -n -r '" +
        pcap + "'";
    int status = 0;
    const std::string bad = zorv_test::command_output(
        "tshark " + opts +
            " -Y '_ws.malformed || ip.checksum.status == \"Bad\" || "
            "udp.checksum.status == \"Bad\" || tcp.checksum.status == \"Bad\" || "
            "icmp.checksum.status == \"Bad\"' 2>/dev/null",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bad, "") << "tshark reports bad frames in " << pcap;
    const std::string out = zorv_test::command_output(
        "tshark " + opts + " -T fields -E separator=, " + fields + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    return out;
}

}  // namespace ktest
