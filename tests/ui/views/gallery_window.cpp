#include "gallery_window.h"

std::shared_ptr<GalleryWindow> GalleryWindow::create() {
    return std::shared_ptr<GalleryWindow>(new GalleryWindow);
}

GalleryWindow::GalleryWindow()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/ZorvTest/GalleryWindow.qml"))) {}

std::shared_ptr<PlainWindow> PlainWindow::create() {
    return std::shared_ptr<PlainWindow>(new PlainWindow);
}

PlainWindow::PlainWindow()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/ZorvTest/PlainWindow.qml"))) {}
