#include "sni_tray_icon.h"

#include "sni_publication.h"

namespace Zorv::UI {

void SniMenuRow::setText(const QString& text) {
    if (text_ != text) {
        text_ = text;
        emit changed();
    }
}

void SniMenuRow::setEnabled(bool enabled) {
    if (enabled_ != enabled) {
        enabled_ = enabled;
        emit changed();
    }
}

void SniMenuRow::setSeparator(bool separator) {
    if (separator_ != separator) {
        separator_ = separator;
        emit changed();
    }
}

void SniMenuRow::setPresent(bool present) {
    if (present_ != present) {
        present_ = present;
        emit changed();
    }
}

QQmlListProperty<SniMenuRow> SniMenu::rows() {
    return {this, nullptr, &SniMenu::append, &SniMenu::count, &SniMenu::at, nullptr};
}

void SniMenu::append(QQmlListProperty<SniMenuRow>* list, SniMenuRow* row) {
    auto* menu = static_cast<SniMenu*>(list->object);
    if (!row) {
        return;
    }
    menu->rows_.append(row);
    connect(row, &SniMenuRow::changed, menu, &SniMenu::changed);
    emit menu->changed();
}

qsizetype SniMenu::count(QQmlListProperty<SniMenuRow>* list) {
    return static_cast<SniMenu*>(list->object)->rows_.size();
}

SniMenuRow* SniMenu::at(QQmlListProperty<SniMenuRow>* list, qsizetype index) {
    return static_cast<SniMenu*>(list->object)->rows_.value(index);
}

SniTrayIcon::SniTrayIcon(QObject* parent) : QObject(parent) {}

SniTrayIcon::~SniTrayIcon() {
    withdraw();
}

void SniTrayIcon::setIcon(const QUrl& icon) {
    if (icon_ == icon) {
        return;
    }
    icon_ = icon;
    if (publication_) {
        publication_->iconChanged();
    }
    emit iconChanged();
}

void SniTrayIcon::setTooltip(const QString& tooltip) {
    if (tooltip_ == tooltip) {
        return;
    }
    tooltip_ = tooltip;
    if (publication_) {
        publication_->tooltipChanged();
    }
    emit tooltipChanged();
}

void SniTrayIcon::setTitle(const QString& title) {
    if (title_ == title) {
        return;
    }
    title_ = title;
    if (publication_) {
        publication_->titleChanged();
    }
    emit titleChanged();
}

void SniTrayIcon::setVisible(bool visible) {
    if (visible_ == visible) {
        return;
    }
    visible_ = visible;
    if (visible) {
        publish();
    } else {
        withdraw();
    }
    emit visibleChanged();
}

void SniTrayIcon::setMenu(SniMenu* menu) {
    if (menu_ == menu) {
        return;
    }
    QObject::disconnect(menuConnection_);
    menu_ = menu;
    if (menu_) {
        menuConnection_ = connect(menu_, &SniMenu::changed, this, [this] {
            if (publication_) {
                publication_->menuChanged();
            }
        });
    }
    if (publication_) {
        publication_->menuChanged();
    }
    emit menuChanged();
}

QString SniTrayIcon::busName() const {
    return publication_ ? publication_->busName() : QString();
}

void SniTrayIcon::publish() {
    if (!publication_) {
        publication_ = std::make_unique<SniPublication>(*this);
    }
}

void SniTrayIcon::withdraw() {
    publication_.reset();
}

}  // namespace Zorv::UI
