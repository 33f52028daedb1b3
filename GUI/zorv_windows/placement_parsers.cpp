/*
 * Turns raw X replies into plain values, and whatever is malformed or out of range into a neutral
 * result: scale 1.0 or an empty list.
 */
#include "placement_parsers.h"

#include <charconv>

#include "placement_types.h"

namespace Zorv::detail {

float xftScale(std::string_view resources) {
    constexpr std::string_view key = "Xft.dpi:";
    const size_t found = resources.find(key);
    if (found == std::string_view::npos)
        return 1.0f;
    std::string_view rest = resources.substr(found + key.size());
    // xrdb writes the value after a tab.
    const size_t number = rest.find_first_not_of(" \t");
    if (number == std::string_view::npos)
        return 1.0f;
    rest.remove_prefix(number);
    double dpi = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), dpi);
    // The range is tested in negated form so that NaN, which from_chars can read, also ends at
    // 1.0. A value of 144 passes and gives 144 / 96 = 1.5.
    if (error != std::errc() || !(dpi >= kMinXftDpi && dpi <= kMaxXftDpi))
        return 1.0f;
    return static_cast<float>(dpi / kBaseDpi);
}

std::vector<unsigned long> cardinalValues(const CardinalReply& reply) {
    // An absent property has type 0 and one cut short has bytesAfter above 0, so neither gets
    // through; a partial list is not returned.
    if (!reply.read || reply.type != kCardinalAtom || reply.format != 32 || reply.bytesAfter != 0 ||
        reply.items > static_cast<unsigned long>(kMaxCardinalValues) ||
        (reply.items != 0 && reply.values == nullptr))
        return {};
    return std::vector<unsigned long>(reply.values, reply.values + reply.items);
}

}  // namespace Zorv::detail
