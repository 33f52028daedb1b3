#pragma once

#include <functional>
#include <memory>

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include "views/window_component.h"

// The interface of SecondFactorHostWindow.qml: what a window hosting the second-factor view
// offers for the saved logins (starting the view, replacing its logins, the three login
// callbacks it forwards unchanged).
class SecondFactorHostBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by its window")

    friend class SecondFactorHostWindow;

public:
    using QObject::QObject;

signals:
    void second_factor_login_added(const QString& login);
    void second_factor_login_removed(int index);
    void second_factor_login_selected(int index);

    // Public functions, performed by the markup.
    void show_second_factor(int mode, const QStringList& logins, const QString& login,
                            bool login_choice);
    void set_second_factor_logins(const QStringList& logins);
};

class SecondFactorHostWindow final : public Zorv::UI::Component<SecondFactorHostBridge> {
public:
    static std::shared_ptr<SecondFactorHostWindow> create();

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

private:
    SecondFactorHostWindow();
};
