#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>

class QTextDocument;

namespace Zorv::UI {

// Gives every line of a text input's document the same height, which Qt Quick's TextEdit has no
// property for: markup declares `TextLineHeight { document: input.textDocument; line_height: 20 }`.
// Blocks made by typing inherit the height; blocks made by replacing the text get it at once,
// without an undo step of their own.
class TextLineHeight : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickTextDocument* document READ document WRITE set_document NOTIFY
                   document_changed FINAL)
    Q_PROPERTY(qreal line_height READ line_height WRITE set_line_height NOTIFY
                   line_height_changed FINAL)

public:
    using QObject::QObject;

    QQuickTextDocument* document() const { return document_; }
    qreal line_height() const { return line_height_; }

    void set_document(QQuickTextDocument* document);
    void set_line_height(qreal line_height);

signals:
    void document_changed();
    void line_height_changed();

private:
    QTextDocument* text_document() const;
    void apply();

    QPointer<QQuickTextDocument> document_;
    QMetaObject::Connection contents_changed_;
    qreal line_height_ = 0;
    bool applying_ = false;
};

}  // namespace Zorv::UI
