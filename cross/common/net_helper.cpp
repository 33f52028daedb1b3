/*
 * Asks getaddrinfo for a host's addresses and returns the first usable one as a number or as text.
 * Both public functions call resolve, walk its list in the resolver's order and free the list once
 * the result is copied out.
 */
#include "common/net_helper.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The caller owns the returned list and must free it; null means that the lookup failed.
addrinfo* resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0)
        return nullptr;
    return result;
}

}  // namespace

uint32_t resolveDNS_UL(const std::string& host) {
    addrinfo* list = resolve(host);
    uint32_t address = 0;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr != nullptr) {
            address = ntohl(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    if (list != nullptr)
        ::freeaddrinfo(list);
    return address;
}

std::string resolveDNS_STR(const std::string& host) {
    addrinfo* list = resolve(host);
    std::string text;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        char buffer[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        // The address sits in a different member of the IPv4 and IPv6 structures, so the family
        // picks the cast.
        if (ai->ai_family == AF_INET) {
            address = &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
        } else if (ai->ai_family == AF_INET6) {
            address = &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr;
        } else {
            continue;
        }
        if (::inet_ntop(ai->ai_family, address, buffer, sizeof buffer) != nullptr) {
            text = buffer;
            break;
        }
    }
    if (list != nullptr)
        ::freeaddrinfo(list);
    return text;
}
