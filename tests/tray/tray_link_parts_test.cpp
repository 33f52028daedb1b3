// The tray link's pieces that need no bus traffic: error details, the shell's
// "not loaded" answer, unique names and the fallback icon's item names.
#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <string>

#include "trayicon/trayicon_linux_link.h"

namespace {

using Zorv::DBUS::Connection;
using Zorv::DBUS::DBusErrorGuard;

TEST(TrayLinkParts, ErrorDetailNamesTheErrorOrStandsInForWhatIsMissing) {
    DBusErrorGuard empty;
    EXPECT_FALSE(empty.set());
    // The detail brings its own leading colon, so callers can append it directly to what failed,
    // as done below.
    EXPECT_EQ(empty.detail(), ": unknown: no message");

    DBusErrorGuard error;
    // dbus_set_error_const keeps the pointers without copying, which suits string literals.
    dbus_set_error_const(&error.error, "org.freedesktop.DBus.Error.ServiceUnknown", "gone");
    EXPECT_TRUE(error.set());
    EXPECT_EQ("SetIcon failed" + error.detail(), "SetIcon failed: org.freedesktop.DBus.Error.ServiceUnknown: gone");
}

// A method return with that sender and body.
DBusMessage* Reply(const char* sender, const char* signature, bool withEntry) {
    // Built by hand with no call behind it, so the sender, normally filled in by the bus, is set
    // here. The caller owns the message and must unref it.
    DBusMessage* reply = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
    EXPECT_TRUE(dbus_message_set_sender(reply, sender));
    DBusMessageIter it, array, entry, variant;
    dbus_message_iter_init_append(reply, &it);
    if (std::string(signature) == "a{sv}") {
        // The signature names the element type only, without the leading "a".
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &array);
        if (withEntry) {
            const char* key = "uuid";
            const char* value = "zorvlink-tray@zorvane.ru";
            // libdbus wants a null signature for a dictionary entry, while the variant below must
            // name its content.
            dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &value);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&array, &entry);
        }
        // Closed even when no entry was added, so the body holds an empty array and is not itself
        // empty.
        dbus_message_iter_close_container(&it, &array);
    } else {
        const char* text = "";
        dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &text);
    }
    return reply;
}

TEST(TrayLinkParts, OnlyAnEmptyDictionaryFromAUniqueNameNamesAShellThatHasNotLoadedTheExtension) {
    const struct Row {
        const char* sender;
        const char* signature;
        bool withEntry;
        // An empty string means that the reply names no such shell. Each refused row differs from
        // the first in one point: an entry, a well-known sender, or another body type.
        const char* owner;
    } rows[] = {
        {":1.57", "a{sv}", false, ":1.57"},
        {":1.57", "a{sv}", true, ""},
        {"org.gnome.Shell", "a{sv}", false, ""},
        {":1.57", "s", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.sender) + " " + row.signature + (row.withEntry ? " with entry" : ""));
        DBusMessage* reply = Reply(row.sender, row.signature, row.withEntry);
        EXPECT_EQ(Connection::unloaded_extension_owner(reply), row.owner);
        dbus_message_unref(reply);
    }
    // An error answer, and no answer.
    DBusMessage* error = dbus_message_new(DBUS_MESSAGE_TYPE_ERROR);
    dbus_message_set_error_name(error, "org.freedesktop.DBus.Error.Failed");
    // The sender is a valid unique name, so only the message type can lead to the refusal.
    dbus_message_set_sender(error, ":1.57");
    EXPECT_EQ(Connection::unloaded_extension_owner(error), "");
    dbus_message_unref(error);
    EXPECT_EQ(Connection::unloaded_extension_owner(nullptr), "");
}

TEST(TrayLinkParts, AnOwnerBecomesPartOfAFileNameOnlyWithUniqueNameCharacters) {
    const struct Row {
        // A std::string and not a char pointer, because one row contains a zero byte: its length
        // of 6 keeps the "x" behind it, where a C string would end at ":1.5".
        std::string name;
        bool unique;
    } rows[] = {
        {":1.57", true},
        {":1.0-x_Y", true},
        {":" + std::string(254, '1'), true},
        {":" + std::string(255, '1'), false},
        {":", false},
        {"", false},
        {"1.57", false},
        {":1.57/../../etc", false},
        {":1.5 7", false},
        {std::string(":1.5\0x", 6), false},
        {":1.57\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Connection::is_unique_name(row.name), row.unique);
    }
}

TEST(TrayLinkParts, TheFallbackItemNamesOfAProcessBeginWithItsIdAndADash) {
    // The prefix with its dash is enough, even with nothing after it. Without the dash, 42421
    // would pass for 4242.
    const struct Row {
        const char* name;
        bool own;
    } rows[] = {
        {"org.kde.StatusNotifierItem-4242-1", true},
        {"org.kde.StatusNotifierItem-4242-", true},
        {"org.kde.StatusNotifierItem-4242", false},
        {"org.kde.StatusNotifierItem-42421-1", false},
        {"org.kde.StatusNotifierItem-424-1", false},
        {"org.kde.StatusNotifierWatcher", false},
        {nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name != nullptr ? row.name : "null");
        EXPECT_EQ(Connection::is_own_item_name(row.name, 4242), row.own);
    }
}

}  // namespace
