#pragma once
// The viewer's picture at its own pixel size. The pixels go to the graphics side once per new
// picture; zoom and pan move and scale the item (its transform), which redraws the same texture
// without touching the pixels again.
#include <QImage>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

class HeroPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // A QImage in a variant (as view models hand them out); anything else shows nothing.
    Q_PROPERTY(QVariant image READ ImageValue WRITE SetImageValue NOTIFY imageChanged)
    // 1 once a picture is ready to show (the viewport asks this of any picture item).
    Q_PROPERTY(int status READ Status NOTIFY imageChanged)

public:
    explicit HeroPicture(QQuickItem* parent = nullptr);

    const QImage& Image() const { return image_; }
    void SetImage(const QImage& image);
    QVariant ImageValue() const { return image_.isNull() ? QVariant() : QVariant::fromValue(image_); }
    void SetImageValue(const QVariant& value) { SetImage(value.value<QImage>()); }
    int Status() const { return image_.isNull() ? 0 : 1; }
    // How many times pixels went to the graphics side (tests and the benchmark).
    int Uploads() const { return uploads_; }

signals:
    void imageChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    QImage image_;
    bool imageDirty_ = false;
    int uploads_ = 0;
};

}  // namespace halvora::app::views
