#include "image_node.h"

#include <QQuickWindow>
#include <QSGImageNode>

namespace Zorv::UI {

QSGImageNode* image_node(QQuickWindow& window, QSGNode* old_node, const QImage& pixels,
                         bool& pixels_changed) {
    auto* node = static_cast<QSGImageNode*>(old_node);
    if (pixels.isNull()) {
        delete node;
        return nullptr;
    }
    if (pixels_changed || !node) {
        // A new node for new pixels: the node owns its texture and takes it along when deleted.
        delete node;
        node = window.createImageNode();
        node->setOwnsTexture(true);
        node->setTexture(window.createTextureFromImage(pixels));
        node->setFiltering(QSGTexture::Linear);
        pixels_changed = false;
    }
    return node;
}

}  // namespace Zorv::UI
