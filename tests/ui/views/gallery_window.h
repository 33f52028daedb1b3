#pragma once

#include <functional>
#include <memory>

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "views/bridge_property.h"
#include "views/window_component.h"

// The gallery's properties, one of each access (views/bridge_property.h).
#define GALLERY_PROPERTIES(P)                                                    \
    /* In: written by the controller. */                                         \
    P(QString, title, {}, rw)                                                    \
    /* In-out: written by the controller and by the markup. */                   \
    P(QString, group, {}, rw)                                                    \
    /* Out: computed by the markup. */                                           \
    P(bool, group_valid, false, ro)                                              \
    P(int, tooltip_ticket, 0, ro)

// The interface of GalleryWindow.qml: a window that shows the UI globals and the shared elements,
// with one member of every kind a window interface has.
class GalleryBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    GALLERY_PROPERTIES(ZORV_BRIDGE_PROPERTY)

    friend class GalleryWindow;

public:
    using QObject::QObject;

    // Callbacks that return a value.
    Q_INVOKABLE bool action_allowed(int row) const { return action_allowed_(row); }
    Q_INVOKABLE QString describe(const QString& text) const { return describe_(text); }

signals:
    // Callbacks.
    void clicked(int row);
    void minimize_clicked();
    void dialog_activated();
    void dialog_escaped();
    void dialog_tabbed();
    void unhandled_key(const QString& key_text);

    // Public functions.
    void show_badge(const QString& text);
    void show_tooltip(const QString& text, bool delayed);
    void hide_tooltip(int ticket);

private:
    // The view's own default: every action is allowed until the controller says otherwise.
    Zorv::UI::Callback<bool(int)> action_allowed_{[](int) { return true; }};
    Zorv::UI::Callback<QString(const QString&)> describe_;
};

class GalleryWindow final : public Zorv::UI::Component<GalleryBridge> {
    using Bridge = GalleryBridge;

public:
    static std::shared_ptr<GalleryWindow> create();

    GALLERY_PROPERTIES(ZORV_FACADE_PROPERTY)

    void on_clicked(std::function<void(int)> handler) {
        on(&GalleryBridge::clicked, std::move(handler));
    }
    void invoke_clicked(int row) { emit bridge().clicked(row); }
    void on_minimize_clicked(std::function<void()> handler) {
        on(&GalleryBridge::minimize_clicked, std::move(handler));
    }
    void invoke_minimize_clicked() { emit bridge().minimize_clicked(); }
    void on_dialog_activated(std::function<void()> handler) {
        on(&GalleryBridge::dialog_activated, std::move(handler));
    }
    void on_dialog_escaped(std::function<void()> handler) {
        on(&GalleryBridge::dialog_escaped, std::move(handler));
    }
    void on_dialog_tabbed(std::function<void()> handler) {
        on(&GalleryBridge::dialog_tabbed, std::move(handler));
    }
    void on_unhandled_key(std::function<void(const QString&)> handler) {
        on(&GalleryBridge::unhandled_key, std::move(handler));
    }

    void on_action_allowed(std::function<bool(int)> handler) {
        bridge().action_allowed_.set(std::move(handler));
    }
    bool invoke_action_allowed(int row) const { return bridge().action_allowed(row); }
    void on_describe(std::function<QString(const QString&)> handler) {
        bridge().describe_.set(std::move(handler));
    }
    QString invoke_describe(const QString& text) const { return bridge().describe(text); }

    void show_badge(const QString& text) { emit bridge().show_badge(text); }
    void show_tooltip(const QString& text, bool delayed) {
        emit bridge().show_tooltip(text, delayed);
    }
    void hide_tooltip(int ticket) { emit bridge().hide_tooltip(ticket); }

private:
    GalleryWindow();
};

// The smallest window: no interface at all, and no minimise button.
class PlainBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

public:
    using QObject::QObject;
};

class PlainWindow final : public Zorv::UI::Component<PlainBridge> {
public:
    static std::shared_ptr<PlainWindow> create();

private:
    PlainWindow();
};
