// What the settings window makes of a gateway address typed into its add row, before anything is
// looked up: a dotted IPv4 address (taken at once), a domain name (looked up off the UI thread) or
// a text it refuses, with the reason the user is told. No name is resolved here.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::UI {

struct TypedServerAddress {
    enum class Kind { Refused, IPv4, Name };
    Kind kind = Kind::Refused;
    uint32_t ipv4 = 0;   // host byte order, for IPv4
    std::string reason;  // for Refused: the Russian message id of the reason (Zorv::tr translates it)
};

TypedServerAddress ReadTypedServerAddress(const std::string& text);

}  // namespace Zorv::UI
