// The gateway in use of a profile and the status stored with it: the entry
// the profile's index points at, the address found for its name, and the
// connection status kept in the profile store.
#pragma once

#include <cstdint>
#include <string>

#include "common/profile.h"

namespace Zorv {

// The entry of the profile's gateways in use (usingQetaAddr 0..3 and below
// the count), or null.
const QETAAddress* AddressInUse(const Profile& profile);

// Keeps `address`, found for `name`, as the address of entry `index` of the
// stored profile `profileId` while that entry still holds that name.
void KeepResolvedAddress(int32_t profileId, int32_t index, const std::string& name, uint32_t address);

// The stored status of the profile `profileId`; nothing for -1.
void SetProfileStatus(int32_t profileId, ProfileStatus status);

}  // namespace Zorv
