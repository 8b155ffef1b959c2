#pragma once
// The picture in the middle of the editor: the preview stretched to the picture's size, the
// full-resolution detail window over it, the frame overlay, the stamp cursor, the crop box and a
// highlighted outline (the mosaic's panel). Zoom with the wheel, pan with a drag, double click
// for actual pixels or the fit. Everything the pointer does to the picture leaves as signals in
// picture pixels; the crop box and its angle go back through their (two-way) properties.
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "app/edit/Bitmap.h"
#include "app/edit/CanvasView.h"
#include "app/edit/CropBox.h"

namespace halvora::app {

class EditCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvora::app::Bitmap preview READ PreviewBitmap WRITE SetPreviewBitmap NOTIFY previewChanged)
    Q_PROPERTY(halvora::app::Bitmap crop READ CropBitmap WRITE SetCropBitmap NOTIFY cropChanged)
    Q_PROPERTY(QRectF cropRect READ CropRect WRITE SetCropRect NOTIFY cropRectChanged)
    Q_PROPERTY(int imageWidth READ ImageWidth WRITE SetImageWidth NOTIFY imageWidthChanged)
    Q_PROPERTY(int imageHeight READ ImageHeight WRITE SetImageHeight NOTIFY imageHeightChanged)
    Q_PROPERTY(halvora::app::Bitmap frame READ FrameBitmap WRITE SetFrameBitmap NOTIFY frameChanged)
    Q_PROPERTY(QRectF frameMargin READ FrameMarginRect WRITE SetFrameMarginRect NOTIFY frameMarginChanged)
    Q_PROPERTY(bool isCropping READ IsCropping WRITE SetIsCropping NOTIFY isCroppingChanged)
    Q_PROPERTY(QRectF cropSelection READ CropSelection WRITE SetCropSelection NOTIFY cropSelectionChanged)
    Q_PROPERTY(double cropAspectRatio MEMBER cropAspectRatio_ NOTIFY cropAspectRatioChanged)
    Q_PROPERTY(bool cropCentred MEMBER cropCentred_ NOTIFY cropCentredChanged)
    Q_PROPERTY(double cropRotation READ CropRotation WRITE SetCropRotation NOTIFY cropRotationChanged)
    Q_PROPERTY(QList<QPointF> highlightPolygon READ HighlightPolygon WRITE SetHighlightPolygon NOTIFY highlightChanged)
    Q_PROPERTY(QString highlightLabel READ HighlightLabel WRITE SetHighlightLabel NOTIFY highlightChanged)
    Q_PROPERTY(bool stampMode READ StampMode WRITE SetStampMode NOTIFY stampChanged)
    Q_PROPERTY(double stampRadius READ StampRadius WRITE SetStampRadius NOTIFY stampChanged)
    Q_PROPERTY(double stampHardness READ StampHardness WRITE SetStampHardness NOTIFY stampChanged)
    Q_PROPERTY(QVariant stampSource READ StampSource WRITE SetStampSource NOTIFY stampChanged)
    Q_PROPERTY(QVariant stampOffset READ StampOffset WRITE SetStampOffset NOTIFY stampChanged)
    Q_PROPERTY(bool panHeld READ PanHeld WRITE SetPanHeld NOTIFY panHeldChanged)
    // A click picks a point (the background sample): the pointer is a cross-hair over the picture.
    Q_PROPERTY(bool picking READ Picking WRITE SetPicking NOTIFY pickingChanged)
    Q_PROPERTY(double scale READ Scale NOTIFY viewChanged)
    Q_PROPERTY(double fitScale READ FitScale NOTIFY viewChanged)
    Q_PROPERTY(QRectF visibleImageRect READ VisibleImageRect NOTIFY viewChanged)
    // Fit mode: while on, a new size refits the picture; a zoom off the fit or a pan ends it.
    // A host's fit command turns it on before ApplyFit, which leaves it as it is.
    Q_PROPERTY(bool fitted READ Fitted WRITE SetFitted NOTIFY viewChanged)

public:
    explicit EditCanvas(QQuickItem* parent = nullptr);

    QImage Preview() const { return preview_; }
    void SetPreview(const QImage& image);
    QImage Crop() const { return crop_; }
    void SetCrop(const QImage& image);
    QRectF CropRect() const { return cropRect_; }
    void SetCropRect(const QRectF& rect);
    int ImageWidth() const { return view_.ImageWidth; }
    void SetImageWidth(int width);
    int ImageHeight() const { return view_.ImageHeight; }
    void SetImageHeight(int height);
    QImage Frame() const { return frame_; }
    void SetFrame(const QImage& image);
    // The pictures as QML sees them.
    Bitmap PreviewBitmap() const { return preview_; }
    void SetPreviewBitmap(const Bitmap& bitmap) { SetPreview(bitmap.Image()); }
    Bitmap CropBitmap() const { return crop_; }
    void SetCropBitmap(const Bitmap& bitmap) { SetCrop(bitmap.Image()); }
    Bitmap FrameBitmap() const { return frame_; }
    void SetFrameBitmap(const Bitmap& bitmap) { SetFrame(bitmap.Image()); }
    QMarginsF FrameMargin() const { return view_.FrameMargin; }
    void SetFrameMargin(const QMarginsF& margin);
    // For QML: left, top, right, bottom as x, y, width, height.
    QRectF FrameMarginRect() const;
    void SetFrameMarginRect(const QRectF& margin);
    bool IsCropping() const { return view_.Cropping; }
    void SetIsCropping(bool cropping);
    QRectF CropSelection() const { return cropSelection_; }
    void SetCropSelection(const QRectF& box);
    double CropRotation() const { return cropRotation_; }
    void SetCropRotation(double degrees);
    void SetCropAspectRatio(double ratio) { cropAspectRatio_ = ratio; }
    void SetCropCentred(bool centred) { cropCentred_ = centred; }
    QList<QPointF> HighlightPolygon() const { return highlightPolygon_; }
    void SetHighlightPolygon(const QList<QPointF>& polygon);
    QString HighlightLabel() const { return highlightLabel_; }
    void SetHighlightLabel(const QString& label);
    bool StampMode() const { return stampMode_; }
    void SetStampMode(bool on);
    double StampRadius() const { return stampRadius_; }
    void SetStampRadius(double radius);
    double StampHardness() const { return stampHardness_; }
    void SetStampHardness(double hardness);
    QVariant StampSource() const;
    void SetStampSource(const QVariant& point);
    QVariant StampOffset() const;
    void SetStampOffset(const QVariant& point);
    bool PanHeld() const { return panHeld_; }
    void SetPanHeld(bool held);

    double Scale() const { return view_.Scale; }
    double FitScale() const { return view_.FitScale(); }
    QRectF VisibleImageRect() const { return view_.VisibleImageRect(); }
    QPointF Offset() const { return view_.Offset; }
    bool Fitted() const { return view_.Fitted; }
    void SetFitted(bool on);
    Qt::CursorShape IdleCursor() const {
        return (picking_ || stampMode_) && !panHeld_ ? Qt::CrossCursor : Qt::OpenHandCursor;
    }
    bool Picking() const { return picking_; }
    void SetPicking(bool on);
    QPointF ToImage(QPointF screen) const { return view_.ToImage(screen); }
    CropHandle DragHandle() const { return drag_.Handle; }
    // Device pixels per screen pixel of this item: the window's ratio times the item's own scale
    // in its scene (the window's interface scale).
    double RenderScaling() const;

    Q_INVOKABLE void ApplyFit();
    Q_INVOKABLE void ZoomActual(double factor);
    Q_INVOKABLE void ZoomTo(double target, double screenX, double screenY);

    void paint(QPainter* painter) override;

signals:
    void previewChanged();
    void cropChanged();
    void cropRectChanged();
    void imageWidthChanged();
    void imageHeightChanged();
    void frameChanged();
    void frameMarginChanged();
    void isCroppingChanged();
    void cropSelectionChanged();
    void cropAspectRatioChanged();
    void cropCentredChanged();
    void cropRotationChanged();
    void highlightChanged();
    void stampChanged();
    void panHeldChanged();
    void pickingChanged();
    void stampStarted(bool alt, QPointF point);
    void stampMoved(QPointF point);
    void stampEnded();
    void viewChanged();
    void imageClicked(QPointF point);
    // A QPointF over the picture, or an invalid value off it.
    void pointerOverImage(const QVariant& point);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void Press(QMouseEvent* event, int clickCount);
    void Moved(QPointF position, Qt::KeyboardModifiers modifiers);
    void ReportPointer(QPointF position);
    void ViewMoved();
    void Refit();
    CropGeometry Geometry() const;
    void DrawStampCursor(QPainter* painter) const;
    void DrawCropOverlay(QPainter* painter) const;
    void DrawHighlight(QPainter* painter) const;

    CanvasView view_;
    QImage preview_, crop_, frame_;
    QRectF cropRect_, cropSelection_;
    double cropAspectRatio_ = 0;
    bool cropCentred_ = false;
    bool picking_ = false;
    double cropRotation_ = 0;
    QList<QPointF> highlightPolygon_;
    QString highlightLabel_;
    bool stampMode_ = false;
    double stampRadius_ = 30;
    double stampHardness_ = 0.5;
    std::optional<QPointF> stampSource_, stampOffset_;
    bool panHeld_ = false;

    bool panning_ = false;
    bool stroking_ = false;
    QPointF dragStart_;
    QPointF panStartOffset_;
    std::optional<QPointF> hoverPoint_;
    CropDragStart drag_;
};

}  // namespace halvora::app
