#include "common/acConfig.h"

#include <fcntl.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "common/fd_io.h"
#include "common/file_replace.h"
#include "common/json_fields.h"
#include "common/zorv_log.h"

using nlohmann::json;
using json_fields::as_array;
using json_fields::as_object;
using json_fields::take_number;
using json_fields::take_text;
using json_fields::take_list;
using json_fields::to_number;

namespace {

// The header is read strictly: a missing key is the library's out-of-range
// error naming the key, a short array its out-of-range error for the first
// missing index.
template <class T>
void require_number(const json& object, const char* key, T& field) {
    field = to_number<T>(object.at(key));
}

template <size_t N>
void require_numbers(const json& object, const char* key, uint32_t (&field)[N]) {
    const json& values = as_array(object.at(key));
    for (size_t i = 0; i < N; ++i)
        field[i] = to_number<uint32_t>(values.at(i));
}

template <size_t N>
json numbers(const uint32_t (&field)[N]) {
    json values = json::array();
    for (uint32_t value : field)
        values.push_back(value);
    return values;
}

}  // namespace

void to_json(json& j, const json_QETA_ADDR_t& address) {
    j = json_fields::address_json(address);
}

void from_json(const json& j, json_QETA_ADDR_t& address) {
    address = json_fields::read_address<json_QETA_ADDR_t>(j);
}

void to_json(json& j, const json_certificate& certificate) {
    j = json{{"alias", certificate.alias},
             {"certCN", certificate.certCN},
             {"certSubjInfo", certificate.certSubjInfo},
             {"uniqId", certificate.uniqId},
             {"upn", certificate.upn}};
}

void from_json(const json& j, json_certificate& certificate) {
    as_object(j);
    json_certificate read;
    take_text(j, "alias", read.alias);
    take_text(j, "certCN", read.certCN);
    take_text(j, "certSubjInfo", read.certSubjInfo);
    take_text(j, "uniqId", read.uniqId);
    take_text(j, "upn", read.upn);
    certificate = std::move(read);
}

void to_json(json& j, const json_cfgtype& cfg) {
    j = json{{"ch_align", cfg.ch_align},
             {"ch_cfgver", cfg.ch_cfgver},
             {"ch_fcs32", cfg.ch_fcs32},
             {"ch_features", cfg.ch_features},
             {"ch_flags", cfg.ch_flags},
             {"ch_othercard_packdisable", cfg.ch_othercard_packdisable},
             {"ch_qetaipaddr", numbers(cfg.ch_qetaipaddr)},
             {"ch_serveripaddr", numbers(cfg.ch_serveripaddr)},
             {"ch_vpncard_packdisable", cfg.ch_vpncard_packdisable}};
}

void from_json(const json& j, json_cfgtype& cfg) {
    as_object(j);
    json_cfgtype read;
    require_number(j, "ch_align", read.ch_align);
    require_number(j, "ch_cfgver", read.ch_cfgver);
    require_number(j, "ch_fcs32", read.ch_fcs32);
    require_number(j, "ch_features", read.ch_features);
    require_number(j, "ch_flags", read.ch_flags);
    require_number(j, "ch_othercard_packdisable", read.ch_othercard_packdisable);
    require_numbers(j, "ch_qetaipaddr", read.ch_qetaipaddr);
    require_numbers(j, "ch_serveripaddr", read.ch_serveripaddr);
    require_number(j, "ch_vpncard_packdisable", read.ch_vpncard_packdisable);
    cfg = read;
}

void to_json(json& j, const json_Profile& profile) {
    j = json{{"certificate", profile.certificate},
             {"cfg", profile.cfg},
             {"cryptoAlg", profile.cryptoAlg},
             {"humanReadName", profile.humanReadName},
             {"id", profile.id},
             {"qetaAddrs", profile.qetaAddrs},
             {"status", profile.status},
             {"tunnelGroup", profile.tunnelGroup},
             {"type", profile.type},
             {"userNames", profile.userNames},
             {"usingQetaAddr", profile.usingQetaAddr},
             {"version", profile.version}};
}

void from_json(const json& j, json_Profile& profile) {
    as_object(j);
    json_Profile read;
    if (auto it = j.find("certificate"); it != j.end())
        read.certificate = it->get<json_certificate>();
    if (auto it = j.find("cfg"); it != j.end())
        read.cfg = it->get<json_cfgtype>();
    take_number(j, "cryptoAlg", read.cryptoAlg);
    take_text(j, "humanReadName", read.humanReadName);
    take_number(j, "id", read.id);
    take_list(j, "qetaAddrs", read.qetaAddrs);
    take_number(j, "status", read.status);
    take_text(j, "tunnelGroup", read.tunnelGroup);
    take_number(j, "type", read.type);
    take_list(j, "userNames", read.userNames);
    take_number(j, "usingQetaAddr", read.usingQetaAddr);
    take_number(j, "version", read.version);
    profile = std::move(read);
}

void to_json(json& j, const AC_Config& config) {
    j = json{{"current_schema", config.current_schema},
             {"in_use", config.in_use},
             {"profiles", config.profiles},
             {"size", config.size},
             {"version", config.version}};
}

void from_json(const json& j, AC_Config& config) {
    as_object(j);
    AC_Config read;
    take_number(j, "current_schema", read.current_schema);
    take_number(j, "in_use", read.in_use);
    take_list(j, "profiles", read.profiles);
    take_number(j, "size", read.size);
    take_number(j, "version", read.version);
    config = std::move(read);
}

std::string JSON_WriteToString(AC_Config& config) {
    return json(config).dump(2, ' ', false, json::error_handler_t::strict);
}

int JSON_ReadFromString(std::string text, AC_Config* out) {
    if (text.empty())
        return -1;
    AC_Config read = json::parse(text).get<AC_Config>();
    if (out != nullptr)
        *out = std::move(read);
    return 0;
}

template <>
int JSON_Write<AC_Config>(const std::string& path, const AC_Config& record) {
    std::string text;
    try {
        text = json(record).dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        const std::string message = std::string("Profiles not saved: ") + e.what();
        GetLog()->WriteToLogFL(__FILE__, __LINE__, "JSON_Write", message.c_str());
        return -1;
    }
    return replace_file(path, text);
}

template <>
int JSON_Read<AC_Config>(const std::string& path, AC_Config& out) {
    try {
        UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0)
            return -1;
        std::string text;
        if (!read_to_end(file.get(), text))
            throw std::system_error(errno, std::generic_category(), "read");
        out = json::parse(text).get<AC_Config>();
        return 0;
    } catch (const json::parse_error&) {
        return -2;
    } catch (...) {
        return -3;
    }
}
