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

std::string S(const QString& text) {
    return text.toStdString();
}

QStringList QList(const std::vector<std::string>& rows) {
    QStringList list;
    list.reserve(qsizetype(rows.size()));
    for (const std::string& row : rows)
        list.append(Q(row));
    return list;
}

std::vector<std::string> SList(const QStringList& list) {
    std::vector<std::string> rows;
    rows.reserve(size_t(list.size()));
    for (const QString& row : list)
        rows.push_back(S(row));
    return rows;
}

}  // namespace

class SettingsViewOnToolkit::Window final : public Zorv::SettingsToolkitWindow {
public:
    explicit Window(WndSettingsLayout& facade) : facade_(facade) {}

    bool isVisible() override { return facade_.is_visible(); }
    void dispatchPointerExit() override { facade_.dispatch_pointer_exit_event(); }
    void setPhysicalSize(int width, int height) override { facade_.set_size(QSize(width, height)); }
    void setPhysicalPosition(int x, int y) override { facade_.set_position(QPoint(x, y)); }
    void unminimize() override { facade_.set_minimized(false); }
    void raise() override {
        if (QQuickWindow* window = facade_.window()) {
            window->raise();
            window->requestActivate();
        }
    }

private:
    WndSettingsLayout& facade_;
};

SettingsViewOnToolkit::SettingsViewOnToolkit(std::shared_ptr<WndSettingsLayout> facade)
    : facade_(std::move(facade)), window_(std::make_unique<Window>(*facade_)) {}

SettingsViewOnToolkit::~SettingsViewOnToolkit() = default;

#define ZORV_PLAIN_PROPERTY(type, name)                                                                  \
    type SettingsViewOnToolkit::get_##name() { return facade_->get_##name(); }                            \
    void SettingsViewOnToolkit::set_##name(type value) { facade_->set_##name(value); }
#define ZORV_TEXT_PROPERTY(name)                                                                         \
    std::string SettingsViewOnToolkit::get_##name() { return S(facade_->get_##name()); }                   \
    void SettingsViewOnToolkit::set_##name(const std::string& value) { facade_->set_##name(Q(value)); }
#define ZORV_LIST_PROPERTY(name)                                                                         \
    std::vector<std::string> SettingsViewOnToolkit::get_##name() { return SList(facade_->get_##name()); } \
    void SettingsViewOnToolkit::set_##name(const std::vector<std::string>& value) { facade_->set_##name(QList(value)); }

ZORV_PLAIN_PROPERTY(double, available_height)
ZORV_PLAIN_PROPERTY(bool, capture_available)
ZORV_PLAIN_PROPERTY(bool, capture_running)
ZORV_TEXT_PROPERTY(certificate_tooltip)
ZORV_PLAIN_PROPERTY(bool, connection_active)
ZORV_PLAIN_PROPERTY(bool, connection_editable)
ZORV_PLAIN_PROPERTY(bool, enabled)
ZORV_PLAIN_PROPERTY(bool, flush_dns)
ZORV_PLAIN_PROPERTY(int, language_index)
ZORV_PLAIN_PROPERTY(bool, local_settings_busy)
ZORV_PLAIN_PROPERTY(bool, local_settings_loaded)
ZORV_TEXT_PROPERTY(mac_address)
ZORV_TEXT_PROPERTY(message)
ZORV_PLAIN_PROPERTY(bool, message_button_enabled)
ZORV_PLAIN_PROPERTY(int, profile_index)
ZORV_LIST_PROPERTY(profiles)
ZORV_PLAIN_PROPERTY(bool, restart_adapters)
ZORV_PLAIN_PROPERTY(int, server_address_index)
ZORV_TEXT_PROPERTY(server_address_problem)
ZORV_TEXT_PROPERTY(server_address_note)
ZORV_PLAIN_PROPERTY(bool, server_address_pending)
ZORV_LIST_PROPERTY(server_addresses)
ZORV_PLAIN_PROPERTY(bool, square_frame)
ZORV_PLAIN_PROPERTY(int, theme_index)
ZORV_PLAIN_PROPERTY(int, tunnel_group_index)
ZORV_LIST_PROPERTY(tunnel_groups)
ZORV_TEXT_PROPERTY(version_text)
#undef ZORV_PLAIN_PROPERTY
#undef ZORV_TEXT_PROPERTY
#undef ZORV_LIST_PROPERTY

int SettingsViewOnToolkit::get_auth_method() {
    return int(facade_->get_auth_method());
}
void SettingsViewOnToolkit::set_auth_method(int method) {
    facade_->set_auth_method(TwoFactorMethod::Value(method));
}
static_assert(kSettingsAppModeCertificate == AppMode::Certificate);

int SettingsViewOnToolkit::get_app_mode() {
    return int(facade_->get_app_mode());
}
void SettingsViewOnToolkit::set_app_mode(int mode) {
    facade_->set_app_mode(AppMode::Value(mode));
}
std::vector<bool> SettingsViewOnToolkit::get_profiles_valid() {
    const ::QList<bool> valid = facade_->get_profiles_valid();
    return std::vector<bool>(valid.begin(), valid.end());
}
void SettingsViewOnToolkit::set_profiles_valid(const std::vector<bool>& value) {
    facade_->set_profiles_valid(::QList<bool>(value.begin(), value.end()));
}
double SettingsViewOnToolkit::get_natural_height() {
    return facade_->get_natural_height();
}
double SettingsViewOnToolkit::get_natural_width() {
    return facade_->get_natural_width();
}

#define ZORV_ACTION(name)                                                                                \
    void SettingsViewOnToolkit::on_##name(Action handler) { facade_->on_##name(std::move(handler)); }     \
    void SettingsViewOnToolkit::invoke_##name() { facade_->invoke_##name(); }
#define ZORV_INT_ACTION(name)                                                                            \
    void SettingsViewOnToolkit::on_##name(IntAction handler) { facade_->on_##name(std::move(handler)); }  \
    void SettingsViewOnToolkit::invoke_##name(int value) { facade_->invoke_##name(value); }
#define ZORV_TEXT_ACTION(name)                                                                           \
    void SettingsViewOnToolkit::on_##name(TextAction handler) {                                           \
        facade_->on_##name([handler = std::move(handler)](QString text) {                                  \
            if (handler)                                                                                   \
                handler(S(text));                                                                          \
        });                                                                                                \
    }                                                                                                      \
    void SettingsViewOnToolkit::invoke_##name(const std::string& text) { facade_->invoke_##name(Q(text)); }

ZORV_INT_ACTION(auth_method_selected)
ZORV_ACTION(capture_clicked)
ZORV_ACTION(export_logs)
ZORV_INT_ACTION(language_selected)
ZORV_ACTION(local_settings_changed)
ZORV_ACTION(message_button_clicked)
ZORV_ACTION(minimize_clicked)
ZORV_TEXT_ACTION(profile_renamed)
ZORV_INT_ACTION(profile_selected)
ZORV_ACTION(refresh_certificates)
ZORV_TEXT_ACTION(server_address_added)
ZORV_INT_ACTION(server_address_removed)
ZORV_INT_ACTION(server_address_selected)
ZORV_INT_ACTION(theme_selected)
ZORV_TEXT_ACTION(tunnel_group_added)
ZORV_INT_ACTION(tunnel_group_removed)
ZORV_INT_ACTION(tunnel_group_selected)
#undef ZORV_ACTION
#undef ZORV_INT_ACTION
#undef ZORV_TEXT_ACTION

void SettingsViewOnToolkit::on_limit_tunnel_group(TextFilter handler) {
    facade_->on_limit_tunnel_group([handler = std::move(handler)](QString text) {
        return handler ? Q(handler(S(text))) : QString();
    });
}

std::string SettingsViewOnToolkit::invoke_limit_tunnel_group(const std::string& text) {
    return S(facade_->invoke_limit_tunnel_group(Q(text)));
}

void SettingsViewOnToolkit::invoke_show_message_box(const std::string& message, const std::string& button_text,
                                                    bool button_enabled, int type, const std::string& detail,
                                                    const std::string& title) {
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
