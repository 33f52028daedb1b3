#pragma once

#include <functional>
#include <memory>

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include "views/window_component.h"

// The interface of SecondFactorHostWindow.qml: what a window hosting the second-factor view
// offers (starting the view, replacing its logins, its errors and its end, and the five
// callbacks it forwards unchanged). With `real_view` it hosts the real view; without, a stand-in
// that offers the login members only.
class SecondFactorHostBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    Q_PROPERTY(bool real_view MEMBER real_view_ NOTIFY real_view_changed FINAL)

    friend class SecondFactorHostWindow;

public:
    using QObject::QObject;

signals:
    void real_view_changed();

    void second_factor_submitted(const QString& login, const QString& secret);
    void second_factor_rejected();
    void second_factor_login_added(const QString& login);
    void second_factor_login_removed(int index);
    void second_factor_login_selected(int index);

    // Public functions, performed by the markup.
    void show_second_factor(int mode, const QStringList& logins, const QString& login,
                            bool login_choice);
    void set_second_factor_logins(const QStringList& logins);
    void second_factor_error(const QString& message);
    void close_second_factor();

private:
    bool real_view_ = false;
};

class SecondFactorHostWindow final : public Zorv::UI::Component<SecondFactorHostBridge> {
public:
    enum class Content { StandIn, RealView };

    static std::shared_ptr<SecondFactorHostWindow> create(Content content = Content::StandIn);

    void on_second_factor_submitted(std::function<void(const QString&, const QString&)> handler) {
        on(&SecondFactorHostBridge::second_factor_submitted, std::move(handler));
    }
    void on_second_factor_rejected(std::function<void()> handler) {
        on(&SecondFactorHostBridge::second_factor_rejected, std::move(handler));
    }
    void on_second_factor_login_added(std::function<void(const QString&)> handler) {
        on(&SecondFactorHostBridge::second_factor_login_added, std::move(handler));
    }
    void on_second_factor_login_removed(std::function<void(int)> handler) {
        on(&SecondFactorHostBridge::second_factor_login_removed, std::move(handler));
    }
    void on_second_factor_login_selected(std::function<void(int)> handler) {
        on(&SecondFactorHostBridge::second_factor_login_selected, std::move(handler));
    }

    void show_second_factor(int mode, const QStringList& logins, const QString& login,
                            bool login_choice) {
        emit bridge().show_second_factor(mode, logins, login, login_choice);
    }
    void set_second_factor_logins(const QStringList& logins) {
        emit bridge().set_second_factor_logins(logins);
    }
    void second_factor_error(const QString& message) { emit bridge().second_factor_error(message); }
    void close_second_factor() { emit bridge().close_second_factor(); }

private:
    SecondFactorHostWindow();
};
