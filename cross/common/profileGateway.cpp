/*
 * Picks a profile's gateway by its bounds-checked index, and writes a resolved address or a status
 * to the store by profile id; both writers take g_mx_ProfileLocker through WithProfile, so their
 * callers must not hold it.
 */
#include "common/profileGateway.h"

#include <string>

#include "common/profileConfig.h"

namespace Zorv {

const QETAAddress* AddressInUse(const Profile& profile) {
    const int32_t index = profile.usingQetaAddr;
    if (index < 0 || index > 3 || size_t(index) >= profile.qetaAddrs.size())
        return nullptr;
    return &profile.qetaAddrs[size_t(index)];
}

void KeepResolvedAddress(int32_t profileId, int32_t index, const std::string& name, uint32_t address) {
    if (address == 0 || index < 0)
        return;
    WithProfile(profileId, [&](Profile& stored) {
        // The entry may have changed since the name was looked up, so index, kind and name are
        // checked again under the lock; on a mismatch the address is dropped.
        if (size_t(index) < stored.qetaAddrs.size() && stored.qetaAddrs[size_t(index)].kind() == AddressKind::DomainName &&
            stored.qetaAddrs[size_t(index)].fa_url == name)
            stored.qetaAddrs[size_t(index)].fa_ipaddr = address;
    });
}

void SetProfileStatus(int32_t profileId, ProfileStatus status) {
    if (profileId != -1)
        WithProfile(profileId, [status](Profile& profile) { profile.status = int32_t(status); });
}

}  // namespace Zorv
