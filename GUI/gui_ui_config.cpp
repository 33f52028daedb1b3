#include "gui_ui_config.h"

#include <nlohmann/json.hpp>

#include "gui_json.h"
#include "utils/fd_io.h"
#include "utils/filesystem.h"

namespace {

int32_t ReadInt(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? 0 : static_cast<int32_t>(Zorv::JsonLow32(*it));
}

}  // namespace

void JSON_Read(const std::string& path, UIConfig& config) {
    std::string text;
    if (!read_whole_file(path, text))
        return;
    try {
        const nlohmann::json top = nlohmann::json::parse(text, nullptr, true, false);
        if (!top.is_object())
            return;
        const int32_t langID = ReadInt(top, "langID");
        const int32_t currentSchema = ReadInt(top, "currentSchema");
        config.langID = langID;
        config.currentSchema = currentSchema;
    } catch (const std::exception&) {
        // Silent by design: the defaults stay.
    }
}

void JSON_Write(const std::string& path, const UIConfig& config) {
    const nlohmann::json object = {{"currentSchema", config.currentSchema}, {"langID", config.langID}};
    replace_file(path, object.dump(2));
}
