/*
 * Remembers the last tray click and derives the popup's position from it, first before a show and
 * then on each size change while the window is visible. The order is setClick, then beforeShow,
 * then the show itself. placed_ carries the decision of beforeShow over to sizeChanged, and the
 * window is held weakly, so calls after its end do nothing to it.
 */
#include "zorv_windows/tray_popup_placement.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include "trayicon/trayicon_linux.h"
#include "views/window_component.h"
#include "zorv_windows/tray_popup_position.h"
#include "zorv_windows/tray_popup_screens.h"

namespace Zorv::UI {

namespace {

// The monitors only where the window system is X: elsewhere the popup keeps
// the click.
Zorv::detail::PlacementScreens Screens() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return Zorv::detail::trayPopupScreens();
}

}  // namespace

// The handlers capture this without a context object, so the destructor must disconnect them.
// Without a toolkit window, size changes are not followed.
TrayPopupPlacement::TrayPopupPlacement(const std::shared_ptr<WindowComponent>& window) : window_(window) {
    if (QQuickWindow* quick = window->window()) {
        width_ = QObject::connect(quick, &QWindow::widthChanged, [this] { sizeChanged(); });
        height_ = QObject::connect(quick, &QWindow::heightChanged, [this] { sizeChanged(); });
    }
}

TrayPopupPlacement::~TrayPopupPlacement() {
    QObject::disconnect(width_);
    QObject::disconnect(height_);
}

void TrayPopupPlacement::setClick(QPoint click) {
    click_ = click;
    if (const std::shared_ptr<WindowComponent> window = window_.lock())
        window->set_position(click);
}

void TrayPopupPlacement::beforeShow() {
    const std::shared_ptr<WindowComponent> window = window_.lock();
    if (!window || window->is_visible())
        return;
    // Asked again at each show and recorded before the click is checked, so sizeChanged leaves a
    // window alone that the tray extension placed.
    placed_ = !tray_extension_places_windows();
    if (!placed_ || !click_)
        return;
    const QSize size = window->size();
    const Zorv::detail::PlacementPoint at = Zorv::detail::trayPopupPosition(
        {click_->x(), click_->y()}, size.width(), size.height(), Screens().screens);
    window->set_position(QPoint(at.x, at.y));
}

void TrayPopupPlacement::sizeChanged() {
    const std::shared_ptr<WindowComponent> window = window_.lock();
    if (!placed_ || !click_ || !window || !window->is_visible())
        return;
    // Starts from the stored click, not the present position, so repeated changes do not add up.
    // With a click at y 1060 and an area ending at 1040, a height of 300 gives 740, and growing to
    // 400 gives 640.
    const QSize size = window->size();
    const Zorv::detail::PlacementPoint at = Zorv::detail::trayPopupPosition(
        {click_->x(), click_->y()}, size.width(), size.height(), Screens().screens);
    if (window->position() != QPoint(at.x, at.y))
        window->set_position(QPoint(at.x, at.y));
}

}  // namespace Zorv::UI
