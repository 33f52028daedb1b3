// The StatusNotifierItem watcher with its tray host, on the session bus of the
// test (sni_watcher_template.py, started like the other desktop stand-ins of
// tests/fakes/tray_extension): owns org.kde.StatusNotifierWatcher, logs every
// registration and every item that leaves, reads each item's properties and
// keeps its menu as a panel that caches it does (never asking AboutToShow),
// activates an item and shows or closes its menu when asked.
#pragma once

#include <string>
#include <vector>

#include "tray_extension.h"

namespace zorv_test::sni_watcher {

class SniWatcher : public tray_extension::MockService {
public:
    explicit SniWatcher(const std::string& log);

    // The log lines (time stamps cut off) that begin with `prefix`.
    std::vector<std::string> lines(const std::string& prefix) const;
    // Waits in real time until at least `count` lines begin with `prefix`;
    // the test's own event loop runs between looks through `pump`.
    bool awaitLines(const std::string& prefix, size_t count, const std::function<void()>& pump,
                    int timeoutMs = 10000) const;
    // The host calls Activate(0, 0) on the item of that bus name; returns at
    // once.
    bool activateItem(const std::string& service) const;
    // The same with the click's position on the screen: Activate(x, y).
    bool activateItemAt(const std::string& service, int x, int y) const;
    // The host shows the menu of that item (its "opened" event) or closes it
    // ("closed"); returns once the host has been asked.
    bool openMenu(const std::string& service) const;
    bool closeMenu(const std::string& service) const;
    // The rows the host has of that item's menu, as its last "host-menu" line
    // gives them ("Connect|Open|---|..."); "" before it has read any.
    std::string menuRows(const std::string& service) const;
    // The RegisteredStatusNotifierItems property.
    std::vector<std::string> registeredItems() const;
};

}  // namespace zorv_test::sni_watcher
