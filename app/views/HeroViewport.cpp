/*
 * Shows a picture that can be zoomed and panned, and keeps the layers above it in step. Zoom and
 * offsets live in view_; input and size changes alter them, and ApplyTransform then puts them on
 * the picture and hands the same numbers to the other children. Layers are found among the direct
 * children and called by method name, "SetBitmap" for the picture size and "SetView" for the view,
 * so a layer needs no common base class. The mouse handlers share isPanning_ and
 * isDraggingDivider_, which a press sets and EndGesture clears.
 */
#include "views/HeroViewport.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QWheelEvent>

#include "views/SkyOverlay.h"
#include "views/SplitLayer.h"

namespace halvora::app::views {

namespace {

// Calls `name` with doubles on an item that has such an invokable (typed or untyped parameters).
void CallWithNumbers(QObject* target, const char* name, std::initializer_list<double> numbers) {
    const QMetaObject* meta = target->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // The first method with this name and number of parameters is called, and no later
        // overload is tried. An item without one is skipped silently, which is how ordinary
        // children pass through.
        if (method.name() != name || method.parameterCount() != static_cast<int>(numbers.size())) continue;
        const auto* n = numbers.begin();
        bool typed = true;
        // Q_ARG types must match the parameters. A method with doubles gets doubles; otherwise the
        // values go as QVariant, which is how untyped QML function parameters appear.
        for (int p = 0; p < method.parameterCount(); ++p) typed = typed && method.parameterType(p) == QMetaType::Double;
        if (typed && numbers.size() == 2) method.invoke(target, Q_ARG(double, n[0]), Q_ARG(double, n[1]));
        else if (typed && numbers.size() == 3)
            method.invoke(target, Q_ARG(double, n[0]), Q_ARG(double, n[1]), Q_ARG(double, n[2]));
        else if (numbers.size() == 2) method.invoke(target, Q_ARG(QVariant, n[0]), Q_ARG(QVariant, n[1]));
        else if (numbers.size() == 3)
            method.invoke(target, Q_ARG(QVariant, n[0]), Q_ARG(QVariant, n[1]), Q_ARG(QVariant, n[2]));
        return;
    }
}

bool IsControl(const QObject* object) {
    static const char* const kinds[] = {"QQuickAbstractButton", "QQuickComboBox", "QQuickSlider",
                                        "QQuickRangeSlider",    "QQuickTextInput", "QQuickTextEdit",
                                        "QQuickScrollBar",      "QQuickSpinBox"};
    // Goes up the class chain by name, so types derived from these, including ones defined in QML,
    // are recognised too.
    for (const QMetaObject* m = object->metaObject(); m; m = m->superClass())
        for (const char* kind : kinds)
            if (qstrcmp(m->className(), kind) == 0) return true;
    // Other items can count as controls by having "hud" in their "classes" property.
    const QVariant classes = object->property("classes");
    return classes.isValid() && classes.toStringList().contains(QStringLiteral("hud"));
}

// Any visible descendant under the point that is a control.
bool ControlAt(const QQuickItem* item, QPointF point) {
    for (const QQuickItem* child : item->childItems()) {
        // A hidden item is skipped with its whole branch, since its children are not shown either.
        if (!child->isVisible()) continue;
        const QPointF local = child->mapFromItem(item, point);
        const bool inside = child->contains(local);
        if (inside && IsControl(child)) return true;
        // Children may reach outside their parent, so look into every branch.
        if (ControlAt(child, local)) return true;
    }
    return false;
}

// Paints the four regions outside the rounded corners in the colour behind the viewport.
class CornerMask : public QQuickPaintedItem {
public:
    CornerMask(HeroViewport* owner) : QQuickPaintedItem(owner), owner_(owner) {
        // High enough to lie above the picture and the layers, whose corners it has to cover.
        setZ(1e6);
        setAntialiasing(true);
    }
    void paint(QPainter* painter) override {
        // The radius is held to half the shorter side: 20 in a viewport 30 wide and 100 high
        // becomes 15.
        const double r = std::min({owner_->CornerRadius(), width() / 2, height() / 2});
        if (r <= 0) return;
        QPainterPath outside;
        outside.addRect(boundingRect());
        QPainterPath inside;
        inside.addRoundedRect(boundingRect(), r, r);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(outside.subtracted(inside), owner_->CornerColor());
    }

private:
    HeroViewport* owner_;
};

}  // namespace

HeroViewport::HeroViewport(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    // A zoomed or panned picture reaches beyond the viewport and would otherwise be drawn over its
    // neighbours.
    setClip(true);
}

void HeroViewport::SetCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    // The mask is made the first time a radius is wanted. It stays when the radius returns to 0
    // and then paints nothing.
    if (!corners_ && radius > 0) {
        corners_ = new CornerMask(this);
        corners_->setSize(size());
    }
    if (corners_) corners_->update();
    emit cornersChanged();
}

void HeroViewport::SetCornerColor(const QColor& colour) {
    if (colour == cornerColor_) return;
    cornerColor_ = colour;
    if (corners_) corners_->update();
    emit cornersChanged();
}

SkyOverlay* HeroViewport::Sky() const {
    for (QQuickItem* child : childItems())
        if (auto* sky = qobject_cast<SkyOverlay*>(child)) return sky;
    return nullptr;
}

SplitLayer* HeroViewport::Split() const {
    for (QQuickItem* child : childItems())
        if (auto* split = qobject_cast<SplitLayer*>(child)) return split;
    return nullptr;
}

void HeroViewport::SetPicture(QQuickItem* picture) {
    if (picture == picture_) return;
    for (const auto& link : pictureLinks_) disconnect(link);
    pictureLinks_.clear();
    picture_ = picture;
    if (picture) {
        // Scaling about the top left keeps the mapping plain: viewport point = offset + pixel *
        // zoom. At zoom 2 and offset 30, pixel 100 lands at 230.
        picture->setTransformOrigin(QQuickItem::TopLeft);
        pictureLinks_ << connect(picture, &QQuickItem::implicitWidthChanged, this, &HeroViewport::OnPictureChanged)
                      << connect(picture, &QQuickItem::implicitHeightChanged, this, &HeroViewport::OnPictureChanged);
        // An Image also says when its source or loading state changes (a new frame of the same size).
        const QMetaObject* meta = picture->metaObject();
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("OnPictureChanged()"));
        // The picture's type is not known here, so the notify signals are looked up by property
        // name and connected through QMetaMethod. For a HeroPicture it is "status" that reports a
        // new image of the same size, as its implicit size does not change then.
        for (const char* property : {"source", "status"}) {
            const int index = meta->indexOfProperty(property);
            if (index >= 0 && meta->property(index).hasNotifySignal() && slot.isValid())
                pictureLinks_ << connect(picture, meta->property(index).notifySignal(), this, slot);
        }
    }
    emit pictureChanged();
    OnPictureChanged();
}

void HeroViewport::SetBuildUpVisible(bool visible) {
    if (visible == buildUpVisible_) return;
    buildUpVisible_ = visible;
    emit buildUpVisibleChanged();
}

bool HeroViewport::ShowsBitmap() const {
    if (!picture_) return false;
    const QVariant status = picture_->property("status");
    // An item without a status is judged by its size alone.
    if (status.isValid() && status.toInt() != 1) return false;  // an Image still loading or failed
    return picture_->implicitWidth() > 0 && picture_->implicitHeight() > 0;
}

ViewerSize HeroViewport::Size() const {
    ViewerSize size;
    if (ShowsBitmap()) {
        size.PictureWidth = picture_->implicitWidth();
        size.PictureHeight = picture_->implicitHeight();
    }
    size.ViewerWidth = width();
    size.ViewerHeight = height();
    return size;
}

// While nothing can be shown this returns early, so the view and the layers keep their last state
// until the next picture is ready.
void HeroViewport::OnPictureChanged() {
    if (!ShowsBitmap()) return;
    // The item takes the picture's full pixel size; zoom is applied as scale only.
    picture_->setSize(QSizeF(picture_->implicitWidth(), picture_->implicitHeight()));
    // Layers get the picture size before the view that refers to it. ApplyTransform below runs in
    // either case, because a new picture item has no scale or position yet.
    PushBitmap();
    if (view_.ViewKept) view_.RestoreView(Size());
    else view_.FitImage(Size());
    ApplyTransform();
}

void HeroViewport::PushBitmap() {
    for (QQuickItem* child : childItems())
        if (child != picture_) CallWithNumbers(child, "SetBitmap", {picture_->implicitWidth(), picture_->implicitHeight()});
}

void HeroViewport::ApplyTransform() {
    if (picture_) {
        picture_->setTransformOrigin(QQuickItem::TopLeft);
        picture_->setScale(view_.Zoom);
        picture_->setPosition({view_.OffsetX, view_.OffsetY});
    }
    for (QQuickItem* child : childItems())
        if (child != picture_) CallWithNumbers(child, "SetView", {view_.Zoom, view_.OffsetX, view_.OffsetY});
    emit viewChanged();
}

void HeroViewport::FitImage() {
    if (view_.FitImage(Size())) ApplyTransform();
}

void HeroViewport::ActualSize() {
    if (view_.ActualSize(Size())) ApplyTransform();
}

void HeroViewport::ZoomAt(double x, double y, double factor) {
    if (!view_.ZoomAt(x, y, factor)) return;
    ApplyTransform();
    // Captured only after a zoom that took effect, so a refused one does not touch the kept view.
    view_.CaptureView(Size());
}

// 1.25 and 0.8 are inverses, so one step in and one step out about the centre return to the same
// zoom.
void HeroViewport::OnZoomIn() { ZoomAt(width() / 2, height() / 2, 1.25); }
void HeroViewport::OnZoomOut() { ZoomAt(width() / 2, height() / 2, 0.8); }

void HeroViewport::OnZoomFit() {
    // A connected handler takes over the request completely; the viewport fits the picture itself
    // only when nobody listens. OnZoomActual follows the same rule.
    if (isSignalConnected(QMetaMethod::fromSignal(&HeroViewport::zoomFitRequested))) emit zoomFitRequested();
    else FitImage();
}

void HeroViewport::OnZoomActual() {
    if (isSignalConnected(QMetaMethod::fromSignal(&HeroViewport::actualSizeRequested))) emit actualSizeRequested();
    else ActualSize();
}

bool HeroViewport::FromOverlayControl(QPointF point) const { return ControlAt(this, point); }

void HeroViewport::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move without a change of size needs no new layout.
    if (newGeometry.size() == oldGeometry.size()) return;
    // Hidden (another page shows), the layers keep their size until the viewport shows again:
    // each resize would repaint every painted layer for nothing.
    if (!isVisible()) {
        resizeWhenShown_ = true;
        return;
    }
    ApplySize();
}

void HeroViewport::ApplySize() {
    // Cleared first, so becoming visible again does not repeat a resize that has been done.
    resizeWhenShown_ = false;
    if (corners_) corners_->setSize(size());
    if (layerSize_ != size()) {
        layerSize_ = size();
        emit layerSizeChanged();
    }
    // A kept view is restored for the new size; without one, or without a picture, the viewport
    // goes back to fitting.
    if (view_.ViewKept && ShowsBitmap()) {
        if (view_.RestoreView(Size())) ApplyTransform();
    } else {
        FitImage();
    }
}

void HeroViewport::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // Makes up for the resize that geometryChange put off while the viewport was hidden.
    if (change == ItemVisibleHasChanged && value.boolValue && resizeWhenShown_) ApplySize();
    // A layer added after the picture gets the picture's size and the view at once.
    if (change == ItemChildAddedChange && value.item != picture_ && value.item != corners_ && ShowsBitmap()) {
        CallWithNumbers(value.item, "SetBitmap", {picture_->implicitWidth(), picture_->implicitHeight()});
        CallWithNumbers(value.item, "SetView", {view_.Zoom, view_.OffsetX, view_.OffsetY});
    }
}

// Layers made in code with the viewport as parent were not complete when they were added.
void HeroViewport::componentComplete() {
    QQuickItem::componentComplete();
    if (!ShowsBitmap()) return;
    // While a C++ child is under construction its metaObject() still answers for the base class,
    // so the calls by name in itemChange could not find its methods. They are repeated here.
    PushBitmap();
    ApplyTransform();
}

void HeroViewport::wheelEvent(QWheelEvent* event) {
    // Qt gives 120 for one notch of a common wheel, so that is 1.0 step; a fine touchpad delta of
    // 30 is 0.25.
    if (const auto factor = ViewerTransform::WheelFactor(event->angleDelta().y() / 120.0))
        ZoomAt(event->position().x(), event->position().y(), *factor);
    // Accepted even without a zoom, so the wheel does not scroll something behind the viewport.
    event->accept();
}

void HeroViewport::ClearHover() {
    if (SkyOverlay* sky = Sky()) sky->SetHover(std::optional<QPointF>());
}

void HeroViewport::EndGesture() {
    isPanning_ = false;
    isDraggingDivider_ = false;
    unsetCursor();
}

void HeroViewport::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF p = event->position();
    SplitLayer* split = Split();
    // The divider is tested first, in the split layer's own coordinates, so a press near it never
    // starts a pan.
    if (split && split->IsNearDivider(mapToItem(split, p).x())) {
        isDraggingDivider_ = true;
    } else {
        isPanning_ = true;
        pressX_ = p.x();
        pressY_ = p.y();
        panStartX_ = view_.OffsetX;
        panStartY_ = view_.OffsetY;
        setCursor(Qt::SizeAllCursor);
    }
    event->accept();
}

void HeroViewport::mouseMoveEvent(QMouseEvent* event) {
    if (!isPanning_ && !isDraggingDivider_) return;
    if (!(event->buttons() & Qt::LeftButton)) {  // the release was missed
        EndGesture();
        return;
    }
    ClearHover();
    const QPointF p = event->position();
    if (isDraggingDivider_) {
        if (SplitLayer* split = Split()) split->DragTo(mapToItem(split, p).x());
        return;
    }
    // Always measured from the press, so rounding does not add up over many moves: an offset of
    // 40, pressed at 200 and now at 230, gives 70.
    view_.OffsetX = panStartX_ + (p.x() - pressX_);
    view_.OffsetY = panStartY_ + (p.y() - pressY_);
    ApplyTransform();
    view_.CaptureView(Size());
}

void HeroViewport::mouseReleaseEvent(QMouseEvent* event) {
    // Has to be read before EndGesture clears it.
    const bool wasPanning = isPanning_;
    EndGesture();
    if (!wasPanning || !buildUpVisible_ || !ShowsBitmap()) return;
    const QPointF p = event->position();
    // A release counts as a click only if it lies within the tolerance of the press on both axes;
    // beyond it on either one, it was a pan.
    if (std::fabs(p.x() - pressX_) > ViewerTransform::ClickTolerance ||
        std::fabs(p.y() - pressY_) > ViewerTransform::ClickTolerance)
        return;
    if (const auto at = view_.FractionAt(p.x(), p.y(), Size())) emit buildUpFocusClicked(at->first, at->second);
}

void HeroViewport::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick double click on an overlay's button must not also reset the zoom.
    if (!FromOverlayControl(event->position())) FitImage();
    event->accept();
}

// When another item takes the mouse no release arrives here, so the gesture has to end now.
void HeroViewport::mouseUngrabEvent() { EndGesture(); }

void HeroViewport::hoverMoveEvent(QHoverEvent* event) {
    // During a gesture the cursor set at the press stays and the overlay gets no hover point.
    if (isPanning_ || isDraggingDivider_) return;
    const QPointF p = event->position();
    SplitLayer* split = Split();
    if (split && split->IsNearDivider(mapToItem(split, p).x())) setCursor(Qt::SizeHorCursor);
    else unsetCursor();
    // The overlay expects the point in its own coordinates.
    if (SkyOverlay* sky = Sky()) sky->SetHover(std::optional<QPointF>(mapToItem(sky, p)));
}

void HeroViewport::hoverLeaveEvent(QHoverEvent*) { ClearHover(); }

}  // namespace halvora::app::views
