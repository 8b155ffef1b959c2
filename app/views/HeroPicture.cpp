/*
 * Shows a QImage through a scene graph image node: SetImage marks the pixels dirty, and the next
 * updatePaintNode uploads them as a texture and clears the mark.
 */
#include "views/HeroPicture.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace halvora::app::views {

HeroPicture::HeroPicture(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void HeroPicture::SetImage(const QImage& image) {
    // Two null images count as equal, and so do copies sharing a cacheKey, so neither causes an
    // upload.
    if (image.isNull() == image_.isNull() && (image.isNull() || image.cacheKey() == image_.cacheKey())) return;
    image_ = image;
    imageDirty_ = true;
    setImplicitSize(image_.width(), image_.height());
    emit imageChanged();
    update();
}

QSGNode* HeroPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (image_.isNull() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        // A fresh node has no texture, so the upload must run even when the picture is unchanged.
        imageDirty_ = true;
    }
    if (imageDirty_) {
        node->setTexture(window()->createTextureFromImage(image_));
        ++uploads_;
        imageDirty_ = false;
    }
    // Medium quality: smooth between pixels when zoomed out, no mipmaps.
    node->setFiltering(QSGTexture::Linear);
    node->setRect(QRectF(0, 0, image_.width(), image_.height()));
    node->setSourceRect(QRectF(0, 0, image_.width(), image_.height()));
    return node;
}

}  // namespace halvora::app::views
