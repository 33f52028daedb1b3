// The field tables of the version-1 profile store document: each record's
// writer and reader run from the one table here (keys in file order).
#pragma once

#include <tuple>

#include "common/acConfig.h"
#include "common/json_fields.h"

namespace ac_config_fields {

using json_fields::key;
using json_fields::object;
using json_fields::objects;
using json_fields::required;

inline constexpr auto kCertificate = std::tuple{
    key("alias", &json_certificate::alias),
    key("certCN", &json_certificate::certCN),
    key("certSubjInfo", &json_certificate::certSubjInfo),
    key("uniqId", &json_certificate::uniqId),
    key("upn", &json_certificate::upn),
};

// The header is read strictly: every key required, each address array at
// least as long as the field.
inline constexpr auto kHeader = std::tuple{
    required("ch_align", &json_cfgtype::ch_align),
    required("ch_cfgver", &json_cfgtype::ch_cfgver),
    required("ch_fcs32", &json_cfgtype::ch_fcs32),
    required("ch_features", &json_cfgtype::ch_features),
    required("ch_flags", &json_cfgtype::ch_flags),
    required("ch_othercard_packdisable", &json_cfgtype::ch_othercard_packdisable),
    required("ch_qetaipaddr", &json_cfgtype::ch_qetaipaddr),
    required("ch_serveripaddr", &json_cfgtype::ch_serveripaddr),
    required("ch_vpncard_packdisable", &json_cfgtype::ch_vpncard_packdisable),
};

inline constexpr auto kProfile = std::tuple{
    object("certificate", &json_Profile::certificate, kCertificate),
    object("cfg", &json_Profile::cfg, kHeader),
    key("cryptoAlg", &json_Profile::cryptoAlg),
    key("humanReadName", &json_Profile::humanReadName),
    key("id", &json_Profile::id),
    objects("qetaAddrs", &json_Profile::qetaAddrs, json_fields::kAddressFields<json_QETA_ADDR_t>),
    key("status", &json_Profile::status),
    key("tunnelGroup", &json_Profile::tunnelGroup),
    key("type", &json_Profile::type),
    key("userNames", &json_Profile::userNames),
    key("usingQetaAddr", &json_Profile::usingQetaAddr),
    key("version", &json_Profile::version),
};

inline constexpr auto kDocument = std::tuple{
    key("current_schema", &AC_Config::current_schema),
    key("in_use", &AC_Config::in_use),
    objects("profiles", &AC_Config::profiles, kProfile),
    key("size", &AC_Config::size),
    key("version", &AC_Config::version),
};

}  // namespace ac_config_fields
