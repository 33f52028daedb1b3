#include "common/acConfig.h"

#include <fcntl.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "common/acConfig_fields.h"
#include "common/fd_io.h"
#include "common/file_replace.h"
#include "common/json_fields.h"
#include "common/zorv_log.h"

using nlohmann::json;
using json_fields::read_record;
using json_fields::write_fields;

void to_json(json& j, const json_QETA_ADDR_t& address) {
    j = write_fields(address, json_fields::kAddressFields<json_QETA_ADDR_t>);
}

void from_json(const json& j, json_QETA_ADDR_t& address) {
    address = read_record<json_QETA_ADDR_t>(j, json_fields::kAddressFields<json_QETA_ADDR_t>);
}

void to_json(json& j, const json_certificate& certificate) {
    j = write_fields(certificate, ac_config_fields::kCertificate);
}

void from_json(const json& j, json_certificate& certificate) {
    certificate = read_record<json_certificate>(j, ac_config_fields::kCertificate);
}

void to_json(json& j, const json_cfgtype& cfg) {
    j = write_fields(cfg, ac_config_fields::kHeader);
}

void from_json(const json& j, json_cfgtype& cfg) {
    cfg = read_record<json_cfgtype>(j, ac_config_fields::kHeader);
}

void to_json(json& j, const json_Profile& profile) {
    j = write_fields(profile, ac_config_fields::kProfile);
}

void from_json(const json& j, json_Profile& profile) {
    profile = read_record<json_Profile>(j, ac_config_fields::kProfile);
}

void to_json(json& j, const AC_Config& config) {
    j = write_fields(config, ac_config_fields::kDocument);
}

void from_json(const json& j, AC_Config& config) {
    config = read_record<AC_Config>(j, ac_config_fields::kDocument);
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
