#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>

namespace Zorv::UI {

// A focus scope that tells why it lost the keyboard focus: `focus_lost` carries the reason
// (Qt::FocusReason), so markup can tell a window that was deactivated
// (Qt.ActiveWindowFocusReason) from a programmatic, tab or pointer focus move. A press on it
// takes the focus (pointer reason); tab navigation may give it the focus too. No visual.
class ReasonFocusScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ReasonFocusScope(QQuickItem* parent = nullptr);

signals:
    void focus_lost(int reason);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace Zorv::UI
