#include "theme.h"

#include "common/zorv_lng.h"

namespace Zorv::UI {

Theme::Theme(QObject* parent) : QObject(parent) {}

void Theme::set_language_index(int index) {
    if (index == language_index_) {
        return;
    }
    const bool english_before = language_index_ == kLanguageEnglish;
    language_index_ = index;
    emit language_index_changed();
    if (english_before != (index == kLanguageEnglish)) {
        emit logos_changed();
    }
}

void Theme::set_light(bool light) {
    if (light == light_) {
        return;
    }
    light_ = light;
    emit light_changed();
    emit logos_changed();
}

void Theme::set_mac_platform(bool mac_platform) {
    if (mac_platform != mac_platform_) {
        mac_platform_ = mac_platform;
        emit mac_platform_changed();
    }
}

void Theme::set_software_renderer(bool software_renderer) {
    if (software_renderer != software_renderer_) {
        software_renderer_ = software_renderer;
        emit software_renderer_changed();
    }
}

float Theme::line_height_factor(float font_size, float line_height) const {
    return line_height / (font_size * 3408.0f / 2816.0f);
}

QUrl Theme::logo(bool centered, const char* suffix) const {
    return QUrl(QStringLiteral("qrc:/zorv/logos/logo-%1-%2%3%4")
                    .arg(language_index_ == kLanguageEnglish ? u"en" : u"ru", light_ ? u"light" : u"dark",
                         centered ? u"-centered" : u"", QLatin1StringView(suffix)));
}

}  // namespace Zorv::UI
