/*
 * Reports whether a compositing manager owns its selection on X, refreshed when the connection's
 * socket has data; on other platforms no selection object exists and active() is true.
 */
#include "compositing.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include "compositor_selection.h"

namespace Zorv::UI {

Compositing::Compositing(QObject* parent) : QObject(parent) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    selection_ = std::make_unique<CompositorSelection>();
    const int descriptor = selection_->descriptor();
    if (descriptor < 0)
        return;
    notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (selection_->read_events())
            emit active_changed();
    });
}

// Defined here because the unique_ptr needs the complete CompositorSelection to delete it.
Compositing::~Compositing() = default;

bool Compositing::active() const {
    return !selection_ || selection_->owned();
}

}  // namespace Zorv::UI
