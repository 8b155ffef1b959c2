#pragma once
// A picture handed from the view model to the canvas through QML: a QImage with a QML type of
// its own. Two bitmaps are equal when they share the same pixels (the image's cache key), so
// notifying a new render never compares pixels.
#include <QImage>
#include <QMetaType>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class Bitmap {
    Q_GADGET
    QML_VALUE_TYPE(bitmap)
    Q_PROPERTY(int width READ Width)
    Q_PROPERTY(int height READ Height)
    Q_PROPERTY(bool empty READ IsNull)

public:
    Bitmap() = default;
    Bitmap(QImage image) : image_(std::move(image)) {}  // NOLINT: a bitmap is its image

    const QImage& Image() const { return image_; }
    bool IsNull() const { return image_.isNull(); }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    qint64 Key() const { return image_.cacheKey(); }

    bool operator==(const Bitmap& other) const { return image_.cacheKey() == other.image_.cacheKey(); }
    bool operator!=(const Bitmap& other) const { return !(*this == other); }

private:
    QImage image_;
};

}  // namespace halvora::app
