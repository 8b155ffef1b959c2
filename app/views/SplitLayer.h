#pragma once
// A second picture of the same field over the viewer's own, right of a draggable divider, with a
// round knob and a boxed label on each side. Takes no pointer input: the viewer asks
// IsNearDivider and moves the divider with DragTo.
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "views/PictureView.h"

namespace halvora::app::views {

struct SplitLayerState : PictureView {
    QImage Source;
    double Position = 0.5;
    QString LeftLabel;
    QString RightLabel;
    QColor LeftBrush;  // invalid: white
    QColor RightBrush;
    double Width = 0;
    double Height = 0;

    double DividerX() const { return Position * BitmapWidth * Zoom + OffsetX; }
};

// The label boxes drawn, left then right (empty when not drawn).
struct SplitLayerPaint {
    QRectF LeftBox;
    QRectF RightBox;
};

SplitLayerPaint PaintSplitLayer(QPainter& painter, const SplitLayerState& state);

class SplitLayer : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage source READ Source WRITE SetSource NOTIFY sourceChanged)
    Q_PROPERTY(double position READ Position WRITE SetPosition NOTIFY positionChanged)
    Q_PROPERTY(QString leftLabel READ LeftLabel WRITE SetLeftLabel NOTIFY leftLabelChanged)
    Q_PROPERTY(QString rightLabel READ RightLabel WRITE SetRightLabel NOTIFY rightLabelChanged)
    Q_PROPERTY(QColor leftBrush READ LeftBrush WRITE SetLeftBrush NOTIFY leftBrushChanged)
    Q_PROPERTY(QColor rightBrush READ RightBrush WRITE SetRightBrush NOTIFY rightBrushChanged)
    Q_PROPERTY(bool hasSource READ HasSource NOTIFY sourceChanged)
    // The same picture as a plain value, so a binding needs no image type (none clears it).
    Q_PROPERTY(QVariant picture READ Picture WRITE SetPicture NOTIFY sourceChanged)

public:
    explicit SplitLayer(QQuickItem* parent = nullptr);

    Q_INVOKABLE void SetBitmap(double width, double height);
    Q_INVOKABLE void SetView(double zoom, double offsetX, double offsetY);
    Q_INVOKABLE double DividerX() const { return state_.DividerX(); }
    Q_INVOKABLE bool IsNearDivider(double x) const;
    // Writes Position (and notifies it), so a two-way binding carries the drag back.
    Q_INVOKABLE void DragTo(double x);

    const QImage& Source() const { return state_.Source; }
    void SetSource(const QImage& source);
    bool HasSource() const { return !state_.Source.isNull(); }
    QVariant Picture() const { return HasSource() ? QVariant(state_.Source) : QVariant(); }
    void SetPicture(const QVariant& picture) { SetSource(picture.value<QImage>()); }
    double Position() const { return state_.Position; }
    void SetPosition(double position);
    QString LeftLabel() const { return state_.LeftLabel; }
    void SetLeftLabel(const QString& text);
    QString RightLabel() const { return state_.RightLabel; }
    void SetRightLabel(const QString& text);
    QColor LeftBrush() const { return state_.LeftBrush; }
    void SetLeftBrush(const QColor& colour);
    QColor RightBrush() const { return state_.RightBrush; }
    void SetRightBrush(const QColor& colour);

    SplitLayerState State() const;
    int Redraws() const { return redraws_; }
    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void positionChanged();
    void leftLabelChanged();
    void rightLabelChanged();
    void leftBrushChanged();
    void rightBrushChanged();

private:
    void Redraw();
    template <typename T, typename Signal>
    void Store(T& field, const T& value, Signal changed);
    SplitLayerState state_;
    int redraws_ = 0;
};

}  // namespace halvora::app::views
