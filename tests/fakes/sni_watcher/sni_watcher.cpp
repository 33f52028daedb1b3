/*
 * Stands in for the desktop's StatusNotifierWatcher on D-Bus, so tests can see which tray items
 * register and act on them as a tray host would. Control goes out as D-Bus calls to the mock
 * object, each through a BusPeer made for that call. What happened comes back as text lines from
 * calls(), which the methods here filter by prefix. Only the list of registered items is read as a
 * D-Bus property.
 */
#include "sni_watcher.h"

#include <dbus/dbus.h>

#include <chrono>
#include <thread>

namespace zorv_test::sni_watcher {

namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";

}  // namespace

SniWatcher::SniWatcher(const std::string& log)
    : MockService(ZORV_SNI_WATCHER_DIR "/sni_watcher_template.py", kName, "{}", log) {}

// rfind with start position 0 can match only at the beginning, so a prefix found later in a line
// does not count.
std::vector<std::string> SniWatcher::lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : calls())
        if (call.rfind(prefix, 0) == 0)
            out.push_back(call);
    return out;
}

// Counts all matching lines so far, not just new ones. Between looks it runs `pump`, if given, on
// the calling thread, so a test can keep its own event loop going while it waits. The lines are
// checked before the deadline, so a timeout of 0 still looks once.
bool SniWatcher::awaitLines(const std::string& prefix, size_t count, const std::function<void()>& pump,
                            int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (lines(prefix).size() >= count)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (pump)
            pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool SniWatcher::activateItem(const std::string& service) const {
    tray_extension::BusPeer peer;
    return peer.call(kName, kPath, "org.freedesktop.DBus.Mock", "ActivateItem", [&](DBusMessage* message) {
        // libdbus takes the address of the string pointer, not the pointer itself, so the text
        // needs a named variable.
        const char* text = service.c_str();
        return dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) != 0;
    });
}

bool SniWatcher::activateItemAt(const std::string& service, int x, int y) const {
    tray_extension::BusPeer peer;
    return peer.call(kName, kPath, "org.freedesktop.DBus.Mock", "ActivateItemAt", [&](DBusMessage* message) {
        const char* text = service.c_str();
        // Arguments are read through their addresses as exactly 32 bits, hence the copies in
        // libdbus's own integer type.
        const dbus_int32_t atX = x;
        const dbus_int32_t atY = y;
        return dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INT32, &atX, DBUS_TYPE_INT32,
                                        &atY, DBUS_TYPE_INVALID) != 0;
    });
}

namespace {

// Common part of the menu calls, whose methods take the item's service name as their one string
// argument.
bool CallWithService(const char* method, const std::string& service) {
    tray_extension::BusPeer peer;
    return peer.call(kName, kPath, "org.freedesktop.DBus.Mock", method, [&](DBusMessage* message) {
        const char* text = service.c_str();
        return dbus_message_append_args(message, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) != 0;
    });
}

}  // namespace

bool SniWatcher::openMenu(const std::string& service) const {
    return CallWithService("OpenMenu", service);
}

bool SniWatcher::closeMenu(const std::string& service) const {
    return CallWithService("CloseMenu", service);
}

// Gives the rows of the latest matching line. The space closing the prefix keeps one name from
// matching a longer one: ":1.5" does not pick up lines of ":1.50". An empty result can mean that
// no menu was logged yet.
std::string SniWatcher::menuRows(const std::string& service) const {
    const std::string prefix = "host-menu " + service + " ";
    const std::vector<std::string> read = lines(prefix);
    return read.empty() ? std::string() : read.back().substr(prefix.size());
}

// A failed call and a reply of another shape both give an empty list, the same as when no item is
// registered.
std::vector<std::string> SniWatcher::registeredItems() const {
    std::vector<std::string> items;
    tray_extension::BusPeer peer;
    peer.call(
        kName, kPath, "org.freedesktop.DBus.Properties", "Get",
        [](DBusMessage* message) {
            // Get takes the interface name first, which here is the same text as the bus name.
            const char* interface = kName;
            const char* property = "RegisteredStatusNotifierItems";
            return dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                            DBUS_TYPE_INVALID) != 0;
        },
        [&](DBusMessage* reply) {
            DBusMessageIter iter, variant, array;
            // A property comes wrapped in a variant, so the reply is opened in two steps, variant
            // and then array. Each type is checked first, because recursing into a value that is
            // not a container is an error in libdbus.
            if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
                return;
            dbus_message_iter_recurse(&iter, &variant);
            if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY)
                return;
            dbus_message_iter_recurse(&variant, &array);
            // At the end of the array the type becomes DBUS_TYPE_INVALID, which ends the loop.
            while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
                const char* text = nullptr;
                // The pointer received belongs to the reply message, so the text is copied into
                // `items` while the reply is still there.
                dbus_message_iter_get_basic(&array, &text);
                items.emplace_back(text);
                dbus_message_iter_next(&array);
            }
        });
    return items;
}

}  // namespace zorv_test::sni_watcher
