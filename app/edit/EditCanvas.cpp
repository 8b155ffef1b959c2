/*
 * Paints a picture with its overlays and turns pointer input into panning, zooming, crop drags and
 * stamp strokes. view_ holds the scale and offset that map between image pixels and item
 * coordinates, and drawing and pointer code both go through it. Press picks one gesture and
 * records it in stroking_, drag_ or panning_; Moved carries it on and mouseReleaseEvent ends it.
 * The setters store a value, ask for a repaint or a refit, and emit their signal. paint then draws
 * the layers from the bottom up out of that state.
 */
#include "app/edit/EditCanvas.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

#include "shell/NightVision.h"

namespace halvora::app {
namespace {

// Made once, the first time a canvas draws; the marked colours go through night vision then.
struct CanvasInk {
    QColor Background = NightVision::Map(QColor::fromRgba(0xFF07090D));
    QPen StampBrush = QPen(QColor::fromRgba(0xE6FFFFFF), 1.2);
    // Built in a lambda because setDashPattern returns nothing and cannot sit in an initialiser.
    // Dash lengths count in pen widths, so at width 1 this is 3 on, 3 off.
    QPen StampHardness = [] {
        QPen pen(QColor::fromRgba(0x78FFFFFF), 1);
        pen.setDashPattern({3, 3});
        return pen;
    }();
    QPen StampSource = QPen(QColor::fromRgba(0xE6FFD65A), 1.4);
    QColor Shade = QColor::fromRgba(0xA505070B);
    QPen Border = QPen(NightVision::Map(QColor::fromRgba(0xFFE6EDF3)), 1.5);
    QPen Thirds = QPen(QColor::fromRgba(0x5FE6EDF3), 1);
    QPen Ninths = QPen(QColor::fromRgba(0x30E6EDF3), 0.8);
    QColor HandleFill = NightVision::Map(QColor::fromRgba(0xFF7C5CBF));
    QPen HandleOutline = QPen(NightVision::Map(QColor::fromRgba(0xFFE6EDF3)), 1.2);
    QColor LabelBackground = QColor::fromRgba(0xDC11151D);
};

// One set shared by all canvases. A function-local static is initialised once even if threads
// race, which matters because Qt Quick may call paint on its render thread.
const CanvasInk& CanvasColours() {
    static const CanvasInk ink;
    return ink;
}

// Lets QML clear a point: undefined, null or anything that cannot become a point gives nullopt.
std::optional<QPointF> PointOf(const QVariant& value) {
    if (!value.isValid() || value.isNull() || !value.canConvert<QPointF>()) return std::nullopt;
    return value.toPointF();
}

}  // namespace

EditCanvas::EditCanvas(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // Right and middle are accepted so that they can pan in stamp mode, where the left button
    // paints. Outside stamp mode Press ignores them.
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
    // Hover events bring pointer moves with no button down, which Moved needs for the stamp
    // circle, the crop cursors and the position report.
    setAcceptHoverEvents(true);
    setClip(true);
    setFlag(ItemIsFocusScope, false);
    setActiveFocusOnTab(true);
    setCursor(Qt::OpenHandCursor);
    setAntialiasing(true);
}

// Device pixels per item unit: the window's pixel ratio times the length a unit step has in the
// scene. With ratio 2 inside a parent scaled by 0.5 the result is 1. hypot keeps the length right
// when the item is rotated, and a zero scene scale counts as 1 so that callers can divide by the
// result.
double EditCanvas::RenderScaling() const {
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QPointF a = mapToScene(QPointF(0, 0));
    const QPointF b = mapToScene(QPointF(1, 0));
    const double sceneScale = std::hypot(b.x() - a.x(), b.y() - a.y());
    return ratio * (sceneScale > 0 ? sceneScale : 1.0);
}

// ---- Properties ---------------------------------------------------------------------------

void EditCanvas::SetPreview(const QImage& image) {
    // Compares cache keys, not pixels: copies that share data have the same key and are skipped,
    // which is cheap at any size. An equal picture loaded separately has another key and is drawn
    // again.
    if (image.cacheKey() == preview_.cacheKey()) return;
    preview_ = image;
    update();
    emit previewChanged();
}
void EditCanvas::SetCrop(const QImage& image) {
    if (image.cacheKey() == crop_.cacheKey()) return;
    crop_ = image;
    update();
    emit cropChanged();
}
void EditCanvas::SetCropRect(const QRectF& rect) {
    if (rect == cropRect_) return;
    cropRect_ = rect;
    update();
    emit cropRectChanged();
}
// A new size drops the user's zoom and pan and fits again. A picture of the same size returns
// early, so the view stays where it was. Width and height arrive separately, so the first of two
// calls fits with the other dimension still old.
void EditCanvas::SetImageWidth(int width) {
    if (width == view_.ImageWidth) return;
    view_.ImageWidth = width;
    view_.Fitted = true;
    ApplyFit();
    emit imageWidthChanged();
}
void EditCanvas::SetImageHeight(int height) {
    if (height == view_.ImageHeight) return;
    view_.ImageHeight = height;
    view_.Fitted = true;
    ApplyFit();
    emit imageHeightChanged();
}
void EditCanvas::SetFrame(const QImage& image) {
    if (image.cacheKey() == frame_.cacheKey()) return;
    frame_ = image;
    update();
    emit frameChanged();
}
void EditCanvas::SetFrameMargin(const QMarginsF& margin) {
    if (margin == view_.FrameMargin) return;
    view_.FrameMargin = margin;
    Refit();
    emit frameMarginChanged();
}
// Packs four margins into a rectangle for QML: x is left, y is top, width is right and height is
// bottom. Margins 10, 20, 30, 40 become a rectangle with width 30 and height 40, not an area on
// screen.
QRectF EditCanvas::FrameMarginRect() const {
    const QMarginsF& m = view_.FrameMargin;
    return {m.left(), m.top(), m.right(), m.bottom()};
}
void EditCanvas::SetFrameMarginRect(const QRectF& margin) {
    SetFrameMargin(QMarginsF(margin.x(), margin.y(), margin.width(), margin.height()));
}
void EditCanvas::SetIsCropping(bool cropping) {
    if (cropping == view_.Cropping) return;
    view_.Cropping = cropping;
    Refit();
    emit isCroppingChanged();
}
// Set from outside and also by Moved during a crop drag, so listeners see the box change on each
// move. The box is stored unturned; cropRotation_ turns it about its centre.
void EditCanvas::SetCropSelection(const QRectF& box) {
    if (box == cropSelection_) return;
    cropSelection_ = box;
    update();
    emit cropSelectionChanged();
}
void EditCanvas::SetCropRotation(double degrees) {
    if (degrees == cropRotation_) return;
    cropRotation_ = degrees;
    update();
    emit cropRotationChanged();
}
// No comparison with the old value, so each call repaints and signals. Polygon and label share
// highlightChanged.
void EditCanvas::SetHighlightPolygon(const QList<QPointF>& polygon) {
    highlightPolygon_ = polygon;
    update();
    emit highlightChanged();
}
void EditCanvas::SetHighlightLabel(const QString& label) {
    highlightLabel_ = label;
    update();
    emit highlightChanged();
}
void EditCanvas::SetStampMode(bool on) {
    if (on == stampMode_) return;
    stampMode_ = on;
    // A pan in progress keeps its own cursor; mouseReleaseEvent puts the idle one back when it
    // ends.
    if (!panning_ && !stroking_) setCursor(IdleCursor());
    update();
    emit stampChanged();
}
// Changes the cursor without a repaint, as paint does not read picking_.
void EditCanvas::SetPicking(bool on) {
    if (on == picking_) return;
    picking_ = on;
    if (!panning_ && !stroking_) setCursor(IdleCursor());
    emit pickingChanged();
}
// In image pixels: the drawing code multiplies it by the view's scale, so the circle grows with
// the zoom.
void EditCanvas::SetStampRadius(double radius) {
    stampRadius_ = radius;
    update();
    emit stampChanged();
}
void EditCanvas::SetStampHardness(double hardness) {
    stampHardness_ = hardness;
    update();
    emit stampChanged();
}
QVariant EditCanvas::StampSource() const { return stampSource_ ? QVariant(*stampSource_) : QVariant(); }
void EditCanvas::SetStampSource(const QVariant& point) {
    stampSource_ = PointOf(point);
    update();
    emit stampChanged();
}
QVariant EditCanvas::StampOffset() const { return stampOffset_ ? QVariant(*stampOffset_) : QVariant(); }
void EditCanvas::SetStampOffset(const QVariant& point) {
    stampOffset_ = PointOf(point);
    update();
    emit stampChanged();
}
void EditCanvas::SetPanHeld(bool held) {
    if (held == panHeld_) return;
    panHeld_ = held;
    if (!panning_ && !stroking_) {
        setCursor(IdleCursor());
        // paint hides the stamp circle while panning is held, so the canvas has to be redrawn
        // along with the cursor change.
        update();
    }
    emit panHeldChanged();
}

// ---- View ---------------------------------------------------------------------------------

void EditCanvas::ApplyFit() {
    // view_ works from its own copy of the item's size, so it is refreshed before any fit, zoom or
    // pan is calculated.
    view_.Control = size();
    view_.ApplyFit();
    update();
    emit viewChanged();
}

// Changes the flag and tells listeners but does not move the picture; the next Refit acts on it.
void EditCanvas::SetFitted(bool on) {
    if (on == view_.Fitted) return;
    view_.Fitted = on;
    emit viewChanged();
}

// Run when the item's size, the frame margin or crop mode changes. A fitted view is fitted anew;
// otherwise the view is just constrained. ApplyFit repaints and signals itself, hence the early
// return.
void EditCanvas::Refit() {
    view_.Control = size();
    if (view_.Fitted) return ApplyFit();
    view_.Constrain();
    update();
    emit viewChanged();
}

void EditCanvas::ViewMoved() {
    update();
    emit viewChanged();
}

// The point is in item coordinates: the wheel and a double click pass the pointer position,
// ZoomActual the middle of the item.
void EditCanvas::ZoomTo(double target, double screenX, double screenY) {
    view_.Control = size();
    view_.ZoomTo(target, QPointF(screenX, screenY));
    ViewMoved();
}

void EditCanvas::ZoomActual(double factor) {
    ZoomTo(CanvasView::ActualScale(factor, RenderScaling()), width() / 2, height() / 2);
}

void EditCanvas::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A move without a change of size leaves the view alone.
    if (newGeometry.size() != oldGeometry.size()) Refit();
}

CropGeometry EditCanvas::Geometry() const { return {cropSelection_, cropRotation_, view_.Scale, view_.Offset}; }

// ---- Pointer ------------------------------------------------------------------------------

void EditCanvas::mousePressEvent(QMouseEvent* event) { Press(event, 1); }
// Qt delivers the second press of a double click here instead of to mousePressEvent. Passing it to
// Press lets fast repeated dabs in stamp mode each start a stroke.
void EditCanvas::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, 2); }

// Chooses the gesture in a fixed order: stamp, crop handle, double-click zoom, then pan. Each
// branch accepts the event and returns, so at most one gesture starts per press.
void EditCanvas::Press(QMouseEvent* event, int clickCount) {
    const Qt::MouseButton button = event->button();
    const bool left = button == Qt::LeftButton;
    // An ignored press goes on to the items beneath the canvas.
    if (!(left || (stampMode_ && (button == Qt::MiddleButton || button == Qt::RightButton)))) {
        event->ignore();
        return;
    }
    if (view_.ImageWidth <= 0) {
        event->ignore();
        return;
    }
    const QPointF p = event->position();
    if (stampMode_ && left && !panHeld_) {
        const bool alt = event->modifiers().testFlag(Qt::AltModifier);
        // With Alt held, stampStarted is sent with true and no stroke begins, so no stampMoved or
        // stampEnded follows. Otherwise the mouse is grabbed, and moves and the release still
        // arrive after the pointer leaves the item.
        stroking_ = !alt;
        if (stroking_) grabMouse();
        emit stampStarted(alt, view_.ToImage(p));
        event->accept();
        return;
    }
    if (view_.Cropping && cropSelection_.width() > 0 && cropSelection_.height() > 0) {
        // Handles are tested before the double click and the pan, so they win when the pointer is
        // on one. A miss falls through, and the picture can still be panned and zoomed while
        // cropping.
        const CropHandle handle = CropBox::HitTest(Geometry(), p);
        if (handle != CropHandle::None) {
            // Keeps the press point and the box and angle at that moment; Moved hands them to
            // CropBox::Drag together with the current pointer.
            drag_ = {handle, p, cropSelection_, cropRotation_};
            grabMouse();
            setCursor(CropBox::CursorFor(handle, cropRotation_));
            update();
            event->accept();
            return;
        }
    }
    if (clickCount == 2) {
        const double rs = RenderScaling();
        // Toggles between one image pixel per device pixel and the fitted view. With a render
        // scaling of 2, actual size is scale 0.5: below 0.495 it zooms to 0.5, otherwise it fits.
        // The 1% margin lets a scale that is a rounding error short of 0.5 count as actual size.
        if (view_.Scale < 0.99 / rs) {
            ZoomTo(1 / rs, p.x(), p.y());
        } else {
            view_.Fitted = true;
            ApplyFit();
        }
        event->accept();
        return;
    }
    // Reached by the left button, and in stamp mode by the right or middle button, or by the left
    // while panHeld_ is set.
    panning_ = true;
    dragStart_ = p;
    panStartOffset_ = view_.Offset;
    grabMouse();
    setCursor(Qt::SizeAllCursor);
    event->accept();
}

// The ranges include zero and exclude the size: in a picture 100 wide, 99.9 is inside and 100 is
// not. Off the picture an empty QVariant goes out, so listeners can clear their readout.
void EditCanvas::ReportPointer(QPointF position) {
    const QPointF picture = view_.ToImage(position);
    if (view_.HasPicture() && picture.x() >= 0 && picture.y() >= 0 && picture.x() < view_.ImageWidth &&
        picture.y() < view_.ImageHeight)
        emit pointerOverImage(picture);
    else
        emit pointerOverImage(QVariant());
}

// Takes both mouse moves and hover moves. The pointer is reported first, before any gesture can
// return early.
void EditCanvas::Moved(QPointF p, Qt::KeyboardModifiers modifiers) {
    ReportPointer(p);
    if (stampMode_) {
        hoverPoint_ = p;
        update();
        // Returns just for a stroke; a pan started in stamp mode still has to reach the panning
        // branch below.
        if (stroking_) {
            emit stampMoved(view_.ToImage(p));
            return;
        }
    }
    if (drag_.Handle != CropHandle::None) {
        // Shift and Alt are read afresh on each move, so pressing or letting go of either during a
        // drag takes effect at the next one.
        CropDragInput input{view_.ImageWidth, view_.ImageHeight, view_.Scale, view_.Offset, cropRotation_,
                            cropAspectRatio_,  cropCentred_,      modifiers.testFlag(Qt::ShiftModifier),
                            modifiers.testFlag(Qt::AltModifier)};
        const CropDragResult result = CropBox::Drag(drag_, input, p);
        if (result.RotationChanged) SetCropRotation(result.Rotation);
        if (result.BoxChanged) SetCropSelection(result.Box);
        update();
        return;
    }
    if (panning_) {
        view_.Control = size();
        // Adds the whole distance since the press to the offset held then. From offset (100, 50),
        // a drag from (300, 200) to (320, 190) asks for (120, 40).
        view_.PanTo(panStartOffset_ + (p - dragStart_));
        ViewMoved();
        return;
    }
    if (view_.Cropping && cropSelection_.width() > 0)
        setCursor(CropBox::CursorFor(CropBox::HitTest(Geometry(), p), cropRotation_));
}

void EditCanvas::mouseMoveEvent(QMouseEvent* event) {
    Moved(event->position(), event->modifiers());
    event->accept();
}
void EditCanvas::hoverMoveEvent(QHoverEvent* event) { Moved(event->position(), event->modifiers()); }

void EditCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    if (stroking_) {
        // The flag is cleared before the signal, so a handler of stampEnded that changes mode or
        // cursor finds the canvas idle.
        stroking_ = false;
        ungrabMouse();
        emit stampEnded();
    } else if (drag_.Handle != CropHandle::None) {
        // Cleared before the repaint so that the ninths grid of a rotation disappears; the cursor
        // is then chosen for whatever lies under the pointer.
        drag_.Handle = CropHandle::None;
        ungrabMouse();
        setCursor(CropBox::CursorFor(CropBox::HitTest(Geometry(), p), cropRotation_));
        update();
    } else if (panning_) {
        panning_ = false;
        ungrabMouse();
        setCursor(IdleCursor());
        const QPointF picture = view_.ToImage(p);
        // A pan whose end lies less than 4 units from its start on both axes counts as a click:
        // (3, 3) does, (4, 0) does not. The click is reported if it fell on the picture.
        if (std::abs(p.x() - dragStart_.x()) < 4 && std::abs(p.y() - dragStart_.y()) < 4 && view_.Scale > 0 &&
            view_.HasPicture() && picture.x() >= 0 && picture.y() >= 0 && picture.x() < view_.ImageWidth &&
            picture.y() < view_.ImageHeight)
            emit imageClicked(picture);
    }
    event->accept();
}

void EditCanvas::hoverLeaveEvent(QHoverEvent*) {
    emit pointerOverImage(QVariant());
    // Without a hover point the stamp circle is no longer drawn, though a set source keeps its
    // marker.
    if (hoverPoint_) {
        hoverPoint_.reset();
        update();
    }
}

void EditCanvas::wheelEvent(QWheelEvent* event) {
    if (view_.ImageWidth <= 0) {
        event->ignore();
        return;
    }
    // Qt reports 120 per wheel notch. The power makes zooming in and out exact opposites: one
    // notch up is 1.25 times, one down 0.8, two up 1.5625. Fine wheels give fractions of a notch
    // and so smaller steps.
    const double notches = event->angleDelta().y() / 120.0;
    ZoomTo(view_.Scale * std::pow(1.25, notches), event->position().x(), event->position().y());
    event->accept();
}

// ---- Drawing ------------------------------------------------------------------------------

void EditCanvas::paint(QPainter* painter) {
    const CanvasInk& ink = CanvasColours();
    // Filled before the early return below, so a canvas without a picture shows the plain
    // background.
    painter->fillRect(QRectF(0, 0, width(), height()), ink.Background);
    if (preview_.isNull() || view_.ImageWidth < 1) return;
    const double scale = view_.Scale;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The preview is stretched over the whole picture rectangle, so it may have fewer pixels than
    // the image.
    painter->drawImage(view_.PictureRect(), preview_);
    if (!crop_.isNull() && cropRect_.width() > 0) {
        // From scale 2.5 up the crop is drawn without smoothing, so single pixels show with hard
        // edges. Smoothing goes back on afterwards for the frame.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, scale < 2.5);
        // cropRect_ is in image pixels: 200 wide at scale 0.5 covers 100 units on screen.
        const QRectF target(view_.ToScreen(cropRect_.topLeft()), cropRect_.size() * scale);
        painter->drawImage(target, crop_);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    }
    if (!frame_.isNull() && !view_.Cropping) {
        const QMarginsF& m = view_.FrameMargin;
        // The frame begins outside the picture by its left and top margins and spans the whole
        // content. It is hidden while cropping.
        painter->drawImage(QRectF(view_.Offset.x() - m.left() * scale, view_.Offset.y() - m.top() * scale,
                                  view_.ContentWidth() * scale, view_.ContentHeight() * scale),
                           frame_);
    }
    if (stampMode_ && !panHeld_) DrawStampCursor(painter);
    if (view_.Cropping && cropSelection_.width() > 0 && cropSelection_.height() > 0) DrawCropOverlay(painter);
    if (highlightPolygon_.size() > 2 && !view_.Cropping) DrawHighlight(painter);
}

void EditCanvas::DrawStampCursor(QPainter* painter) const {
    const CanvasInk& ink = CanvasColours();
    // At least 2 units, so the circle stays visible when a small brush meets a far zoomed-out
    // view.
    const double r = std::max(stampRadius_ * view_.Scale, 2.0);
    painter->setBrush(Qt::NoBrush);
    std::optional<QPointF> source;
    if (hoverPoint_) {
        painter->setPen(ink.StampBrush);
        painter->drawEllipse(*hoverPoint_, r, r);
        // Near 0 or 1 the inner ring would shrink to a dot or lie on the outer circle, so it is
        // skipped.
        if (stampHardness_ > 0.02 && stampHardness_ < 0.98) {
            painter->setPen(ink.StampHardness);
            painter->drawEllipse(*hoverPoint_, stampHardness_ * r, stampHardness_ * r);
        }
        // The offset is in image pixels and is scaled to the screen: (50, 0) at scale 0.5 puts the
        // source 25 units right of the pointer. With no hover point or no offset, the fixed source
        // point is used instead.
        if (stampOffset_) source = *hoverPoint_ + *stampOffset_ * view_.Scale;
    }
    if (!source && stampSource_) source = view_.ToScreen(*stampSource_);
    if (!source) return;
    painter->setPen(ink.StampSource);
    painter->drawEllipse(*source, r, r);
    painter->drawLine(*source - QPointF(6, 0), *source + QPointF(6, 0));
    painter->drawLine(*source - QPointF(0, 6), *source + QPointF(0, 6));
}

void EditCanvas::DrawCropOverlay(QPainter* painter) const {
    const CanvasInk& ink = CanvasColours();
    const CropGeometry g = Geometry();
    const QRectF r = CropBox::ScreenRect(g);
    const QRectF picture = view_.PictureRect();
    // Everything of the picture outside the turned box is darkened: the picture and the box as
    // one even-odd path.
    QPainterPath shade;
    // Points inside both shapes are crossed an even number of times and stay clear. The clip to
    // the picture is needed as well: a turned box can reach past the edge, and that corner, lying
    // in one shape alone, would be shaded.
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(picture);
    QPolygonF box;
    for (const QPointF corner : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()})
        box << CropBox::FromLocal(g, corner);
    box << box.first();
    shade.addPolygon(box);
    painter->save();
    painter->setClipRect(picture);
    painter->fillPath(shade, ink.Shade);
    painter->restore();

    const bool rotating = drag_.Handle == CropHandle::Rotate;
    painter->save();
    // Turns the painter about the centre of the box, so the grid, border, knob and handles below
    // can use plain unturned coordinates.
    painter->translate(r.center());
    painter->rotate(cropRotation_);
    painter->translate(-r.center());
    painter->setBrush(Qt::NoBrush);
    if (rotating) {
        painter->setPen(ink.Ninths);
        // Three and six are left out because those lines are thirds, drawn next with a stronger
        // pen.
        for (const int i : {1, 2, 4, 5, 7, 8}) {
            painter->drawLine(QPointF(r.left() + r.width() * i / 9, r.top()), QPointF(r.left() + r.width() * i / 9, r.bottom()));
            painter->drawLine(QPointF(r.left(), r.top() + r.height() * i / 9), QPointF(r.right(), r.top() + r.height() * i / 9));
        }
    }
    painter->setPen(ink.Thirds);
    for (const int i : {1, 2}) {
        painter->drawLine(QPointF(r.left() + r.width() * i / 3, r.top()), QPointF(r.left() + r.width() * i / 3, r.bottom()));
        painter->drawLine(QPointF(r.left(), r.top() + r.height() * i / 3), QPointF(r.right(), r.top() + r.height() * i / 3));
    }
    painter->setPen(ink.Border);
    painter->drawRect(r);
    // Drawn in turned coordinates, so the knob travels round with the top edge of the box.
    const QPointF knob(r.center().x(), r.top() - CropBox::kKnobDistance);
    painter->drawLine(QPointF(r.center().x(), r.top()), knob);
    painter->setPen(ink.HandleOutline);
    painter->setBrush(ink.HandleFill);
    painter->drawEllipse(knob, 5.5, 5.5);
    for (const QPointF h : {r.topLeft(), QPointF(r.center().x(), r.top()), r.topRight(), QPointF(r.right(), r.center().y()),
                            r.bottomRight(), QPointF(r.center().x(), r.bottom()), r.bottomLeft(),
                            QPointF(r.left(), r.center().y())})
        painter->drawRoundedRect(QRectF(h.x() - 4.5, h.y() - 4.5, 9, 9), 2, 2);
    painter->restore();

    // Below the threshold a resting box counts as level and gets no label; during a rotation the
    // angle shows even at zero.
    if (rotating || std::abs(cropRotation_) > 0.05) {
        QFont font;
        font.setPointSizeF(11.5 * 72 / 96);  // 11.5 px: a pixel size can only be whole
        font.setWeight(QFont::DemiBold);
        const QString text = CropBox::AngleText(cropRotation_);
        const QSizeF size = QFontMetricsF(font).size(0, text);
        // The painter is upright again here, so FromLocal finds where a point 18 units below the
        // top edge lies after turning. The label follows the box but its text stays level.
        const QPointF centre = CropBox::FromLocal(g, QPointF(r.center().x(), r.top() + 18));
        const QRectF label(centre.x() - (size.width() + 14) / 2, centre.y() - (size.height() + 6) / 2, size.width() + 14,
                           size.height() + 6);
        painter->setPen(ink.HandleOutline);
        painter->setBrush(ink.LabelBackground);
        painter->drawRoundedRect(label, 4, 4);
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(label, Qt::AlignCenter, text);
    }
}

void EditCanvas::DrawHighlight(QPainter* painter) const {
    QPolygonF polygon;
    QPointF mean;
    for (const QPointF& p : highlightPolygon_) {
        polygon << view_.ToScreen(p);
        mean += polygon.back();
    }
    // The average of the corners, already in screen units, places the label. paint calls this with
    // at least three points, so the division is never by zero.
    mean /= double(polygon.size());
    painter->setBrush(QColor::fromRgba(0x2D5AAAD2));
    // A wide, faint white line goes under the dashed one, so the outline stands out on dark parts
    // of the picture too.
    painter->setPen(QPen(QColor::fromRgba(0x6EFFFFFF), 5));
    painter->drawPolygon(polygon);
    QPen outline(QColor::fromRgba(0xFF5AAAD2), 2.5);
    outline.setStyle(Qt::DashLine);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(outline);
    painter->drawPolygon(polygon);
    // A label of nothing but spaces counts as none, and the outline stands alone.
    if (highlightLabel_.trimmed().isEmpty()) return;
    QFont font;
    font.setPixelSize(12);
    font.setBold(true);
    const QSizeF size = QFontMetricsF(font).size(0, highlightLabel_);
    // Leaves 8 units beside the text and 4 above and below. These are screen units, so the label
    // keeps its size at any zoom.
    const QRectF box(mean.x() - (size.width() + 16) / 2, mean.y() - (size.height() + 8) / 2, size.width() + 16,
                     size.height() + 8);
    painter->setBrush(QColor::fromRgba(0xE1111824));
    painter->setPen(QPen(QColor::fromRgba(0xFF5AAAD2), 1.6));
    painter->drawRoundedRect(box, 5, 5);
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(box, Qt::AlignCenter, highlightLabel_);
}

}  // namespace halvora::app
