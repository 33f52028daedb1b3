// Switching the active profile and its tunnel group, and the notification of
// such a switch.
#pragma once

#include <cstdint>
#include <optional>

#include "common/zorv_signal.h"

namespace Zorv::detail {

class ProfileUpdater {
public:
    ProfileUpdater() = delete;

    // Emitted with the active profile's id after each switch below, on the
    // switching thread; slots that touch a window post their work to the event
    // loop. Slots may use the profile store: it is not locked while they run.
    static Zorv::signal<int32_t> profileChanged;

    // Makes the profile with that id the active one, saves the store and
    // announces it. An id outside 0 .. size-1 changes nothing. The save's
    // result (SaveConfig's), or nothing when nothing changed; a failed save
    // leaves the switch in place in memory.
    static std::optional<int> updateActiveProfile(int32_t id);

    // Puts tunnel group number `index` of the active profile in use, saves the
    // store and announces it. An index outside the profile's tunnel groups
    // changes nothing. The result as above.
    static std::optional<int> updateActiveTG(int32_t index);
};

}  // namespace Zorv::detail
