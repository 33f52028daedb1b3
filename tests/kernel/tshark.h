// tshark over a pcap file with its checksum checks on.
#ifndef ZORV_TESTS_KERNEL_TSHARK_H
#define ZORV_TESTS_KERNEL_TSHARK_H

#include <string>

namespace ktest {

bool HaveTshark();

// tshark's fields of every frame, one line per frame (`fields` may begin
// with further options, such as a -o preference or a -Y filter). Frames with
// a bad IPv4, UDP, TCP or ICMP checksum and malformed frames are reported as
// a test failure.
std::string TsharkChecked(const std::string& pcap, const std::string& fields);

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_TSHARK_H
