/*
 * Plays both sides of a push prompt. Calls that show, expire or close it pass a failure check, are
 * journalled and then change the view, while user actions are journalled and run a stored handler,
 * or nothing if none is installed.
 */
#include "push_host.h"

#include <stdexcept>
#include <utility>

namespace zorv_test::windows {

RecordingPushHost::RecordingPushHost(std::shared_ptr<WindowJournal> journal, std::string window)
    : journal_(std::move(journal)), window_(std::move(window)) {}

void RecordingPushHost::enter(const char* member) {
    // Compares contents, since failIn_ is a std::string. Callers run this check first, so a member
    // told to fail leaves the journal, the view and the stored handler as they were.
    if (failIn_ == member)
        throw std::runtime_error(std::string("push host: ") + member + " failed");
}

void RecordingPushHost::on_push_rejected(std::function<void()> handler) {
    enter("on_push_rejected");
    rejected_ = std::move(handler);
}

void RecordingPushHost::on_push_timed_out(std::function<void()> handler) {
    enter("on_push_timed_out");
    timedOut_ = std::move(handler);
}

void RecordingPushHost::on_push_retry_requested(std::function<void()> handler) {
    enter("on_push_retry_requested");
    retryRequested_ = std::move(handler);
}

void RecordingPushHost::show_push(const std::string& text, int seconds) {
    enter("show_push");
    journal_->record(window_, "show_push", {text, std::to_string(seconds)});
    // Replaces the whole view, so expired and canRetry from an earlier prompt do not carry over.
    view_ = View{true, text, seconds, false, false};
}

void RecordingPushHost::expire_push(bool canRetry) {
    enter("expire_push");
    journal_->record(window_, "expire_push", {canRetry ? "true" : "false"});
    view_.expired = true;
    view_.canRetry = canRetry;
}

void RecordingPushHost::close_push() {
    enter("close_push");
    journal_->record(window_, "close_push");
    view_.shown = false;
}

void RecordingPushHost::reject() {
    journal_->record(window_, "userReject");
    if (rejected_)
        rejected_();
}

void RecordingPushHost::timeOut() {
    journal_->record(window_, "timeOut");
    if (view_.shown) {
        view_.expired = true;
        view_.canRetry = false;
    }
    // Runs last, so an expire_push(true) made by the handler overrides the canRetry = false set
    // above.
    if (timedOut_)
        timedOut_();
}

void RecordingPushHost::retry() {
    journal_->record(window_, "userRetry");
    if (retryRequested_)
        retryRequested_();
}

}  // namespace zorv_test::windows
