// Host-name resolution through the system resolver.
#pragma once

#include <cstdint>
#include <string>

// The first IPv4 address of `host` in host byte order; 0 when the name does
// not resolve or has no IPv4 address. Blocks as long as the resolver takes.
uint32_t resolveDNS_UL(const std::string& host);

// The first IPv4 or IPv6 address of `host` as text; "" when nothing resolves.
std::string resolveDNS_STR(const std::string& host);
