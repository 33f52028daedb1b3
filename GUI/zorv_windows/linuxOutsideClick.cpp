#include "zorv_windows/linuxOutsideClick.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace Zorv {

namespace {

// X protocol event codes the watcher records (the device-event range 4 to 6).
constexpr unsigned char kButtonPress = 4;
constexpr unsigned char kMotionNotify = 6;
constexpr unsigned long kEventUnits = 8;  // one 32-byte event in 4-byte units

bool waylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display && *display)
        return true;
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return type && std::strcmp(type, "wayland") == 0;
}

uint16_t read16(const unsigned char* p, bool swapped) {
    uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return swapped ? __builtin_bswap16(value) : value;
}

uint32_t read32(const unsigned char* p, bool swapped) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return swapped ? __builtin_bswap32(value) : value;
}

template <class Fn>
bool lookUp(void* library, const char* name, Fn& function) {
    function = reinterpret_cast<Fn>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace

LinuxOutsideClick::~LinuxOutsideClick() {
    stop();
}

bool LinuxOutsideClick::lookUpFunctions() {
    return lookUp(recordLibrary, "XRecordQueryVersion", queryVersion) &&
           lookUp(recordLibrary, "XRecordAllocRange", allocRange) &&
           lookUp(recordLibrary, "XRecordCreateContext", createContext) &&
           lookUp(recordLibrary, "XRecordEnableContextAsync", enableContextAsync) &&
           lookUp(recordLibrary, "XRecordProcessReplies", processReplies) &&
           lookUp(recordLibrary, "XRecordDisableContext", disableContext) &&
           lookUp(recordLibrary, "XRecordFreeContext", freeContext) &&
           lookUp(recordLibrary, "XRecordFreeData", freeData);
}

bool LinuxOutsideClick::start() {
    if (waylandSession())
        return false;
    recordLibrary = dlopen("libXtst.so.6", RTLD_NOW);
    if (!recordLibrary)
        return false;
    if (!lookUpFunctions()) {
        stop();
        return false;
    }
    controlDisplay = XOpenDisplay(nullptr);
    dataDisplay = XOpenDisplay(nullptr);
    int major = 0;
    int minor = 0;
    if (!controlDisplay || !dataDisplay || queryVersion(controlDisplay, &major, &minor) == 0) {
        stop();
        return false;
    }
    rootWindow = uint32_t(DefaultRootWindow(controlDisplay));
    recordRange = allocRange();
    if (!recordRange) {
        stop();
        return false;
    }
    recordRange->device_events.first = ButtonPress;
    recordRange->device_events.last = MotionNotify;
    XRecordClientSpec clients = XRecordAllClients;
    recordContext = createContext(controlDisplay, 0, &clients, 1, &recordRange, 1);
    if (recordContext == 0) {
        stop();
        return false;
    }
    XSync(controlDisplay, False);
    if (enableContextAsync(dataDisplay, recordContext, &LinuxOutsideClick::received,
                           reinterpret_cast<XPointer>(this)) == 0) {
        stop();
        return false;
    }
    return true;
}

void LinuxOutsideClick::stop() {
    if (recordContext != 0) {
        disableContext(controlDisplay, recordContext);
        XSync(controlDisplay, False);
        processReplies(dataDisplay);
        freeContext(controlDisplay, recordContext);
        XSync(controlDisplay, False);
        recordContext = 0;
    }
    if (recordRange) {
        XFree(recordRange);
        recordRange = nullptr;
    }
    if (dataDisplay) {
        XCloseDisplay(dataDisplay);
        dataDisplay = nullptr;
    }
    if (controlDisplay) {
        XCloseDisplay(controlDisplay);
        controlDisplay = nullptr;
    }
    if (recordLibrary) {
        dlclose(recordLibrary);
        recordLibrary = nullptr;
    }
    pointerOnRoot = false;
    outsidePressed = false;
}

bool LinuxOutsideClick::poll(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (recordContext == 0)
        return false;
    outsidePressed = false;
    menuX = x;
    menuY = y;
    menuWidth = width;
    menuHeight = height;
    processReplies(dataDisplay);
    return outsidePressed;
}

void LinuxOutsideClick::release(Data* data) const {
    if (freeData)
        freeData(data);
}

void LinuxOutsideClick::received(char* closure, Data* data) {
    auto* self = reinterpret_cast<LinuxOutsideClick*>(closure);
    if (!data)
        return;
    if (data->category == XRecordFromServer && data->data && data->data_len >= kEventUnits)
        self->take(data->data, data->data_len, data->client_swapped != 0);
    self->release(data);
}

// The recorded bytes of a client that speaks the other byte order carry its
// 16- and 32-bit fields swapped.
void LinuxOutsideClick::take(const unsigned char* bytes, unsigned long units, bool swapped) {
    for (unsigned long k = 0; (k + 1) * kEventUnits <= units; ++k) {
        const unsigned char* event = bytes + k * kEventUnits * 4;
        const unsigned char type = event[0] & 0x7F;
        if (type == kMotionNotify) {
            lastX = int16_t(read16(event + 20, swapped));
            lastY = int16_t(read16(event + 22, swapped));
            pointerOnRoot = read32(event + 8, swapped) == rootWindow;
        } else if (type == kButtonPress) {
            if (!pointerOnRoot || menuWidth <= 0 || menuHeight <= 0)
                continue;
            const int64_t x = lastX;
            const int64_t y = lastY;
            if (x < menuX || y < menuY || x >= int64_t(menuX) + menuWidth ||
                y >= int64_t(menuY) + menuHeight)
                outsidePressed = true;
        }
    }
}

}  // namespace Zorv
