// The tray menu's outside-click watcher on X11 sessions: it records the
// pointer's presses and motions on the whole screen through the X Record
// extension and tells whether a press fell outside the menu's rectangle.
// libXtst is loaded at run time; libX11 is linked. There is no thread: the
// record context is enabled asynchronously on a second display connection and
// its replies are drained by poll(), on the caller's (the UI) thread, so
// received() runs there too and nothing needs a lock. No toolkit.
#pragma once

#include <cstdint>

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

namespace Zorv {

class LinuxOutsideClick {
public:
    // The intercepted-data record that the X Record library hands to the
    // interception callback.
    using Data = XRecordInterceptData;

    LinuxOutsideClick() = default;
    // Releases whatever start obtained (stop).
    ~LinuxOutsideClick();
    LinuxOutsideClick(const LinuxOutsideClick&) = delete;
    LinuxOutsideClick& operator=(const LinuxOutsideClick&) = delete;

    // Starts watching: nothing on a Wayland session; otherwise loads the
    // library, opens the two display connections and enables a context that
    // records the pointer's presses, releases and motions of every client.
    // False, with everything obtained so far released, when any step fails.
    bool start();
    // Releases the context, the range, both connections and the library, on
    // every path; a no-op when idle.
    void stop();
    // A context is enabled.
    bool running() const { return recordContext != 0; }

    // One poll: takes the menu's rectangle in physical pixels, processes the
    // replies already queued on the data connection (running received() for
    // each) and returns whether a press outside the rectangle was seen. False
    // without a context.
    bool poll(int32_t x, int32_t y, int32_t width, int32_t height);

    // The interception callback, with the watcher as closure. Reads only
    // whole 32-byte events within the record's length and frees the record.
    static void received(char* closure, Data* data);

private:
    friend struct OutsideClickProbe;  // tests

    using QueryVersionFn = Status (*)(Display*, int*, int*);
    using AllocRangeFn = XRecordRange* (*)();
    using CreateContextFn = XRecordContext (*)(Display*, int, XRecordClientSpec*, int,
                                               XRecordRange**, int);
    using EnableContextAsyncFn = Status (*)(Display*, XRecordContext, XRecordInterceptProc,
                                            XPointer);
    using ProcessRepliesFn = void (*)(Display*);
    using DisableContextFn = Status (*)(Display*, XRecordContext);
    using FreeContextFn = Status (*)(Display*, XRecordContext);
    using FreeDataFn = void (*)(XRecordInterceptData*);

    bool lookUpFunctions();
    void take(const unsigned char* bytes, unsigned long units, bool swapped);
    void release(Data* data) const;

    void* recordLibrary = nullptr;
    Display* controlDisplay = nullptr;
    Display* dataDisplay = nullptr;
    XRecordContext recordContext = 0;
    XRecordRange* recordRange = nullptr;

    QueryVersionFn queryVersion = nullptr;
    AllocRangeFn allocRange = nullptr;
    CreateContextFn createContext = nullptr;
    EnableContextAsyncFn enableContextAsync = nullptr;
    ProcessRepliesFn processReplies = nullptr;
    DisableContextFn disableContext = nullptr;
    FreeContextFn freeContext = nullptr;
    FreeDataFn freeData = nullptr;

    // The root window of the control connection's default screen.
    uint32_t rootWindow = 0;
    int32_t lastX = 0;
    int32_t lastY = 0;
    int32_t menuX = 0;
    int32_t menuY = 0;
    int32_t menuWidth = 0;
    int32_t menuHeight = 0;
    bool pointerOnRoot = false;
    bool outsidePressed = false;
};

}  // namespace Zorv
