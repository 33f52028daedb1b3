#pragma once

#include <QImage>

class QQuickWindow;
class QSGImageNode;
class QSGNode;

namespace Zorv::UI {

// The scene-graph node of an element that draws prepared pixels: `old_node` as it is while the
// pixels stay the same, else a new node that owns a texture of `pixels` (`pixels_changed` is then
// cleared). Null, with `old_node` deleted, when there is nothing to draw. Called from
// updatePaintNode.
QSGImageNode* image_node(QQuickWindow& window, QSGNode* old_node, const QImage& pixels,
                         bool& pixels_changed);

}  // namespace Zorv::UI
