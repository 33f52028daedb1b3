/*
 * Hands out the pair of XRandR functions that list and free monitors, with an installed
 * replacement taking precedence over the library's pair.
 */
#include "monitor_source.h"

#include <dlfcn.h>

namespace Zorv::detail {

namespace {

std::optional<MonitorSource> replacement;

MonitorSource LoadXrandr() {
    MonitorSource source;
    // The handle is not closed, as the two pointers stay valid only while the library is loaded.
    void* library = dlopen("libXrandr.so.2", RTLD_NOW);
    if (library == nullptr)
        return source;
    source.get = reinterpret_cast<decltype(source.get)>(dlsym(library, "XRRGetMonitors"));
    source.free = reinterpret_cast<decltype(source.free)>(dlsym(library, "XRRFreeMonitors"));
    return source;
}

}  // namespace

MonitorSource monitorSource() {
    // Tested before the static below, so a replacement installed ahead of the first call keeps the
    // library from being loaded.
    if (replacement)
        return *replacement;
    static const MonitorSource xrandr = LoadXrandr();
    return xrandr;
}

std::optional<MonitorSource> setMonitorSource(std::optional<MonitorSource> source) {
    std::optional<MonitorSource> previous = replacement;
    replacement = source;
    return previous;
}

}  // namespace Zorv::detail
