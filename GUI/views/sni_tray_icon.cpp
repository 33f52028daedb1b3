#include "sni_tray_icon.h"

namespace Zorv::UI {

namespace {

// Stores `value` in `field`; whether it changed.
template <class T>
bool Change(T& field, const T& value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

void SniMenuRow::setText(const QString& text) {
    if (Change(text_, text)) {
        emit changed();
        emit propertiesChanged();
    }
}

void SniMenuRow::setEnabled(bool enabled) {
    if (Change(enabled_, enabled)) {
        emit changed();
        emit propertiesChanged();
    }
}

void SniMenuRow::setSeparator(bool separator) {
    if (Change(separator_, separator)) {
        emit changed();
        emit shapeChanged();
    }
}

void SniMenuRow::setPresent(bool present) {
    if (Change(present_, present)) {
        emit changed();
        emit shapeChanged();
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
    connect(row, &SniMenuRow::shapeChanged, menu, &SniMenu::changed);
    connect(row, &SniMenuRow::propertiesChanged, menu, [menu, row] { emit menu->rowChanged(row); });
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
    // Without the signals of withdraw(): nothing may act on an icon that is going.
    publication_.reset();
}

void SniTrayIcon::setIcon(const QUrl& icon) {
    if (Change(icon_, icon)) {
        tell(&SniPublication::iconChanged);
        emit iconChanged();
    }
}

void SniTrayIcon::setTooltip(const QString& tooltip) {
    if (Change(tooltip_, tooltip)) {
        tell(&SniPublication::tooltipChanged);
        emit tooltipChanged();
    }
}

void SniTrayIcon::setTitle(const QString& title) {
    if (Change(title_, title)) {
        tell(&SniPublication::titleChanged);
        emit titleChanged();
    }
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
    QObject::disconnect(menuRowConnection_);
    menu_ = menu;
    if (menu_) {
        menuConnection_ = connect(menu_, &SniMenu::changed, this,
                                  [this] { tell(&SniPublication::menuChanged); });
        // A changed text or enabled state goes out as that row's new properties, not as a new
        // layout: a host rebuilds (and may close) an open menu on a new layout.
        menuRowConnection_ = connect(menu_, &SniMenu::rowChanged, this, [this](SniMenuRow* row) {
            if (publication_) {
                publication_->menuRowChanged(static_cast<int>(menu_->rowList().indexOf(row)) + 1);
            }
        });
    }
    tell(&SniPublication::menuChanged);
    emit menuChanged();
}

void SniTrayIcon::tell(void (SniPublication::*change)()) {
    if (publication_) {
        (publication_.get()->*change)();
    }
}

QString SniTrayIcon::busName() const {
    return publication_ ? publication_->busName() : QString();
}

void SniTrayIcon::publish() {
    if (!publication_) {
        publication_ = std::make_unique<SniPublication>(static_cast<SniSource&>(*this), *this);
    }
}

void SniTrayIcon::withdraw() {
    publication_.reset();
    setMenuOpen(false);
}

int SniTrayIcon::sniRowCount() const {
    return menu_ ? static_cast<int>(menu_->rowList().size()) : 0;
}

SniRowState SniTrayIcon::sniRow(int index) const {
    const SniMenuRow* row = menu_ ? menu_->rowList().value(index) : nullptr;
    if (!row) {
        return {QString(), false, false, false};
    }
    return {row->text(), row->enabled(), row->separator(), row->present()};
}

void SniTrayIcon::sniRowClicked(int index) {
    SniMenuRow* row = menu_ ? menu_->rowList().value(index) : nullptr;
    if (row && row->present() && row->enabled()) {
        emit row->triggered();
    }
}

void SniTrayIcon::setMenuOpen(bool open) {
    if (Change(menuOpen_, open)) {
        emit menuOpenChanged();
    }
}

}  // namespace Zorv::UI
