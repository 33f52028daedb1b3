// A recording settings view: the SettingsView interface over plain fields, as the settings
// window's controller drives it. Every setter, function and window operation goes into the window
// journal as "settings.<member>(<args>)"; the message box keeps what the user would see; the
// user's actions (pressing the box's button, choosing, typing) run the installed handlers the way
// the real view fires them. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window_journal.h"
#include "zorv_windows/settings_view.h"

namespace zorv_test::windows {

class RecordingSettingsWindow : public Zorv::SettingsToolkitWindow {
public:
    explicit RecordingSettingsWindow(std::shared_ptr<WindowJournal> journal) : journal_(std::move(journal)) {}

    bool isVisible() override { return visible; }
    void dispatchPointerExit() override;
    void setPhysicalSize(int width, int height) override;
    void setPhysicalPosition(int x, int y) override;
    void unminimize() override;
    void raise() override;

    bool visible = false;
    bool minimized = false;
    int width = 800;
    int height = 600;
    int x = 10;
    int y = 20;

private:
    std::shared_ptr<WindowJournal> journal_;
};

class RecordingSettingsView : public Zorv::SettingsView {
public:
    // The message box as shown.
    struct Box {
        bool open = false;
        std::string message, button, detail, title;
        bool buttonEnabled = true;
        int type = 0;
        int shown = 0;  // times opened
    };

    explicit RecordingSettingsView(std::shared_ptr<WindowJournal> journal = std::make_shared<WindowJournal>());

    // --- what the test sees and plays -------------------------------------------------------------
    WindowJournal& journal() { return *journal_; }
    const Box& box() const { return box_; }
    RecordingSettingsWindow& toolkitWindow() { return window_; }
    // The content's preferred height (bound in the real view).
    double naturalHeight = 500;
    // The box's action button: closes an open box and fires message_button_clicked when enabled.
    void pressMessageButton();
    // The user ticks a check box of the local network card.
    void toggleFlushDns();
    void toggleRestartAdapters();

    // --- SettingsView ---------------------------------------------------------------------------
    // The window's lists (views/wnd_settings_interface.h): what the controller writes is kept in
    // name_ and journalled; what the view keeps itself is written out below.
#define ZORV_FAKE_PROPERTY(toolkit_type, type, name, initial, access) ZORV_FAKE_PROPERTY_##access(type, name, initial)
#define ZORV_FAKE_PROPERTY_rw(type, name, initial)                    \
    type get_##name() override { return name##_; }                    \
    void set_##name(::Zorv::UI::SetterArg<type> value) override {     \
        record("set_" #name, value);                                  \
        name##_ = value;                                              \
    }                                                                 \
    type name##_ = initial;
#define ZORV_FAKE_PROPERTY_inherited ZORV_FAKE_PROPERTY_rw
#define ZORV_FAKE_PROPERTY_ro(type, name, initial)
#define ZORV_FAKE_PROPERTY_constant(type, name, initial)
    ZORV_WND_SETTINGS_PROPERTIES(ZORV_FAKE_PROPERTY)
#undef ZORV_FAKE_PROPERTY
    double get_natural_height() override { return naturalHeight; }
    double get_natural_width() override { return 680; }

    // Each callback's handler in name_handler; firing one without a handler does nothing (a
    // filter answers the empty value).
#define ZORV_FAKE_CALLBACK(kind, name, toolkit_type, type) ZORV_FAKE_CALLBACK_##kind(name, type)
#define ZORV_FAKE_CALLBACK_action(name, type)                                                       \
    void on_##name(std::function<void()> handler) override { name##_handler = std::move(handler); } \
    void invoke_##name() override {                                                                 \
        if (name##_handler)                                                                         \
            name##_handler();                                                                       \
    }                                                                                               \
    std::function<void()> name##_handler;
#define ZORV_FAKE_CALLBACK_inherited ZORV_FAKE_CALLBACK_action
#define ZORV_FAKE_CALLBACK_event(name, type)                                                            \
    void on_##name(std::function<void(type)> handler) override { name##_handler = std::move(handler); } \
    void invoke_##name(::Zorv::UI::SetterArg<type> value) override {                                    \
        if (name##_handler)                                                                             \
            name##_handler(value);                                                                      \
    }                                                                                                   \
    std::function<void(type)> name##_handler;
#define ZORV_FAKE_CALLBACK_filter(name, type)                                                           \
    void on_##name(std::function<type(type)> handler) override { name##_handler = std::move(handler); } \
    type invoke_##name(const type& value) override { return name##_handler ? name##_handler(value) : type(); } \
    std::function<type(type)> name##_handler;
    ZORV_WND_SETTINGS_CALLBACKS(ZORV_FAKE_CALLBACK)
#undef ZORV_FAKE_CALLBACK

    void invoke_show_message_box(const std::string& message, const std::string& button_text, bool button_enabled,
                                 int type, const std::string& detail, const std::string& title) override;
    void invoke_show_diagnostic_message(const std::string& message, const std::string& diagnostic_text,
                                        const std::string& diagnostic_caption, const std::string& button_text,
                                        const std::string& title) override;
    void invoke_close_message_box() override;
    void show() override;
    void hide() override;
    Zorv::SettingsToolkitWindow& window() override { return window_; }

private:
    void record(const std::string& member, const std::string& value);
    void record(const std::string& member, bool value);
    void record(const std::string& member, int value);
    void record(const std::string& member, double value);
    void record(const std::string& member, const std::vector<std::string>& value);
    void record(const std::string& member, const std::vector<bool>& value);

    std::shared_ptr<WindowJournal> journal_;
    RecordingSettingsWindow window_;
    Box box_;
};

}  // namespace zorv_test::windows
