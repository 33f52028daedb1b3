// Recording stand-ins for the tray frontend's icon functions (set_tray_icon,
// set_tray_icon_tooltip): every call is kept, in order, with its time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zorv_test::tray {

struct Call {
    enum Kind { Icon, Tooltip } kind;
    int icon = -1;        // for Icon
    std::string tooltip;  // for Tooltip
    std::chrono::steady_clock::time_point at;
};

// A copy of every call so far.
std::vector<Call> Calls();
// Only the icon ids, in order.
std::vector<int> Icons();
// Only the tooltips, in order.
std::vector<std::string> Tooltips();
// The last icon id (-1 when none).
int LastIcon();
void Reset();

}  // namespace zorv_test::tray
