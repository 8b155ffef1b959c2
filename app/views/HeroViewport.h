#pragma once
// The viewer area: the shown picture and the layers drawn over it (sky overlay, crop marker,
// split compare, or any child with SetView/SetBitmap). Zoom and pan move the picture item by
// its transform only, never re-rendering it, and every layer gets the same numbers at the same
// moment. Pointer gestures: wheel zoom about the pointer, drag to pan or to move the split
// divider, a click to place the build-up focus, double-click to fit.
#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "views/ViewerTransform.h"

namespace halvora::app::views {

class SkyOverlay;
class SplitLayer;

class HeroViewport : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* picture READ Picture WRITE SetPicture NOTIFY pictureChanged)
    Q_PROPERTY(bool buildUpVisible READ BuildUpVisible WRITE SetBuildUpVisible NOTIFY buildUpVisibleChanged)
    Q_PROPERTY(QString zoomText READ ZoomText NOTIFY viewChanged)
    Q_PROPERTY(double zoom READ Zoom NOTIFY viewChanged)
    Q_PROPERTY(double fitZoom READ FitZoom NOTIFY viewChanged)
    Q_PROPERTY(double offsetX READ OffsetX NOTIFY viewChanged)
    Q_PROPERTY(double offsetY READ OffsetY NOTIFY viewChanged)
    Q_PROPERTY(bool viewKept READ ViewKept NOTIFY viewChanged)
    // Rounded corners: the software renderer clips to rectangles only, so the viewport covers
    // what lies outside its corner arcs with the colour behind it, above every child.
    Q_PROPERTY(double cornerRadius READ CornerRadius WRITE SetCornerRadius NOTIFY cornersChanged)
    Q_PROPERTY(QColor cornerColor READ CornerColor WRITE SetCornerColor NOTIFY cornersChanged)
    // The size the layers over the picture take: the viewport's, followed only while it shows, so
    // a hidden viewer whose column is laid out again repaints none of its layers.
    Q_PROPERTY(QSizeF layerSize READ LayerSize NOTIFY layerSizeChanged)

public:
    explicit HeroViewport(QQuickItem* parent = nullptr);

    QQuickItem* Picture() const { return picture_; }
    void SetPicture(QQuickItem* picture);
    bool BuildUpVisible() const { return buildUpVisible_; }
    void SetBuildUpVisible(bool visible);
    QString ZoomText() const { return QString::fromStdString(view_.ZoomText()); }
    double Zoom() const { return view_.Zoom; }
    double FitZoom() const { return view_.FitZoom; }
    double OffsetX() const { return view_.OffsetX; }
    double OffsetY() const { return view_.OffsetY; }
    bool ViewKept() const { return view_.ViewKept; }
    const ViewerTransform& Transform() const { return view_; }
    double CornerRadius() const { return cornerRadius_; }
    void SetCornerRadius(double radius);
    QColor CornerColor() const { return cornerColor_; }
    void SetCornerColor(const QColor& colour);
    QSizeF LayerSize() const { return layerSize_; }

    Q_INVOKABLE void FitImage();
    Q_INVOKABLE void ActualSize();
    Q_INVOKABLE void ZoomAt(double x, double y, double factor);
    Q_INVOKABLE QPointF ViewportCentre() const { return {width() / 2, height() / 2}; }
    // The zoom buttons. Fit and 1:1 first ask whoever listens to change the picture's resolution
    // (and then call FitImage or ActualSize); with no listener they act at once.
    Q_INVOKABLE void OnZoomIn();
    Q_INVOKABLE void OnZoomOut();
    Q_INVOKABLE void OnZoomFit();
    Q_INVOKABLE void OnZoomActual();
    // Whether a point (in this item) lies on a control over the picture: a button, combo box,
    // slider, text field, scroll bar or anything of the "hud" class.
    Q_INVOKABLE bool FromOverlayControl(QPointF point) const;

signals:
    void pictureChanged();
    void buildUpVisibleChanged();
    void viewChanged();
    void zoomFitRequested();
    void actualSizeRequested();
    void buildUpFocusClicked(double fx, double fy);
    void cornersChanged();
    void layerSizeChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;

private slots:
    void OnPictureChanged();

private:
    bool ShowsBitmap() const;
    ViewerSize Size() const;
    void ApplyTransform();
    void ApplySize();
    void PushBitmap();
    void ClearHover();
    void EndGesture();
    SkyOverlay* Sky() const;
    SplitLayer* Split() const;

    QPointer<QQuickItem> picture_;
    QList<QMetaObject::Connection> pictureLinks_;
    ViewerTransform view_;
    QQuickItem* corners_ = nullptr;
    double cornerRadius_ = 0;
    QColor cornerColor_ = Qt::black;
    bool buildUpVisible_ = false;
    QSizeF layerSize_;
    bool resizeWhenShown_ = false;
    bool isPanning_ = false;
    bool isDraggingDivider_ = false;
    double pressX_ = 0, pressY_ = 0, panStartX_ = 0, panStartY_ = 0;
};

}  // namespace halvora::app::views
