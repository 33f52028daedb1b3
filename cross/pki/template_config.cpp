/*
 * Loads the template in two stages: the text is parsed as a whole, then the known keys are
 * converted one by one into a local object that replaces the caller's only when they all fit.
 * read_index decides which JSON values can serve as the number, while the two lists rely on the
 * exceptions of nlohmann::json.
 */
#include "template_config.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "common/profileConfig.h"

namespace {

using nlohmann::json;

// A number truncated toward zero, or a boolean; false for anything else.
bool read_index(const json& value, int32_t& out) {
    if (value.is_boolean()) {
        out = value.get<bool>() ? 1 : 0;
        return true;
    }
    if (value.is_number_integer()) {
        const int64_t v = value.get<int64_t>();
        if (v < INT32_MIN || v > INT32_MAX)
            return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        if (v > INT32_MAX)
            return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    if (value.is_number_float()) {
        const double v = std::trunc(value.get<double>());
        // Truncation comes before the range test, so 2147483647.9 becomes 2147483647 and passes.
        // The negated form also turns NaN away, for which both comparisons are false.
        if (!(v >= INT32_MIN && v <= INT32_MAX))
            return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    return false;
}

}  // namespace

template <>
int JSON_Read<TemplateConfig>(std::string path, TemplateConfig& config) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return -1;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions off, a syntax error or an empty file comes back as a discarded value.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded())
        return -2;
    if (!root.is_object())
        return -3;
    // Starting from the defaults, a missing usingQetaAddr reads as -1 whatever `config` held
    // before.
    TemplateConfig read;
    try {
        if (auto it = root.find("usingQetaAddr"); it != root.end() && !read_index(*it, read.usingQetaAddr))
            return -3;
        if (auto it = root.find("qetaAddrs"); it != root.end())
            read.qetaAddrs = it->get<std::vector<QETAAddress>>();
        if (auto it = root.find("tunnelGroups"); it != root.end())
            read.tunnelGroups = it->get<std::vector<std::string>>();
    } catch (const json::exception&) {
        return -3;
    }
    config = std::move(read);
    return 0;
}
