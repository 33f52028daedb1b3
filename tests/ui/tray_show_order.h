#pragma once

// For the tests of the popups next to the tray: the order in which a window is hidden, told the
// pointer left and shown, against the placement requests the recording tray had by then.

#include <string>
#include <vector>

#include <QEvent>
#include <QObject>

#include "fake_tray.h"

namespace popup_test {

// Installed as an event filter on a window: each hide, synthetic Leave and show, as
// "<event> after <n> prepare".
struct ShowOrder : QObject {
    std::vector<std::string> events;
    bool eventFilter(QObject*, QEvent* event) override {
        namespace tray = zorv_test::tray;
        const std::string prepared = std::to_string(tray::Count(tray::Call::PrepareWindowAtTray));
        if (event->type() == QEvent::Leave)
            events.push_back("leave after " + prepared + " prepare");
        else if (event->type() == QEvent::Show)
            events.push_back("show after " + prepared + " prepare");
        else if (event->type() == QEvent::Hide)
            events.push_back("hide after " + prepared + " prepare");
        return false;
    }
};

}  // namespace popup_test
