// Number rules shared by the client's own JSON files.
#pragma once

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace Zorv {

// The low 32 bits of a JSON number or boolean: true and false are 1 and 0, a
// fraction is cut toward zero, and a value beyond 32 bits keeps its low bits
// (as an integer conversion would; no float-to-integer overflow). Any other
// JSON type raises the library's type error.
inline uint32_t JsonLow32(const nlohmann::json& j) {
    switch (j.type()) {
    case nlohmann::json::value_t::boolean:
        return j.get<bool>() ? 1u : 0u;
    case nlohmann::json::value_t::number_integer:
        return static_cast<uint32_t>(j.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return static_cast<uint32_t>(j.get<uint64_t>());
    case nlohmann::json::value_t::number_float: {
        constexpr double kWord = 4294967296.0;
        double v = std::fmod(std::trunc(j.get<double>()), kWord);  // exact
        if (v < 0)
            v += kWord;
        return static_cast<uint32_t>(v);
    }
    default:
        return static_cast<uint32_t>(j.get<int64_t>());  // throws type_error 302
    }
}

}  // namespace Zorv
