// Crafted X Record records for the outside-click watcher: pointer events laid
// out as the X protocol sends them, in either byte order, and a probe that
// sets the watcher's root window and menu rectangle and counts the records it
// frees.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "zorv_windows/linuxOutsideClick.h"

namespace Zorv {

struct OutsideClickProbe {
    static inline int freed = 0;
    static void countFree(XRecordInterceptData*) { ++freed; }

    static void prime(LinuxOutsideClick& watcher, uint32_t root, int32_t x, int32_t y,
                      int32_t width, int32_t height) {
        watcher.rootWindow = root;
        watcher.menuX = x;
        watcher.menuY = y;
        watcher.menuWidth = width;
        watcher.menuHeight = height;
        watcher.outsidePressed = false;
        watcher.freeData = &countFree;
    }
    static bool outsidePressed(const LinuxOutsideClick& watcher) { return watcher.outsidePressed; }
    static bool pointerOnRoot(const LinuxOutsideClick& watcher) { return watcher.pointerOnRoot; }
    static int32_t lastX(const LinuxOutsideClick& watcher) { return watcher.lastX; }
    static int32_t lastY(const LinuxOutsideClick& watcher) { return watcher.lastY; }
};

}  // namespace Zorv

namespace outside_click_test {

constexpr uint32_t kRoot = 0x2a1;

// One 32-byte event: code, root window at byte 8, root x and y at 20 and 22.
struct Event {
    unsigned char code;
    uint32_t root;
    int16_t x;
    int16_t y;
};

inline Event motion(int16_t x, int16_t y, uint32_t root = kRoot) {
    return {6, root, x, y};
}
inline Event press(int16_t x = 0, int16_t y = 0) {
    return {4, kRoot, x, y};
}
inline Event release(int16_t x = 0, int16_t y = 0) {
    return {5, kRoot, x, y};
}

// The events as recorded bytes, in the recorded client's byte order: the
// machine's own unless `swapped`.
inline std::vector<unsigned char> bytes_of(const std::vector<Event>& events, bool swapped = false) {
    std::vector<unsigned char> out(events.size() * 32, 0);
    for (size_t i = 0; i < events.size(); ++i) {
        unsigned char* e = out.data() + i * 32;
        e[0] = events[i].code;
        uint32_t root = swapped ? __builtin_bswap32(events[i].root) : events[i].root;
        uint16_t x = uint16_t(events[i].x);
        uint16_t y = uint16_t(events[i].y);
        if (swapped) {
            x = __builtin_bswap16(x);
            y = __builtin_bswap16(y);
        }
        std::memcpy(e + 8, &root, 4);
        std::memcpy(e + 20, &x, 2);
        std::memcpy(e + 22, &y, 2);
    }
    return out;
}

// Hands `bytes` to the watcher's interception callback as one record of
// `units` 4-byte units (by default all of them).
inline void deliver(Zorv::LinuxOutsideClick& watcher, std::vector<unsigned char>& bytes,
                    int category = 0, bool swapped = false, long units = -1) {
    XRecordInterceptData data{};
    data.category = category;
    data.client_swapped = swapped ? True : False;
    data.data = bytes.empty() ? nullptr : bytes.data();
    data.data_len = units < 0 ? bytes.size() / 4 : static_cast<unsigned long>(units);
    Zorv::LinuxOutsideClick::received(reinterpret_cast<char*>(&watcher), &data);
}

}  // namespace outside_click_test
