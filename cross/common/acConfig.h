// The version-1 profile store document: the exchange form of the legacy
// profile list (profileList.h), kept in a JSON file of the same name as the
// version-2 store.
//
// Writing prints every field, members in ascending byte order of their keys,
// indented by 2 blanks, UTF-8 unescaped, without a final line break. Reading
// is lenient (every key optional, defaults 0 and empty, unknown keys ignored,
// numbers and booleans narrowed to each numeric field) except for a
// profile's "cfg" header, whose nine keys are all required.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// One gateway address.
struct json_QETA_ADDR_t {
    int32_t type = 0;        // 1 IPv4 address, 2 domain name, 0 empty
    uint32_t fa_ipaddr = 0;  // type 1, host byte order
    std::string fa_url;      // type 2

    bool operator==(const json_QETA_ADDR_t&) const = default;
};

// The certificate reference; uniqId is the Base64 text of the 32-byte id.
struct json_certificate {
    std::string uniqId;
    std::string certCN;
    std::string alias;
    std::string upn;
    std::string certSubjInfo;

    bool operator==(const json_certificate&) const = default;
};

// The configuration header, the JSON twin of the binary cfgtype.
struct json_cfgtype {
    uint16_t ch_cfgver = 0;
    uint8_t ch_features = 0;
    uint8_t ch_flags = 0;
    uint8_t ch_vpncard_packdisable = 0;
    uint8_t ch_othercard_packdisable = 0;
    uint16_t ch_align = 0;
    uint32_t ch_qetaipaddr[4] = {};
    uint32_t ch_serveripaddr[28] = {};
    uint32_t ch_fcs32 = 0;  // carried, never checked here

    bool operator==(const json_cfgtype&) const = default;
};

struct json_Profile {
    uint8_t version = 0;
    int32_t id = 0;
    int32_t status = 0;
    std::string humanReadName;
    json_cfgtype cfg;
    std::vector<json_QETA_ADDR_t> qetaAddrs;
    int32_t usingQetaAddr = 0;
    int32_t type = 0;  // 0 certificate profile, 1 single-factor profile
    json_certificate certificate;
    int32_t cryptoAlg = 0;
    std::vector<std::string> userNames;
    std::string tunnelGroup;

    bool operator==(const json_Profile&) const = default;
};

// The document root.
struct AC_Config {
    int32_t version = 0;  // the legacy list writes 1
    int32_t size = 0;     // number of profiles as the writer stated it
    int32_t in_use = 0;
    int32_t current_schema = 0;  // carried for the caller, never interpreted
    std::vector<json_Profile> profiles;

    bool operator==(const AC_Config&) const = default;
};

// JSON form of the records. Reading throws the JSON library's type error for
// a value of the wrong type and its out-of-range error for a header key or
// header address that is missing or a number beyond every integer range.
void to_json(nlohmann::json& j, const json_QETA_ADDR_t& address);
void from_json(const nlohmann::json& j, json_QETA_ADDR_t& address);
void to_json(nlohmann::json& j, const json_certificate& certificate);
void from_json(const nlohmann::json& j, json_certificate& certificate);
void to_json(nlohmann::json& j, const json_cfgtype& cfg);
void from_json(const nlohmann::json& j, json_cfgtype& cfg);
void to_json(nlohmann::json& j, const json_Profile& profile);
void from_json(const nlohmann::json& j, json_Profile& profile);
void to_json(nlohmann::json& j, const AC_Config& config);
void from_json(const nlohmann::json& j, AC_Config& config);

// The record's JSON text. Throws the JSON library's type error when a text
// is not valid UTF-8.
std::string JSON_WriteToString(AC_Config& config);

// -1 for an empty text (*out untouched); otherwise parses the text and moves
// the record it holds into *out, 0. Parse, type and out-of-range errors are
// thrown as the JSON library's exceptions, *out untouched.
int JSON_ReadFromString(std::string text, AC_Config* out);

// Generic JSON file operations; AC_Config has the instances below.
template <class Record>
int JSON_Write(const std::string& path, const Record& record);
template <class Record>
int JSON_Read(const std::string& path, Record& out);

// Writes the record's text to `path` through a new file renamed over the old
// one (so `path` holds the old or the new text at every moment). 0 when the
// new file is in place; -1 when it could not be written or the text could
// not be built (a text not valid UTF-8; logged). The old file is then kept.
template <>
int JSON_Write<AC_Config>(const std::string& path, const AC_Config& record);

// 0 with `out` replaced as a whole; -1 the file cannot be opened for reading;
// -2 its content is not one valid JSON value (also an empty file); -3 any
// other failure (the root or a profile no object, a wrong type, a missing
// header key, a short header array, exhausted memory). On failure `out` is
// untouched. Never throws.
template <>
int JSON_Read<AC_Config>(const std::string& path, AC_Config& out);
