// Connection-status presentation settings: how each connection status is
// shown (texts and colours per appearance) and which access levels of the
// gateway count as which status, in two groups (without and with compliance
// checking). Loaded once at start from "zorv.settings.conf"; read-only after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "statusUpdater.h"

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

// An ARGB word as the colour record of the views.
struct Rgba {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
    bool operator==(const Rgba&) const = default;
};
Rgba ArgbToColor(uint32_t argb);

}  // namespace GUI

// The groups of presentation entries; the outer index is the need-compliance
// flag (0 or 1).
class AppSettings {
public:
    // Reads and checks the file. Throws std::runtime_error "Cannot open " +
    // path when it cannot be opened; the JSON library's parse, type or range
    // error for invalid JSON, a top value that is not an object, a missing
    // "connect_status" or a value of the wrong type inside it;
    // std::invalid_argument or std::out_of_range "stoul" for a bad colour; and
    // std::runtime_error when there are fewer than two groups or a group has
    // fewer than three entries (the lookups need them).
    static AppSettings load(const std::string& path);

    // The entry of the group that presents the status: the first entry for
    // status 0 and any unknown value, the second for 1 to 3, the third from
    // the end for 5, the second from the end for 6, the last for 4. Throws
    // std::out_of_range for a group the settings do not hold (only possible
    // for settings that were not loaded).
    const GUI::ConnectStatus& connectionStatus(GUIStatus status, bool group) const;
    // The entry of connectionStatus has a range that holds the level.
    bool matches(GUIStatus status, bool group, int32_t level) const;

    std::vector<std::vector<GUI::ConnectStatus>> groups;
};

}  // namespace Zorv
