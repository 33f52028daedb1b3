#include "window_glyphs.h"

namespace Zorv::UI {

namespace {

template <class T, class Signal>
void assign(WindowGlyphs* glyphs, T& field, const T& value, Signal changed) {
    if (field != value) {
        field = value;
        emit(glyphs->*changed)();
    }
}

}  // namespace

WindowGlyphs::WindowGlyphs(QObject* parent) : QObject(parent) {}

void WindowGlyphs::set_close(const QString& glyph) {
    assign(this, close_, glyph, &WindowGlyphs::close_changed);
}

void WindowGlyphs::set_font_family(const QString& family) {
    assign(this, font_family_, family, &WindowGlyphs::font_family_changed);
}

void WindowGlyphs::set_maximize(const QString& glyph) {
    assign(this, maximize_, glyph, &WindowGlyphs::maximize_changed);
}

void WindowGlyphs::set_minimize(const QString& glyph) {
    assign(this, minimize_, glyph, &WindowGlyphs::minimize_changed);
}

void WindowGlyphs::set_size(float size) {
    assign(this, size_, size, &WindowGlyphs::size_changed);
}

}  // namespace Zorv::UI
