#include "select_scroll.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zorv::UI {

namespace {
constexpr float kRow = 40;
constexpr float kInset = 4;  // the track's inset at the top and bottom of the strip
constexpr float kShortestThumb = 28;
}  // namespace

SelectScroll select_scroll(int entries, float list_height, float position) {
    return select_scroll_content(static_cast<float>(std::max(entries, 0)) * kRow, list_height,
                                 position);
}

SelectScroll select_scroll_content(float content, float list_height, float position) {
    SelectScroll s;
    s.range = std::max(0.0f, content - list_height);
    s.track = std::max(list_height - 2 * kInset, 0.0f);
    const float visible = content > 1 ? s.track * list_height / content : s.track * list_height;
    s.thumb_length = std::min(std::max(visible, kShortestThumb), s.track);
    s.thumb_travel = s.track - s.thumb_length;
    s.thumb_y = s.range > 0 ? std::clamp(-position / s.range, 0.0f, 1.0f) * s.thumb_travel : 0.0f;
    return s;
}

float select_scroll_grab(float y, float thumb_y, float thumb_length) {
    if (thumb_y + kInset <= y && y <= thumb_y + kInset + thumb_length) {
        return y - kInset - thumb_y;
    }
    return thumb_length * 0.5f;
}

float select_scroll_to_pointer(float y, float grab_y, float thumb_travel, float range,
                               float position) {
    if (!(thumb_travel > 0)) {
        return position;
    }
    float r = (y - kInset - grab_y) / thumb_travel;
    if (r > 1) {
        r = 1;
    } else if (!(r > 0)) {  // also NaN
        r = 0;
    }
    return r == 0 ? 0.0f : -r * range;
}

bool select_scroll_takes_wheel(float dy) {
    return std::fabs(dy) >= std::numeric_limits<float>::epsilon();
}

float select_scroll_clamp(float position, float range) {
    return std::max(std::min(position, 0.0f), -range);
}

namespace {
QVariantMap as_map(const SelectScroll& s) {
    return {{QStringLiteral("range"), s.range},
            {QStringLiteral("track"), s.track},
            {QStringLiteral("thumb_length"), s.thumb_length},
            {QStringLiteral("thumb_travel"), s.thumb_travel},
            {QStringLiteral("thumb_y"), s.thumb_y}};
}
}  // namespace

QVariantMap SelectScrollRule::of(int entries, double list_height, double position) const {
    return as_map(
        select_scroll(entries, static_cast<float>(list_height), static_cast<float>(position)));
}

QVariantMap SelectScrollRule::of_content(double content_height, double list_height,
                                         double position) const {
    return as_map(select_scroll_content(static_cast<float>(content_height),
                                        static_cast<float>(list_height),
                                        static_cast<float>(position)));
}

double SelectScrollRule::range(int entries, double list_height) const {
    return select_scroll(entries, static_cast<float>(list_height), 0).range;
}

double SelectScrollRule::grab(double y, double thumb_y, double thumb_length) const {
    return select_scroll_grab(static_cast<float>(y), static_cast<float>(thumb_y),
                              static_cast<float>(thumb_length));
}

double SelectScrollRule::to_pointer(double y, double grab_y, double thumb_travel, double range,
                                    double position) const {
    return select_scroll_to_pointer(static_cast<float>(y), static_cast<float>(grab_y),
                                    static_cast<float>(thumb_travel), static_cast<float>(range),
                                    static_cast<float>(position));
}

bool SelectScrollRule::takes_wheel(double dy) const {
    return select_scroll_takes_wheel(static_cast<float>(dy));
}

double SelectScrollRule::clamp(double position, double range) const {
    return select_scroll_clamp(static_cast<float>(position), static_cast<float>(range));
}

}  // namespace Zorv::UI
