// A UI loop that the test runs by hand: post() queues from any thread, and the
// test's thread runs the queued closures when it says so, in order (drain),
// one at a time, picked out of order, or not at all (hold them and drop them
// later). After quit() posts are refused, as on the real loops. Naming,
// translator installation and re-translation are counted.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gui_ui_loop.h"

namespace zorv_test::windows {

class TestUiLoop : public Zorv::HeadlessUiLoop {
public:
    // post, quit and run (until quit, for a thread that plays the
    // event-loop thread) are the headless loop's.
    void setAppId(const std::string& id) override;
    void installTranslator() override;
    void retranslateAll() override;

    // Queued closures.
    size_t pending() const;
    // Runs queued closures, also those they post, until none is left; the
    // number run.
    size_t drain();
    // Runs the closure at `index` of the queue (0 = oldest); false when none.
    bool runAt(size_t index);
    bool runNext() { return runAt(0); }
    // Runs the newest queued closure first.
    bool runNewest();
    // Drops every queued closure without running it.
    void dropAll();

    std::vector<std::string> appIds() const;
    int translatorInstalls() const;
    int retranslations() const;

private:
    mutable std::mutex countMutex_;
    std::vector<std::string> appIds_;
    int translatorInstalls_ = 0;
    int retranslations_ = 0;
};

}  // namespace zorv_test::windows
