#include "work_area_choice.h"

#include <cstdint>

namespace Zorv::detail {

namespace {

// A format-32 property value: its low 32 bits, as a signed number.
int32_t Signed32(unsigned long value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// start <= point < start + length, without overflow.
bool Within(int point, int32_t start, int32_t length) {
    return int64_t{point} >= start && int64_t{point} < int64_t{start} + length;
}

}  // namespace

std::optional<unsigned long> currentDesktop(const std::vector<unsigned long>& values) {
    if (values.size() != 1 || values.front() > kMaxDesktop)
        return std::nullopt;
    return values.front();
}

std::string workAreasPropertyName(unsigned long desktop) {
    return "_GTK_WORKAREAS_D" + std::to_string(desktop);
}

std::optional<WorkArea> workAreaContaining(const std::vector<unsigned long>& values, int x, int y) {
    if (values.empty() || values.size() % 4 != 0)
        return std::nullopt;
    for (size_t i = 0; i < values.size(); i += 4) {
        const WorkArea area{Signed32(values[i]), Signed32(values[i + 1]), Signed32(values[i + 2]),
                            Signed32(values[i + 3])};
        if (area.width > 0 && area.height > 0 && Within(x, area.x, area.width) &&
            Within(y, area.y, area.height))
            return area;
    }
    return std::nullopt;
}

}  // namespace Zorv::detail
