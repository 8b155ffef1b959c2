#pragma once
// Drawn controls of the stacking views: the crop marker that outlines the close-up over the
// picture, and the drift plot of where each frame pointed against the reference.
#include <QImage>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "engine/stacking/BuildUpDisplay.h"

namespace halvora::app {

// A thin amber outline on a dark halo around the crop rectangle, given in picture fractions.
class CropMarker : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The rectangle in fractions (x = U0, y = V0, right = U1, bottom = V1); an empty one draws nothing.
    Q_PROPERTY(QRectF rect READ Rect WRITE SetRect NOTIFY RectChanged)

public:
    explicit CropMarker(QQuickItem* parent = nullptr);
    QRectF Rect() const;
    void SetRect(const QRectF& rect);
    void SetRect(const std::optional<engine::stacking::CropMarkerRect>& rect);
    // The shown picture's size in pixels; a change redraws.
    Q_INVOKABLE void SetBitmap(double width, double height);
    // Screen units per picture pixel and where the picture's corner lies in the control.
    Q_INVOKABLE void SetView(double zoom, double offsetX, double offsetY);
    void paint(QPainter* painter) override;
    int Redraws() const { return redraws_; }

signals:
    void RectChanged();

private:
    void Redraw();
    std::optional<engine::stacking::CropMarkerRect> rect_;
    double width_ = 0, height_ = 0, zoom_ = 1, offsetX_ = 0, offsetY_ = 0;
    int redraws_ = 0;
};

// One point per frame (its shift against the reference), a fading trail in frame order, the
// reference ring in the middle, the current frame in white with its shift and rotation below.
class DriftPlot : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Maps with "X", "Y" (pixels) and "Rotation" (degrees), in frame order.
    Q_PROPERTY(QVariantList points READ Points WRITE SetPoints NOTIFY PointsChanged)
    Q_PROPERTY(int current READ Current WRITE SetCurrent NOTIFY CurrentChanged)

public:
    explicit DriftPlot(QQuickItem* parent = nullptr);
    QVariantList Points() const { return points_; }
    void SetPoints(const QVariantList& points);
    int Current() const { return current_; }
    void SetCurrent(int current);
    void paint(QPainter* painter) override;

    // The label under the plot: "5.0 px · +0.25°" for the current point, "±3 px" without one.
    static QString Label(const QVariantList& points, int current);
    // The plot square's side for a control of that size (0 when too small to draw).
    static double Side(double width, double height);

signals:
    void PointsChanged();
    void CurrentChanged();

private:
    QVariantList points_;
    int current_ = -1;
};

}  // namespace halvora::app
