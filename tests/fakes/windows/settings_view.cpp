/*
 * Implements the parts of a fake settings window that are not generated by macros. Calls are
 * journalled under one window name and then kept in plain fields: geometry and visibility in the
 * toolkit window, message box contents in box_. User actions change those fields first and then
 * fire the matching callback, so a handler reads the new state.
 */
#include "settings_view.h"

#include <sstream>

namespace zorv_test::windows {

namespace {

const char* const kWindow = "settings";

// Renders rows as one argument: {"x", "y"} becomes "[x|y]", and no rows become "[]".
std::string Joined(const std::vector<std::string>& rows) {
    std::string text = "[";
    for (size_t i = 0; i < rows.size(); ++i)
        text += (i ? "|" : "") + rows[i];
    return text + "]";
}

}  // namespace

void RecordingSettingsWindow::dispatchPointerExit() {
    journal_->record(kWindow, "pointer_exit");
}

void RecordingSettingsWindow::setPhysicalSize(int w, int h) {
    journal_->record(kWindow, "set_size", {std::to_string(w), std::to_string(h)});
    // The size is stored exactly as given, with no clamping, so later reads show what the caller
    // asked for.
    width = w;
    height = h;
}

void RecordingSettingsWindow::setPhysicalPosition(int px, int py) {
    journal_->record(kWindow, "set_position", {std::to_string(px), std::to_string(py)});
    x = px;
    y = py;
}

void RecordingSettingsWindow::unminimize() {
    journal_->record(kWindow, "unminimize");
    minimized = false;
}

void RecordingSettingsWindow::raise() {
    journal_->record(kWindow, "raise");
}

// window_ is built from journal_, not from the parameter, which has been moved from by then. This
// relies on journal_ being declared before window_ in the class.
RecordingSettingsView::RecordingSettingsView(std::shared_ptr<WindowJournal> journal)
    : journal_(std::move(journal)), window_(journal_) {}

// The overloads let the generated setters journal any of these types through one name. Pass a
// std::string rather than a bare literal: a const char* converts to bool in preference to
// std::string and would be journalled as "true".
void RecordingSettingsView::record(const std::string& member, const std::string& value) {
    journal_->record(kWindow, member, {value});
}
void RecordingSettingsView::record(const std::string& member, bool value) {
    journal_->record(kWindow, member, {value ? "true" : "false"});
}
void RecordingSettingsView::record(const std::string& member, int value) {
    journal_->record(kWindow, member, {std::to_string(value)});
}
void RecordingSettingsView::record(const std::string& member, double value) {
    std::ostringstream text;
    // Default stream formatting keeps the text short: 500.0 is written as "500", where
    // std::to_string would give "500.000000".
    text << value;
    journal_->record(kWindow, member, {text.str()});
}
void RecordingSettingsView::record(const std::string& member, const std::vector<std::string>& value) {
    journal_->record(kWindow, member, {Joined(value)});
}
void RecordingSettingsView::record(const std::string& member, const std::vector<bool>& value) {
    std::string text;
    // One digit per flag in order, so {true, false, true} is journalled as "101" and an empty
    // vector as an empty argument.
    for (bool flag : value)
        text += flag ? '1' : '0';
    journal_->record(kWindow, member, {text});
}

void RecordingSettingsView::invoke_show_message_box(const std::string& message, const std::string& button_text,
                                                    bool button_enabled, int type, const std::string& detail,
                                                    const std::string& title) {
    journal_->record(kWindow, "show_message_box",
                     {message, button_text, button_enabled ? "true" : "false", std::to_string(type), detail, title});
    // Assigned directly instead of through the setter, so the journal holds the single
    // show_message_box entry and no extra set_ entry.
    message_button_enabled_ = button_enabled;
    box_.open = true;
    box_.message = message;
    box_.button = button_text;
    box_.buttonEnabled = button_enabled;
    box_.type = type;
    box_.detail = detail;
    box_.title = title;
    // Counts each showing, including one that replaces a box still open; closing does not lower
    // it.
    ++box_.shown;
}

void RecordingSettingsView::invoke_show_diagnostic_message(const std::string& message, const std::string& text,
                                                           const std::string& caption, const std::string& button_text,
                                                           const std::string& title) {
    // The diagnostic text and its caption go only into the journal, as Box has no fields for them.
    journal_->record(kWindow, "show_diagnostic_message", {message, text, caption, button_text, title});
    box_.open = true;
    box_.message = message;
    box_.button = button_text;
    box_.buttonEnabled = true;
    box_.title = title;
    ++box_.shown;
}

void RecordingSettingsView::invoke_close_message_box() {
    journal_->record(kWindow, "close_message_box");
    box_.open = false;
}

void RecordingSettingsView::pressMessageButton() {
    if (!box_.open || !box_.buttonEnabled)
        return;
    journal_->record(kWindow, "user.press_message_button");
    // Closed before the callback fires, so a box that the handler opens in response stays open.
    box_.open = false;
    invoke_message_button_clicked();
}

void RecordingSettingsView::toggleFlushDns() {
    // Flips the field without a set_ journal entry, which marks the change as the user's. The
    // handler fired next already sees the new value.
    flush_dns_ = !flush_dns_;
    invoke_local_settings_changed();
}

void RecordingSettingsView::toggleRestartAdapters() {
    restart_adapters_ = !restart_adapters_;
    invoke_local_settings_changed();
}

void RecordingSettingsView::show() {
    journal_->record(kWindow, "show");
    window_.visible = true;
}

void RecordingSettingsView::hide() {
    journal_->record(kWindow, "hide");
    window_.visible = false;
}

}  // namespace zorv_test::windows
