// The field tables of the profile store file cfg.ini: the store's and each
// profile's writer and reader run from the one table here (keys in file
// order).
#pragma once

#include <cstdint>
#include <tuple>

#include <nlohmann/json.hpp>

#include "common/json_fields.h"
#include "common/profileConfig.h"

namespace profile_config_fields {

using json_fields::key;
using json_fields::object;
using json_fields::objects;
using json_fields::repaired;

// A stored index outside the tunnel groups means none; without one, the first
// group (if any) is in use. Runs after "tunnelGroups" has been read.
inline void read_using_tunnel_group(const nlohmann::json& object, Profile& profile) {
    const int64_t groups = int64_t(profile.tunnelGroups.size());
    if (auto it = object.find("usingTunnelGroup"); it != object.end()) {
        const int32_t index = json_fields::to_number<int32_t>(*it);
        profile.usingTunnelGroup = (index < -1 || index >= groups) ? -1 : index;
    } else {
        profile.usingTunnelGroup = groups > 0 ? 0 : -1;
    }
}

// Of the certificate only its id's Base64 text is kept.
inline constexpr auto kCertificate = std::tuple{
    key("strUniqId", &CertificateInfo::strUniqId),
};

inline constexpr auto kProfile = std::tuple{
    object("certificate", &Profile::certificate, kCertificate),
    key("cryptoAlg", &Profile::cryptoAlg),
    key("humanReadName", &Profile::humanReadName),
    key("id", &Profile::id),
    objects("qetaAddrs", &Profile::qetaAddrs, json_fields::kAddressFields<QETAAddress>),
    key("status", &Profile::status),
    key("tunnelGroups", &Profile::tunnelGroups),
    key("type", &Profile::type),
    key("type_ext", &Profile::type_ext),
    key("userNames", &Profile::userNames),
    key("usingQetaAddr", &Profile::usingQetaAddr),
    repaired("usingTunnelGroup", &Profile::usingTunnelGroup, &read_using_tunnel_group),
    key("version", &Profile::version),
};

inline constexpr auto kStore = std::tuple{
    key("autoconnect_profile", &ProfileConfig::autoconnect_profile),
    key("in_use", &ProfileConfig::in_use),
    objects("profiles", &ProfileConfig::profiles, kProfile),
    key("size", &ProfileConfig::size),
    key("version", &ProfileConfig::version),
};

}  // namespace profile_config_fields
