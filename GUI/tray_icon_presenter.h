// The tray icon's presenter: the one place that decides which icon and
// tooltip the tray shows. It follows the connection session's announcements,
// the statuses it publishes and the ends of its roads (RoadEnd), and runs
// the connecting animation while a connect is under way. What it decides
// reaches the tray frontend from a thread of its own, in the order decided,
// so an announcement never waits on the frontend. The composition root
// starts it before the first connect; every function may be called from any
// thread.
#pragma once

namespace Zorv::TrayIconPresenter {

// Subscribes the presenter to the session's announcements; later calls do
// nothing. Until then the icon only shows what ShowStartIcon set.
void Start();

// The first icon at start: the disconnected one with its tooltip. Waits for
// the tray frontend's answer (set_tray_icon): 0 when the icon shows;
// otherwise the tooltip is not set.
int ShowStartIcon();

// The error icon shows: the idle refresh and the animation's end leave it.
bool ErrorIconShows();
// The connecting animation runs, or the icon it ended with has not reached
// the tray frontend yet.
bool AnimationRunning();
// Waits until every icon and tooltip decided so far has reached the tray
// frontend, at most `timeoutMs`; whether it has.
bool AwaitShown(int timeoutMs = 10000);

// The animation waits between frames through this function (milliseconds)
// when one is set; tests set one to run the animation on a clock of their
// own. Otherwise it waits a frame's time, cut short when it is to end.
// Returns the previous one; nullptr restores the own wait.
using AnimationSleep = void (*)(int ms);
AnimationSleep SetAnimationSleep(AnimationSleep sleep);

// Tests only: the error icon counts as not shown.
void ResetForTest();

}  // namespace Zorv::TrayIconPresenter
