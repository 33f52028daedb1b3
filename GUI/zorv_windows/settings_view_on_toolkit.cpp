/*
 * Passes the controller's calls on to the WndSettingsLayout facade, turning UTF-8 texts into
 * QString on the way. The message boxes, show and hide go straight to the facade, while window
 * operations go through the nested Window that window() returns. The adapter owns both objects, so
 * that reference is valid only while the adapter lives.
 */
#include "zorv_windows/settings_view_on_toolkit.h"

#include <QPoint>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWindow>

#include "views/theme.h"

namespace Zorv::UI {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Keeps a plain reference to the facade, so it must not outlive the adapter that owns it.
class SettingsViewOnToolkit::Window final : public Zorv::SettingsToolkitWindow {
public:
    explicit Window(WndSettingsLayout& facade) : facade_(facade) {}

    bool isVisible() override { return facade_.is_visible(); }
    void dispatchPointerExit() override { facade_.dispatch_pointer_exit_event(); }
    void setPhysicalSize(int width, int height) override { facade_.set_size(QSize(width, height)); }
    void setPhysicalPosition(int x, int y) override { facade_.set_position(QPoint(x, y)); }
    void unminimize() override { facade_.set_minimized(false); }
    void raise() override {
        // The facade may have no toolkit window, and then nothing happens. Raising only changes
        // the stacking order; focus has to be requested separately.
        if (QQuickWindow* window = facade_.window()) {
            window->raise();
            window->requestActivate();
        }
    }

private:
    WndSettingsLayout& facade_;
};

// The parameter has been moved from by the time Window is made, so the member is dereferenced.
// This relies on facade_ being declared before window_, and on a non-null facade.
SettingsViewOnToolkit::SettingsViewOnToolkit(std::shared_ptr<WndSettingsLayout> facade)
    : facade_(std::move(facade)), window_(std::make_unique<Window>(*facade_)) {}

// Defined here because destroying the unique_ptr needs the complete Window, which the header only
// declares.
SettingsViewOnToolkit::~SettingsViewOnToolkit() = default;

// The controller knows the mode as a plain int; the build stops if the toolkit's enumeration gets
// a different value.
static_assert(kSettingsAppModeCertificate == AppMode::Certificate);

void SettingsViewOnToolkit::invoke_show_message_box(const std::string& message, const std::string& button_text,
                                                    bool button_enabled, int type, const std::string& detail,
                                                    const std::string& title) {
    // The int is cast without a range check, so callers must pass one of the enumeration's values.
    facade_->invoke_show_message_box(Q(message), Q(button_text), button_enabled, MessageBoxType::Value(type),
                                     Q(detail), Q(title));
}

void SettingsViewOnToolkit::invoke_show_diagnostic_message(const std::string& message, const std::string& text,
                                                           const std::string& caption, const std::string& button_text,
                                                           const std::string& title) {
    facade_->invoke_show_diagnostic_message(Q(message), Q(text), Q(caption), Q(button_text), Q(title));
}

void SettingsViewOnToolkit::invoke_close_message_box() {
    facade_->invoke_close_message_box();
}

void SettingsViewOnToolkit::show() {
    facade_->show();
}

void SettingsViewOnToolkit::hide() {
    facade_->hide();
}

Zorv::SettingsToolkitWindow& SettingsViewOnToolkit::window() {
    return *window_;
}

}  // namespace Zorv::UI
