// A host of the push prompt with the interface the prompt's controller
// (Zorv::AuthPushController) drives, recording what it is asked into the
// window journal ("<window>.show_push(42, 60)", "<window>.expire_push(true)",
// "<window>.close_push") and playing the user and the countdown through the
// callbacks the controller installed. It keeps the view as the user would see
// it. A host may be told to fail one of its members with an exception, as a
// host whose set-up breaks midway would. Event-loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "window_journal.h"

namespace zorv_test::windows {

class RecordingPushHost {
public:
    struct View {
        bool shown = false;
        std::string code;
        int seconds = 0;
        bool expired = false;
        bool canRetry = false;
    };

    RecordingPushHost(std::shared_ptr<WindowJournal> journal, std::string window);

    // --- the host interface -------------------------------------------------------------
    void on_push_rejected(std::function<void()> handler);
    void on_push_timed_out(std::function<void()> handler);
    void on_push_retry_requested(std::function<void()> handler);
    void show_push(const std::string& text, int seconds);
    void expire_push(bool canRetry);
    void close_push();

    // --- what the test sees ----------------------------------------------------------------
    const View& view() const { return view_; }
    // The member named here ("on_push_timed_out", "show_push", ...) throws
    // std::runtime_error when it is called; "" for none.
    void failIn(std::string member) { failIn_ = std::move(member); }

    // --- the user and the countdown ------------------------------------------------------
    // The close button; the countdown reaching zero; the new-request button.
    // Each runs the installed handler, or nothing without one.
    void reject();
    void timeOut();
    void retry();

private:
    void enter(const char* member);

    std::shared_ptr<WindowJournal> journal_;
    std::string window_;
    std::string failIn_;
    View view_;
    std::function<void()> rejected_;
    std::function<void()> timedOut_;
    std::function<void()> retryRequested_;
};

}  // namespace zorv_test::windows
