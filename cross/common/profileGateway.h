// The gateway in use of a profile and the status stored with it: the entry
// the profile's index points at, its address (a name resolved when it has
// none), and the connection status kept in the profile store.
#pragma once

#include <cstdint>
#include <string>

#include "common/profile.h"

namespace Zorv {

// The entry of the profile's gateways in use (usingQetaAddr 0..3 and below
// the count), or null.
const QETAAddress* AddressInUse(const Profile& profile);

// The address of the gateway in use of `profile` (a copy): the entry's IPv4
// address or, for a domain name without one, the name resolved now, which is
// kept in the stored profile of that id while its entry still holds that
// name. 0 when there is no entry in use (usingQetaAddr 0..3 and below the
// count) or the name does not resolve.
uint32_t ResolveGateway(const Profile& profile);

// Keeps `address`, found for `name`, as the address of entry `index` of the
// stored profile `profileId` while that entry still holds that name.
void KeepResolvedAddress(int32_t profileId, int32_t index, const std::string& name, uint32_t address);

// The stored status of the profile `profileId`; nothing for -1.
void SetProfileStatus(int32_t profileId, ProfileStatus status);

}  // namespace Zorv
