// The main window's placement on arbitrary X data: the input as the resource
// manager string (Xft.dpi), and as a CARDINAL property reply (flags, type,
// format, bytes after, a point, then 32-bit values) whose values go on into
// the work-area choice, the centring with its clamps and a tray popup's
// position at a click.
//
// The values live in a buffer of exactly their count, so a read past them is
// caught; the scale is 1.0 or within 0.5..10; at most 256 values (64 work
// areas) come back; a chosen work area contains the point.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "zorv_windows/placement_parsers.h"
#include "zorv_windows/placement_position.h"
#include "zorv_windows/tray_popup_position.h"
#include "zorv_windows/work_area_choice.h"

namespace {

int32_t Int32(zorv_fuzz::Input& in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t{in.byte()} << (8 * i);
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const float scale = Zorv::detail::xftScale(text);
    FUZZ_CHECK(scale == 1.0f || (scale >= 0.5f && scale <= 10.0f));

    zorv_fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    Zorv::detail::CardinalReply reply;
    reply.read = (flags & 1) != 0;
    reply.type = in.byte();
    reply.format = in.byte();
    reply.bytesAfter = (flags & 2) != 0 ? in.byte() : 0;
    const int32_t x = Int32(in);
    const int32_t y = Int32(in);
    std::vector<unsigned long> buffer;
    while (in.left() >= 4)
        // As the X library hands format-32 data over: sign-extended longs.
        buffer.push_back(static_cast<unsigned long>(static_cast<long>(Int32(in))));
    reply.items = buffer.size();
    reply.values = buffer.empty() ? nullptr : buffer.data();

    const std::vector<unsigned long> values = Zorv::detail::cardinalValues(reply);
    FUZZ_CHECK(values.size() <= 256);
    FUZZ_CHECK(values.empty() || values == buffer);

    if (const std::optional<unsigned long> desktop = Zorv::detail::currentDesktop(values))
        FUZZ_CHECK(*desktop <= 255);

    const std::optional<Zorv::WorkArea> area = Zorv::detail::workAreaContaining(values, x, y);
    if (area) {
        FUZZ_CHECK(area->width > 0 && area->height > 0);
        FUZZ_CHECK(int64_t{area->x} <= x && x < int64_t{area->x} + area->width);
        FUZZ_CHECK(int64_t{area->y} <= y && y < int64_t{area->y} + area->height);
    }

    // The values as monitors with work areas, eight to a monitor, and a window
    // of the point's size.
    std::vector<Zorv::detail::PlacementScreen> screens;
    for (size_t i = 0; i + 8 <= buffer.size() && screens.size() < 32; i += 8) {
        int32_t fields[8];
        for (int f = 0; f < 8; ++f)
            fields[f] = static_cast<int32_t>(buffer[i + f]);
        Zorv::detail::PlacementScreen screen;
        std::memcpy(&screen, fields, sizeof fields);
        screens.push_back(screen);
    }
    const std::optional<Zorv::detail::PlacementPoint> centred =
        Zorv::detail::centeredMainWindowPosition(x, y, screens);
    if (centred) {
        const Zorv::detail::PlacementScreen& first = screens.front();
        if (first.workWidth >= x && first.workHeight >= y) {
            // A window that fits its work area lies inside it.
            FUZZ_CHECK(centred->x >= first.workX &&
                       int64_t{centred->x} + x <= int64_t{first.workX} + first.workWidth);
            FUZZ_CHECK(centred->y >= first.workY &&
                       int64_t{centred->y} + y <= int64_t{first.workY} + first.workHeight);
        }
    }
    const std::optional<Zorv::detail::PlacementPoint> requested =
        (flags & 4) != 0 ? std::optional<Zorv::detail::PlacementPoint>({y, x}) : std::nullopt;
    const auto chosen = Zorv::detail::chooseMainWindowPosition(x, y, requested, screens);
    FUZZ_CHECK(!requested || chosen);

    // A popup of the point's size at a tray click the tray host reported.
    const Zorv::detail::PlacementPoint click{y, x};
    const Zorv::detail::PlacementPoint popup = Zorv::detail::trayPopupPosition(click, x, y, screens);
    if (screens.empty() || x < 1 || y < 1)
        FUZZ_CHECK(popup == click);
    return 0;
}
