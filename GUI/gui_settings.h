// Connection-status presentation settings: how each connection status is
// shown (texts and colours per appearance) and which access levels of the
// gateway count as which status, in two groups (without and with compliance
// checking). Loaded once at start from "zorv.settings.conf".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv {

namespace GUI {

// One presentation entry.
struct ConnectStatus {
    uint8_t from = 0;  // lowest access level of the range
    uint8_t to = 0;    // highest access level, inclusive
    std::string ru;
    std::string en;
    std::string color;        // dark appearance, hexadecimal ARGB
    std::string color_light;  // light appearance, hexadecimal ARGB
    bool valid = false;       // the entry holds both "from" and "to"
    uint32_t color_value = 0;
    uint32_t color_light_value = 0;
};

}  // namespace GUI

// The groups of presentation entries; the outer index is the need-compliance
// flag (0 or 1). Built once and read-only afterwards.
class AppSettings {
public:
    std::vector<std::vector<GUI::ConnectStatus>> groups;
};

}  // namespace Zorv
