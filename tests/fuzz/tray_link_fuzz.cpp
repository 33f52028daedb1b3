// Arbitrary bytes through the bus library's message reader into the tray
// link's one-message handler, as the signal thread hands it what it reads.
// Nothing may crash, and only a well-typed Clicked signal of the recorded
// owner, on the extension's path and interface, reaches the click
// arbitration: a press is recorded or completes a double click, a menu click
// starts its thread. The clock moves 150 ms per input, so presses of
// consecutive inputs make double clicks; the click threads' pauses are
// counted and end at once.
#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "fuzz_support.h"
#include "gui_clock.h"
#include "trayicon/trayicon_linux_link.h"

using Zorv::DBUS::Connection;

namespace {

constexpr char kOwner[] = ":1.42";

std::atomic<int64_t> nowNs{1'000'000'000'000};
std::atomic<int> pauses{0};

Zorv::Clock::Reading Now() {
    const int64_t ns = nowNs.load();
    return {ns / 1'000'000'000, ns % 1'000'000'000};
}

void CountPause(int64_t) {
    ++pauses;
}

bool Same(const char* a, const char* b) {
    return a != nullptr && std::strcmp(a, b) == 0;
}

// Waits a little for the click threads started so far to reach their pause.
void AwaitPauses(int expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (pauses.load() < expected && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        Zorv::Clock::SetMonotonic(&Now);
        Zorv::Clock::SetSleep(&CountPause);
        return true;
    }();
    (void)installed;
    static int expectedPauses = 0;

    DBusError error;
    dbus_error_init(&error);
    DBusMessage* message = dbus_message_demarshal(reinterpret_cast<const char*>(data), int(size), &error);
    if (dbus_error_is_set(&error))
        dbus_error_free(&error);
    if (message == nullptr)
        return 0;

    Connection::extension_owner_ = kOwner;
    nowNs += 150'000'000;
    const bool click = dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL &&
                       dbus_message_is_signal(message, "ru.zorvane.zorvlinkservice", "Clicked") &&
                       Same(dbus_message_get_sender(message), kOwner) &&
                       Same(dbus_message_get_path(message), "/ru/zorvane/zorvlinkservice") &&
                       Same(dbus_message_get_signature(message), "iii");
    dbus_int32_t kind = 0;
    if (click) {
        dbus_int32_t x = 0, y = 0;
        FUZZ_CHECK(dbus_message_get_args(message, nullptr, DBUS_TYPE_INT32, &kind, DBUS_TYPE_INT32, &x,
                                         DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID));
    }
    const std::optional<int64_t> pressBefore = Connection::recorded_press_ns_;

    Connection::handle_message(message);
    dbus_message_unref(message);

    if (click && kind == 1) {
        if (pressBefore && nowNs.load() - *pressBefore <= Zorv::DBUS::kDoubleClickNs) {
            FUZZ_CHECK(!Connection::recorded_press_ns_);
            ++expectedPauses;
        } else {
            FUZZ_CHECK(Connection::recorded_press_ns_ == nowNs.load());
        }
    } else {
        FUZZ_CHECK(Connection::recorded_press_ns_ == pressBefore);
        if (click && kind == 3)
            ++expectedPauses;
    }
    AwaitPauses(expectedPauses);
    FUZZ_CHECK(pauses.load() == expectedPauses);
    // Nothing here posts: the frontend is not ready.
    FUZZ_CHECK(!Connection::service_alive_.load());
    return 0;
}
