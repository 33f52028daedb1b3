#include "text_line_height.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace Zorv::UI {

void TextLineHeight::set_document(QQuickTextDocument* document) {
    if (document == document_) {
        return;
    }
    QObject::disconnect(contents_changed_);
    document_ = document;
    if (QTextDocument* text = text_document()) {
        contents_changed_ =
            connect(text, &QTextDocument::contentsChanged, this, &TextLineHeight::apply);
    }
    emit document_changed();
    apply();
}

void TextLineHeight::set_line_height(qreal line_height) {
    if (line_height == line_height_) {
        return;
    }
    line_height_ = line_height;
    emit line_height_changed();
    apply();
}

QTextDocument* TextLineHeight::text_document() const {
    return document_ ? document_->textDocument() : nullptr;
}

void TextLineHeight::apply() {
    QTextDocument* text = text_document();
    if (!text || line_height_ <= 0 || applying_) {
        return;
    }
    const auto fits = [this](const QTextBlock& block) {
        const QTextBlockFormat format = block.blockFormat();
        return format.lineHeightType() == QTextBlockFormat::FixedHeight &&
               format.lineHeight() == line_height_;
    };
    bool all_fit = true;
    for (QTextBlock block = text->begin(); block.isValid() && all_fit; block = block.next()) {
        all_fit = fits(block);
    }
    if (all_fit) {
        return;
    }
    applying_ = true;
    // After the text was replaced there is nothing to undo, and the height must not become the
    // first undo step; otherwise it joins the edit that made the blocks.
    const bool fresh = text->availableUndoSteps() == 0 && text->isUndoRedoEnabled();
    if (fresh) {
        text->setUndoRedoEnabled(false);
    }
    QTextCursor cursor(text);
    if (!fresh) {
        cursor.joinPreviousEditBlock();
    }
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        if (!fits(block)) {
            QTextBlockFormat format;
            format.setLineHeight(line_height_, QTextBlockFormat::FixedHeight);
            cursor.setPosition(block.position());
            cursor.mergeBlockFormat(format);
        }
    }
    if (!fresh) {
        cursor.endEditBlock();
    } else {
        text->setUndoRedoEnabled(true);
    }
    applying_ = false;
}

}  // namespace Zorv::UI
