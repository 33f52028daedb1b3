#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>

class QJSEngine;
class QQmlEngine;

namespace Zorv::UI {

// Every colour of the client in both appearances: name, value while light, value while dark,
// each as 0xAARRGGBB. A colour with the same value twice is the same in both appearances.
// clang-format off
#define ZORV_THEME_COLOURS(X)                                          \
    X(border,                    0xFFACA7BB, 0xFF686473)               \
    X(border_error,              0xFFF03333, 0xFFF03333)               \
    X(border_subtle,             0xFFE4DFE9, 0xFF3D3A47)               \
    X(button_background,         0x00000000, 0x00000000)               \
    X(button_border,             0xFFCCCCCC, 0xFF6B6579)               \
    X(button_hover,              0xFFEEE6FE, 0xFF3E3948)               \
    X(button_pressed,            0xFFE4D8F9, 0xFF45404F)               \
    X(button_selected,           0xFFEEE6FE, 0xFF3D3A47)               \
    X(button_selected_border,    0xFFA87BFF, 0xFF8855D9)               \
    X(chevron,                   0xFF665F73, 0xFFABAAAF)               \
    X(code_separator,            0xFFACA7BB, 0xFF686473)               \
    X(connect_active,            0xFF5F26E8, 0xFF5F26E8)               \
    X(connect_glow,              0x707752D2, 0x407966B0)               \
    X(connect_hover,             0xFF7540F6, 0xFF7540F6)               \
    X(connect_idle,              0xFF7752D2, 0xFF7752D2)               \
    X(connect_pending,           0xFF6D37F2, 0xFF6D37F2)               \
    X(connect_pressed,           0xFF6030DC, 0xFF6030DC)               \
    X(connect_progress,          0xFF6D37F2, 0xFF6D37F2)               \
    X(connect_ring,              0xFFDED0F5, 0x40916EE9)               \
    X(connect_ring_active,       0xFFDED0F5, 0x668258ED)               \
    X(error_text,                0xFFD52630, 0xFFFF5454)               \
    X(field_readonly_background, 0xFFEAE7F1, 0xFF363340)               \
    X(field_readonly_border,     0xFFE4DFEA, 0xFF4E4957)               \
    X(focus,                     0xFF8B48FF, 0xFF8B48FF)               \
    X(icon,                      0xFF95919D, 0xFF95919D)               \
    X(input_background,          0x00000000, 0x00000000)               \
    X(input_focus,               0xFF7744F3, 0xFF7744F3)               \
    X(input_focus_glow,          0xFFE1D1FF, 0xFFE1D1FF)               \
    X(item_hover,                0xFFF3EDFC, 0xFF393440)               \
    X(overlay,                   0x4027252D, 0x70000000)               \
    X(panel_background,          0xFFFFFFFF, 0xFF2C2A32)               \
    X(placeholder,               0xFF95919D, 0xFF686473)               \
    X(popup_background,          0xFFFFFFFF, 0xFF302E37)               \
    X(primary,                   0xFF5F26E8, 0xFF5F26E8)               \
    X(primary_disabled,          0xFFA87BFF, 0xFF3F2A73)               \
    X(primary_disabled_text,     0xFFF6F0FF, 0xFFAAA0C3)               \
    X(primary_hover,             0xFF7135F5, 0xFF7135F5)               \
    X(primary_pressed,           0xFF5020CD, 0xFF5020CD)               \
    X(push_code_background,      0xFF7744F3, 0xFF7744F3)               \
    X(rating_active,             0xFF6D37F2, 0xFF6D37F2)               \
    X(rating_inactive,           0xFFCACACA, 0xFF665F73)               \
    X(selection,                 0xFFEEE6FE, 0xFF4E4957)               \
    X(selection_text,            0xFF27252D, 0xFFF6F0FF)               \
    X(separator,                 0xFFE4DFEA, 0xFF3D3A47)               \
    X(shadow,                    0x2027252D, 0x60000000)               \
    X(text_error,                0xFFF03333, 0xFFF03333)               \
    X(text_muted,                0xFF95919D, 0xFF665F73)               \
    X(text_on_accent,            0xFFF6F0FF, 0xFFF6F0FF)               \
    X(text_primary,              0xFF27252D, 0xFFF6F0FF)               \
    X(text_secondary,            0xFF686473, 0xFFABAAAF)               \
    X(titlebar_close_hover,      0xFFE81123, 0xFFE81123)               \
    X(titlebar_close_text,       0xFFFFFFFF, 0xFFFFFFFF)               \
    X(titlebar_hover,            0xFFEEE6FE, 0xFF34303B)               \
    X(tooltip_background,        0xFF3D3A47, 0xFF3D3A47)               \
    X(tooltip_text,              0xFFF6F0FF, 0xFFF6F0FF)               \
    X(tray_divider,              0xFFEAE7F1, 0xFF3D3B42)               \
    X(window_background,         0xFFF9F6FF, 0xFF27252D)
// clang-format on

#define ZORV_THEME_COLOUR_PROPERTY(name, light_argb, dark_argb) \
    Q_PROPERTY(QColor name READ get_##name NOTIFY light_changed FINAL)
#define ZORV_THEME_COLOUR_GETTER(name, light_argb, dark_argb) \
    QColor get_##name() const {                               \
        return pick(light_argb, dark_argb);                   \
    }

// The look of the client's windows: all colours, the text font family and the product logos,
// switched by the appearance (`light`) and the UI language (`language_index`).
//
// Markup reads it as the singleton `Theme`; a colour that differs between the appearances is a
// property notified with `light`, so switching the appearance repaints every window without code
// in the components. All windows share one Theme: every window's binding writes the same
// appearance and language, so one instance per QML engine is all the windows need.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString font_family READ get_font_family CONSTANT FINAL)
    Q_PROPERTY(int language_index READ get_language_index WRITE set_language_index NOTIFY
                   language_index_changed FINAL)
    Q_PROPERTY(bool light READ get_light WRITE set_light NOTIFY light_changed FINAL)
    Q_PROPERTY(bool mac_platform READ get_mac_platform WRITE set_mac_platform NOTIFY
                   mac_platform_changed FINAL)
    Q_PROPERTY(bool software_renderer READ get_software_renderer WRITE set_software_renderer NOTIFY
                   software_renderer_changed FINAL)
    Q_PROPERTY(QUrl logo READ get_logo NOTIFY logos_changed FINAL)
    Q_PROPERTY(QUrl logo_1x READ get_logo_1x NOTIFY logos_changed FINAL)
    Q_PROPERTY(QUrl logo_2x READ get_logo_2x NOTIFY logos_changed FINAL)
    Q_PROPERTY(QUrl logo_centered READ get_logo_centered NOTIFY logos_changed FINAL)
    Q_PROPERTY(QUrl logo_centered_1x READ get_logo_centered_1x NOTIFY logos_changed FINAL)
    Q_PROPERTY(QUrl logo_centered_2x READ get_logo_centered_2x NOTIFY logos_changed FINAL)
    ZORV_THEME_COLOURS(ZORV_THEME_COLOUR_PROPERTY)

public:
    // Not default-constructible, so that the QML engine takes its instance from create().
    explicit Theme(QObject* parent);

    // The QML engine's instance (see AppGlobals).
    static Theme* create(QQmlEngine* engine, QJSEngine*);

    ZORV_THEME_COLOURS(ZORV_THEME_COLOUR_GETTER)

    QString get_font_family() const { return QStringLiteral("Inter"); }

    int get_language_index() const { return language_index_; }
    bool get_light() const { return light_; }
    bool get_mac_platform() const { return mac_platform_; }
    bool get_software_renderer() const { return software_renderer_; }

    // Each setter changes nothing and notifies nobody when given the value already held.
    void set_language_index(int index);
    void set_light(bool light);
    void set_mac_platform(bool mac_platform);
    void set_software_renderer(bool software_renderer);

    // The logo images: English while language_index is 1, Russian for every other value; the
    // light variant while `light`, the dark one otherwise. `logo` and `logo_centered` are
    // scalable; the _1x and _2x bitmaps are drawn for display scale factors 1 and 2.
    QUrl get_logo() const { return logo(false, ".svg"); }
    QUrl get_logo_1x() const { return logo(false, "-1x.png"); }
    QUrl get_logo_2x() const { return logo(false, "-2x.png"); }
    QUrl get_logo_centered() const { return logo(true, ".svg"); }
    QUrl get_logo_centered_1x() const { return logo(true, "-1x.png"); }
    QUrl get_logo_centered_2x() const { return logo(true, "-2x.png"); }

    // The factor that turns the natural line height of Inter at `font_size` into `line_height`
    // (Inter's ascender plus descender is 3408 units of 2816 per em).
    Q_INVOKABLE float line_height_factor(float font_size, float line_height) const;
    float invoke_line_height_factor(float font_size, float line_height) const {
        return line_height_factor(font_size, line_height);
    }

signals:
    void language_index_changed();
    void light_changed();
    void mac_platform_changed();
    void software_renderer_changed();
    void logos_changed();

private:
    QColor pick(QRgb light_argb, QRgb dark_argb) const {
        return QColor::fromRgba(light_ ? light_argb : dark_argb);
    }
    QUrl logo(bool centered, const char* suffix) const;

    int language_index_ = 0;
    bool light_ = false;
    bool mac_platform_ = false;
    bool software_renderer_ = false;
};

}  // namespace Zorv::UI
