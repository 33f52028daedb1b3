/*
 * Stands in for the window that shows a second-factor prompt. The driving side installs handlers
 * and then shows, updates or closes the prompt, which changes view_; user actions are journalled
 * and passed to those handlers. An answer sets view_.submitting, which blocks further answers
 * until an error, a close or a new prompt clears it. act() plays the stored script through these
 * same user actions.
 */
#include "second_factor_host.h"

#include <string.h>

#include <utility>

#include "attempt_end.h"

namespace zorv_test::windows {

namespace {

// Joins the logins into one journal argument: {"a", "b"} gives "[a|b]" and an empty list gives
// "[]".
std::string List(const std::vector<std::string>& logins) {
    std::string out = "[";
    for (size_t i = 0; i < logins.size(); ++i)
        out += (i ? "|" : "") + logins[i];
    return out + "]";
}

// Zeroes the bytes before clear(), which by itself only resets the length and may leave the
// characters in the buffer. explicit_bzero is used because a plain memset before the string dies
// could be optimised away.
void Wipe(std::string& secret) {
    ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

RecordingSecondFactorHost::RecordingSecondFactorHost(std::shared_ptr<WindowJournal> journal, std::string window)
    : journal_(std::move(journal)), window_(std::move(window)) {}

void RecordingSecondFactorHost::on_second_factor_submitted(
    std::function<void(const std::string&, const std::string&)> handler) {
    submitted_ = std::move(handler);
}

void RecordingSecondFactorHost::on_second_factor_rejected(std::function<void()> handler) {
    rejected_ = std::move(handler);
}

void RecordingSecondFactorHost::on_second_factor_login_added(std::function<void(const std::string&)> handler) {
    added_ = std::move(handler);
}

void RecordingSecondFactorHost::on_second_factor_login_removed(std::function<void(int)> handler) {
    removed_ = std::move(handler);
}

void RecordingSecondFactorHost::on_second_factor_login_selected(std::function<void(int)> handler) {
    selected_ = std::move(handler);
}

void RecordingSecondFactorHost::show_second_factor(int mode, const std::vector<std::string>& logins,
                                                   const std::string& login, bool loginChoice) {
    journal_->record(window_, "show_second_factor",
                     {std::to_string(mode), List(logins), login, loginChoice ? "true" : "false"});
    ++shows_;
    // A fresh View drops the previous prompt's error and submitting flag; shows_ sits outside it
    // and keeps counting across prompts.
    view_ = View{true, mode, logins, login, loginChoice, "", false};
}

void RecordingSecondFactorHost::set_second_factor_logins(const std::vector<std::string>& logins) {
    journal_->record(window_, "set_second_factor_logins", {List(logins)});
    // Only the list changes. view_.login and a submission in progress stay as they are.
    view_.logins = logins;
}

void RecordingSecondFactorHost::second_factor_error(const std::string& message) {
    journal_->record(window_, "second_factor_error", {message});
    view_.error = message;
    // Lets the user answer again after the error; until then submitAs() ignores further answers.
    view_.submitting = false;
}

void RecordingSecondFactorHost::close_second_factor() {
    journal_->record(window_, "close_second_factor");
    view_.shown = false;
    view_.submitting = false;
}

void RecordingSecondFactorHost::install_code_input_handlers(Zorv::CodeSliceHandler slice,
                                                            Zorv::CodeCharacterOffsetHandler characterOffset,
                                                            Zorv::CodeByteOffsetHandler byteOffset) {
    slice_ = slice;
    characterOffset_ = characterOffset;
    byteOffset_ = byteOffset;
}

std::string RecordingSecondFactorHost::slice(const std::string& text, int from, int to) const {
    // A null handler pointer, the state before installation, yields the empty string here and 0 in
    // the two offset methods.
    return slice_ ? slice_(text, from, to) : std::string();
}

int RecordingSecondFactorHost::characterOffset(const std::string& text, int byteOffset) const {
    return characterOffset_ ? characterOffset_(text, byteOffset) : 0;
}

int RecordingSecondFactorHost::byteOffset(const std::string& text, int characterIndex) const {
    return byteOffset_ ? byteOffset_(text, characterIndex) : 0;
}

void RecordingSecondFactorHost::submit(std::string secret) {
    std::string login = view_.login;
    // With loginChoice set, logins {"a", "b"} submit "a" whatever view_.login holds, and an empty
    // list submits an empty login. Without it the preset login is used.
    if (view_.loginChoice)
        login = view_.logins.empty() ? std::string() : view_.logins.front();
    submitAs(login, std::move(secret));
}

void RecordingSecondFactorHost::submitAs(const std::string& login, std::string secret) {
    if (view_.submitting) {
        // The ignored answer is wiped too, since this by-value parameter is the copy being
        // dropped.
        Wipe(secret);
        return;
    }
    journal_->record(window_, "userSubmit", {login});
    // Set before the handler runs: a handler that reports an error straight away clears the flag
    // through second_factor_error(), and setting it afterwards would leave the view stuck
    // submitting.
    view_.submitting = true;
    view_.error.clear();
    if (submitted_)
        submitted_(login, secret);
    Wipe(secret);
}

void RecordingSecondFactorHost::reject() {
    journal_->record(window_, "userReject");
    if (rejected_)
        rejected_();
}

void RecordingSecondFactorHost::addLogin(const std::string& text) {
    journal_->record(window_, "userAddLogin", {text});
    if (added_)
        added_(text);
}

void RecordingSecondFactorHost::removeLogin(int index) {
    journal_->record(window_, "userRemoveLogin", {std::to_string(index)});
    if (removed_)
        removed_(index);
}

void RecordingSecondFactorHost::selectLogin(int index) {
    journal_->record(window_, "userSelectLogin", {std::to_string(index)});
    if (selected_)
        selected_(index);
}

void RecordingSecondFactorHost::act() {
    if (!view_.shown)
        return;
    if (script_.action == Script::Reject) {
        reject();
    } else if (script_.action == Script::Answer) {
        // Waits before looking at the logins, so the answer is based on the list as it stands once
        // no attempt runs.
        WaitUntilNoAttemptRuns();
        // An empty script login means taking what the view offers. Otherwise it is added unless
        // already first, and submit() then rereads the view, so a list the handler replaces
        // through set_second_factor_logins() decides the login sent.
        if (!script_.login.empty() && (view_.logins.empty() || view_.logins.front() != script_.login))
            addLogin(script_.login);
        submit(script_.secret);
    }
}

}  // namespace zorv_test::windows
