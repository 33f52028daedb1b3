#include "gui_tray_icon.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/zorv_lng.h"
#include "connection_session.h"
#include "gui_context.h"
#include "statusUpdater.h"
#include "trayicon/trayicon_linux.h"

using namespace Zorv::TrayIcon;

std::atomic<bool> error_icon_was_set{false};

namespace {

// True exactly while the animation thread runs; taken by compare-and-swap, so
// that two connects at once start one thread.
std::atomic<bool> connecting_icon_started{false};

void RealSleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::atomic<TrayAnimationSleep> animationSleep{&RealSleep};

// Held while the error flag is set and its icon shown, so that the icon the
// animation leaves when it ends never overwrites one that a setter on another
// thread showed after the animation read the flag.
std::mutex iconMutex;

void ShowIcon(int id, int tooltipRow) {
    set_tray_icon(id);
    set_tray_icon_tooltip(LNGS(tooltipRow));
}

bool AnimationShouldEnd() {
    const Zorv::GUIStatus status = Zorv::StatusUpdater::lastStatus();
    return (Zorv::ConnectionSession::instance().connected() &&
            status == Zorv::GUIStatus::Connected) ||
           status == Zorv::GUIStatus::Disconnected;
}

void AnimateConnecting() {
    for (int frame = 0; !AnimationShouldEnd(); frame = (frame + 1) % kConnectingFrames) {
        set_tray_icon(kFirstConnectingFrame + frame);
        animationSleep.load()(1000);
    }
    const std::lock_guard<std::mutex> lock(iconMutex);
    if (error_icon_was_set.load()) {
        ShowIcon(kError, kTooltipDisconnected);
    } else if (Zorv::ConnectionSession::instance().connected()) {
        error_icon_was_set.store(false);
        ShowIcon(kConnected, kTooltipConnected);
    } else {
        error_icon_was_set.store(false);
        ShowIcon(kDisconnected, kTooltipDisconnected);
    }
    connecting_icon_started.store(false);
}

}  // namespace

void setDisconnectIcon() {
    const std::lock_guard<std::mutex> lock(iconMutex);
    error_icon_was_set.store(false);
    ShowIcon(kDisconnected, kTooltipDisconnected);
}

void setErrorIcon() {
    const std::lock_guard<std::mutex> lock(iconMutex);
    error_icon_was_set.store(true);
    ShowIcon(kError, kTooltipDisconnected);
}

void setConnectedIcon() {
    const std::lock_guard<std::mutex> lock(iconMutex);
    error_icon_was_set.store(false);
    ShowIcon(kConnected, kTooltipConnected);
}

void setFailedConnectIcon() {
    if (!Zorv::ConnectionSession::instance().linkRegistered())
        setErrorIcon();
    else
        setDisconnectIcon();
}

void setConnectingIcon() {
    bool idle = false;
    if (!connecting_icon_started.compare_exchange_strong(idle, true))
        return;
    error_icon_was_set.store(false);
    set_tray_icon_tooltip(LNGS(kTooltipConnecting));
    try {
        std::thread(AnimateConnecting).detach();
    } catch (const std::system_error&) {
        connecting_icon_started.store(false);
    }
}

bool IsDarkTheme() {
    return true;
}

TrayAnimationSleep SetTrayAnimationSleep(TrayAnimationSleep sleep) {
    return animationSleep.exchange(sleep != nullptr ? sleep : &RealSleep);
}

bool ConnectingIconRunning() {
    return connecting_icon_started.load();
}

void scaleIcon(const char* rgba, int& width, int& height, float scale, std::vector<char>& out) {
    out.clear();
    if (rgba == nullptr || width <= 0 || height <= 0)
        return;
    // Nearest integer, halves away from zero; anything not a usable size
    // (empty, negative, not a number, beyond an int's worth of bytes) stops here.
    const double wantWidth = std::round(double(width) * double(scale));
    const double wantHeight = std::round(double(height) * double(scale));
    if (!(wantWidth >= 1.0) || !(wantHeight >= 1.0) || wantWidth * wantHeight * 4.0 > double(INT_MAX))
        return;
    const int newWidth = int(wantWidth);
    const int newHeight = int(wantHeight);
    out.resize(size_t(newWidth) * size_t(newHeight) * 4);

    const unsigned char* src = reinterpret_cast<const unsigned char*>(rgba);
    const auto source = [](int to, float s, int last, int& i0, int& i1, double& f) {
        double p = (double(to) + 0.5) / double(s) - 0.5;
        p = std::clamp(p, 0.0, double(last));
        i0 = int(p);
        i1 = std::min(i0 + 1, last);
        f = p - double(i0);
    };
    for (int y = 0; y < newHeight; ++y) {
        int y0, y1;
        double fy;
        source(y, scale, height - 1, y0, y1, fy);
        for (int x = 0; x < newWidth; ++x) {
            int x0, x1;
            double fx;
            source(x, scale, width - 1, x0, x1, fx);
            const unsigned char* p00 = src + (size_t(y0) * size_t(width) + size_t(x0)) * 4;
            const unsigned char* p10 = src + (size_t(y0) * size_t(width) + size_t(x1)) * 4;
            const unsigned char* p01 = src + (size_t(y1) * size_t(width) + size_t(x0)) * 4;
            const unsigned char* p11 = src + (size_t(y1) * size_t(width) + size_t(x1)) * 4;
            char* dst = out.data() + (size_t(y) * size_t(newWidth) + size_t(x)) * 4;
            for (int c = 0; c < 4; ++c) {
                const double v = (1 - fx) * (1 - fy) * p00[c] + fx * (1 - fy) * p10[c] + (1 - fx) * fy * p01[c] +
                                 fx * fy * p11[c];
                dst[c] = static_cast<char>(std::clamp(int(v), 0, 255));
            }
        }
    }
    width = newWidth;
    height = newHeight;
}
