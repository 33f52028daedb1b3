// The event loop of the user interface as the application core sees it. The
// core posts closures to it from any thread; they run one after another, in
// the order of posting, on the thread that runs the loop (the event-loop
// thread). Window objects are touched only there.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace Zorv {

class UiLoop {
public:
    virtual ~UiLoop() = default;

    // Queues `task` for the event-loop thread; callable from any thread.
    // False when the loop takes no more work (it has been told to quit, or
    // there is no loop): the task is then dropped without running.
    virtual bool post(std::function<void()> task) = 0;
    // Runs the loop on the calling thread until quit; returns the loop's
    // exit code.
    virtual int run() = 0;
    // Ends run(); callable from any thread.
    virtual void quit() = 0;
    // Names the application for the desktop: every window's application id
    // (Wayland) and class (X11).
    virtual void setAppId(const std::string& id) = 0;
    // Installs the UI text translator for the whole application.
    virtual void installTranslator() = 0;
    // Translates every text of every window again after a language switch.
    virtual void retranslateAll() = 0;
};

// A loop without a toolkit: a queue run by whichever thread calls run().
// After quit() it takes no more posts; what is still queued when run()
// returns is dropped there. Naming, translating and re-translating do
// nothing, as there are no windows.
class HeadlessUiLoop : public UiLoop {
public:
    bool post(std::function<void()> task) override;
    int run() override;
    void quit() override;
    void setAppId(const std::string&) override {}
    void installTranslator() override {}
    void retranslateAll() override {}

protected:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool quitting_ = false;
};

}  // namespace Zorv
