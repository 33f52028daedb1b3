// Keeps a popup shown at the tray click inside the work area when the tray
// extension does not place it: the position the tray click gives is moved by
// trayPopupPosition just before the hidden window shows, and placed again by
// it whenever the shown window changes size (a push expiring, an error line
// under the prompt). UI thread only.
#pragma once

#include <memory>
#include <optional>

#include <QMetaObject>
#include <QPoint>

namespace Zorv::UI {

class WindowComponent;

class TrayPopupPlacement {
public:
    explicit TrayPopupPlacement(const std::shared_ptr<WindowComponent>& window);
    ~TrayPopupPlacement();
    TrayPopupPlacement(const TrayPopupPlacement&) = delete;
    TrayPopupPlacement& operator=(const TrayPopupPlacement&) = delete;

    // The last tray click (physical pixels): where the window is put, the
    // point it is placed around.
    void setClick(QPoint click);
    // Just before ShowAtTray of a hidden window: unless the tray extension
    // places it, the window at its present size goes inside the work area
    // around the click. Nothing for a visible window.
    void beforeShow();

private:
    void sizeChanged();

    std::weak_ptr<WindowComponent> window_;
    std::optional<QPoint> click_;
    // Whether this placement, not the tray extension, placed the window at its
    // last show.
    bool placed_ = false;
    QMetaObject::Connection width_;
    QMetaObject::Connection height_;
};

}  // namespace Zorv::UI
