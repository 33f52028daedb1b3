// DNS messages built by dnspython (dns_messages.py on the system
// interpreter) and what dnspython's own reading says of them.
#ifndef ZORV_TESTS_KERNEL_DNS_MESSAGES_H
#define ZORV_TESTS_KERNEL_DNS_MESSAGES_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "kernel_support.h"

namespace ktest {

// {"tunnel": address, "cases": [{name, hex, response, update, tkey,
// foreign}], "ptr": [{address, hex}]}, read once.
const nlohmann::json& DnsMessages();
// The wire bytes of the case `name`.
Bytes DnsMessage(const std::string& name);
// The tunnel address the cases' classification assumes (host order).
uint32_t DnsTunnelAddress();
// The messages as DNS over TCP sends them, each after its 2-byte length.
Bytes DnsOverTcp(std::initializer_list<Bytes> messages);

// UPDATEs sharing one TCP payload, each to be judged on its own: foreign
// when any of them is.
struct DnsUpdateSegment {
    const char* name;
    Bytes payload;
    bool foreign;
};
std::vector<DnsUpdateSegment> DnsUpdateSegments();

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_DNS_MESSAGES_H
