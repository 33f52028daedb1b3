#pragma once

#include <functional>
#include <memory>

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "views/window_component.h"

// The interface of GalleryWindow.qml: a window that shows the UI globals and the shared elements,
// with one member of every kind a window interface has.
class GalleryBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    // In: written by the controller.
    Q_PROPERTY(QString title MEMBER title_ NOTIFY title_changed FINAL)
    // In-out: written by the controller and by the markup.
    Q_PROPERTY(QString group MEMBER group_ NOTIFY group_changed FINAL)
    // Out: computed by the markup.
    Q_PROPERTY(bool group_valid MEMBER group_valid_ NOTIFY group_valid_changed FINAL)
    Q_PROPERTY(int tooltip_ticket MEMBER tooltip_ticket_ NOTIFY tooltip_ticket_changed FINAL)

    friend class GalleryWindow;

public:
    using QObject::QObject;

    // Callbacks that return a value.
    Q_INVOKABLE bool action_allowed(int row) const { return action_allowed_(row); }
    Q_INVOKABLE QString describe(const QString& text) const { return describe_(text); }

signals:
    void title_changed();
    void group_changed();
    void group_valid_changed();
    void tooltip_ticket_changed();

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
    QString title_;
    QString group_;
    bool group_valid_ = false;
    int tooltip_ticket_ = 0;
    // The view's own default: every action is allowed until the controller says otherwise.
    Zorv::UI::Callback<bool(int)> action_allowed_{[](int) { return true; }};
    Zorv::UI::Callback<QString(const QString&)> describe_;
};

class GalleryWindow final : public Zorv::UI::Component<GalleryBridge> {
public:
    static std::shared_ptr<GalleryWindow> create();

    QString get_title() const { return bridge().title_; }
    void set_title(const QString& title) {
        assign(&GalleryBridge::title_, title, &GalleryBridge::title_changed);
    }
    QString get_group() const { return bridge().group_; }
    void set_group(const QString& group) {
        assign(&GalleryBridge::group_, group, &GalleryBridge::group_changed);
    }
    bool get_group_valid() const { return bridge().group_valid_; }
    int get_tooltip_ticket() const { return bridge().tooltip_ticket_; }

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
