#include "common/profileUpdater.h"

#include <optional>

#include "common/profileConfig.h"

namespace Zorv::detail {

Zorv::signal<int32_t> ProfileUpdater::profileChanged;

// Each change is saved under the same hold of the store's lock, so no read or
// refresh of the store can come between them. The change stands in memory
// whatever the save gave; the caller decides whether to tell the user.
std::optional<int> ProfileUpdater::updateActiveProfile(int32_t id) {
    const std::optional<int> saved = ChangeProfileConfig([id](ProfileConfig& store) {
        if (id < 0 || id >= store.size)
            return false;
        store.in_use = id;
        return true;
    });
    if (saved)
        profileChanged(id);
    return saved;
}

std::optional<int> ProfileUpdater::updateActiveTG(int32_t index) {
    int32_t active = -1;
    const std::optional<int> saved = ChangeProfileConfig([&](ProfileConfig& store) {
        Profile* profile = FindProfileIn(store, store.in_use);
        if (profile == nullptr || index < 0 || size_t(index) >= profile->tunnelGroups.size())
            return false;
        profile->usingTunnelGroup = index;
        active = store.in_use;
        return true;
    });
    if (saved)
        profileChanged(active);
    return saved;
}

}  // namespace Zorv::detail
