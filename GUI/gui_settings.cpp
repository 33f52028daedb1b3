#include "gui_settings.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/json_fields.h"

namespace Zorv {

namespace {

using nlohmann::json;

constexpr size_t kGroupsNeeded = 2;
constexpr size_t kEntriesNeeded = 3;

// std::stoul's base-16 rules: leading white space, a sign, "0x"; the low 32
// bits form the word. "stoul" errors pass through.
uint32_t ParseColor(const std::string& text) {
    return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

GUI::ConnectStatus ReadEntry(const json& entry) {
    json_fields::as_object(entry);
    GUI::ConnectStatus status;
    // Levels keep their low eight bits; fractions are cut toward zero.
    json_fields::take_number(entry, "from", status.from);
    json_fields::take_number(entry, "to", status.to);
    json_fields::take_text(entry, "ru", status.ru);
    json_fields::take_text(entry, "en", status.en);
    json_fields::take_text(entry, "color", status.color);
    json_fields::take_text(entry, "color_light", status.color_light);
    status.valid = entry.contains("from") && entry.contains("to");
    if (!status.color.empty()) {
        status.color_value = ParseColor(status.color);
        status.color_light_value = status.color_light.empty() ? status.color_value : ParseColor(status.color_light);
    }
    return status;
}

size_t Position(GUIStatus status, size_t size) {
    switch (status) {
    case GUIStatus::Disconnecting:
    case GUIStatus::Connecting:
    case GUIStatus::PreConnect:
        return 1;
    case GUIStatus::GrantedConnecting:
        return size - 3;
    case GUIStatus::GrantedConnected:
        return size - 2;
    case GUIStatus::Connected:
        return size - 1;
    default:
        return 0;
    }
}

}  // namespace

GUI::Rgba GUI::ArgbToColor(uint32_t argb) {
    return Rgba{static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
                static_cast<uint8_t>(argb >> 24)};
}

AppSettings AppSettings::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open " + path);
    // Strict: no comments, nothing but white space after the top value.
    const json top = json::parse(in, nullptr, true, false);
    const json& groups = json_fields::as_array(top.at("connect_status"));
    AppSettings settings;
    for (const json& group : groups) {
        json_fields::as_array(group);
        std::vector<GUI::ConnectStatus> entries;
        for (const json& entry : group)
            entries.push_back(ReadEntry(entry));
        settings.groups.push_back(std::move(entries));
    }
    // Every lookup counts from both ends of a group and asks for group 0 or 1.
    if (settings.groups.size() < kGroupsNeeded)
        throw std::runtime_error("connect_status needs two groups, the file has " +
                                 std::to_string(settings.groups.size()));
    for (size_t i = 0; i < settings.groups.size(); ++i) {
        if (settings.groups[i].size() < kEntriesNeeded)
            throw std::runtime_error("group " + std::to_string(i) + " of connect_status needs three entries, it has " +
                                     std::to_string(settings.groups[i].size()));
    }
    return settings;
}

const GUI::ConnectStatus& AppSettings::connectionStatus(GUIStatus status, bool group) const {
    const std::vector<GUI::ConnectStatus>& entries = groups.at(group ? 1 : 0);
    if (entries.size() < kEntriesNeeded)
        throw std::out_of_range("connect_status group with fewer than three entries");
    return entries[Position(status, entries.size())];
}

bool AppSettings::matches(GUIStatus status, bool group, int32_t level) const {
    const GUI::ConnectStatus& entry = connectionStatus(status, group);
    return entry.valid && int32_t(entry.from) <= level && level <= int32_t(entry.to);
}

}  // namespace Zorv
