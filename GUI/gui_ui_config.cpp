#include "gui_ui_config.h"

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/fd_io.h"
#include "common/file_replace.h"
#include "common/json_fields.h"
#include "common/zorv_log.h"

namespace {

// The file's two keys, in file order.
constexpr auto kUIConfigFields = std::tuple{
    json_fields::key("currentSchema", &UIConfig::currentSchema),
    json_fields::key("langID", &UIConfig::langID),
};

}  // namespace

void JSON_Read(const std::string& path, UIConfig& config) {
    std::string text;
    if (!read_whole_file(path, text))
        return;
    try {
        const nlohmann::json top = nlohmann::json::parse(text, nullptr, true, false);
        if (!top.is_object())
            return;
        UIConfig read;
        json_fields::read_fields(top, read, kUIConfigFields);
        config = read;
    } catch (const std::exception&) {
        // Silent by design: the defaults stay.
    }
}

int JSON_Write(const std::string& path, const UIConfig& config) {
    const nlohmann::json object = json_fields::write_fields(config, kUIConfigFields);
    if (replace_file(path, object.dump(2)) == 0)
        return 0;
    const int error = errno;
    const std::string text = "UI preferences not saved to " + path + ": " + std::strerror(error) + " (errno " +
                             std::to_string(error) + "), the old file stays as it was";
    GetLog()->WriteToLogFL(__FILE__, __LINE__, __func__, text.c_str());
    return -1;
}
