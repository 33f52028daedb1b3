// What the dispatcher's tests and its fuzz target share: presentation
// settings whose access-level ranges they aim at, and the rule comments as
// texts.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "gui_settings.h"
#include "rules.h"

namespace zorv_test {

// Group 0 (no compliance checking): connecting 1..10, range 5 11..20, range 6
// 21..30, connected 31..255. Group 1 (compliance): connecting 1..10, range 5
// 200..200, range 6 201..201, connected 5..255, so 5..10 match both.
inline Zorv::AppSettings TestSettings() {
    auto entry = [](uint8_t from, uint8_t to) {
        Zorv::GUI::ConnectStatus s;
        s.from = from;
        s.to = to;
        s.valid = true;
        return s;
    };
    Zorv::AppSettings settings;
    settings.groups = {
        {entry(0, 0), entry(1, 10), entry(11, 20), entry(21, 30), entry(31, 255)},
        {entry(0, 0), entry(1, 10), entry(200, 200), entry(201, 201), entry(5, 255)},
    };
    return settings;
}

// The texts of SS, in order.
inline std::vector<std::string> CommentTexts() {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> lock(g_mx_Rules);
    for (int32_t i = 0; const char* text = getSSList(&SS, i); ++i)
        out.push_back(text);
    return out;
}

}  // namespace zorv_test
