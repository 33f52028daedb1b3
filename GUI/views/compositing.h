// Whether the desktop blends translucent windows: markup reads `Compositing.active` and, while it
// is false, draws its popups without their translucent parts (WindowShape).
#pragma once

#include <memory>

#include <QtQml/qqmlregistration.h>
#include <QObject>

class QSocketNotifier;

namespace Zorv::UI {

class CompositorSelection;

// On X, `active` follows the owner of the compositing manager's selection while the program runs;
// on every other window system (Wayland, the offscreen platform) it is true.
class Compositing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool active READ active NOTIFY active_changed FINAL)

public:
    explicit Compositing(QObject* parent = nullptr);
    ~Compositing() override;

    bool active() const;

signals:
    void active_changed();

private:
    std::unique_ptr<CompositorSelection> selection_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace Zorv::UI
