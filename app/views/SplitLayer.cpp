/*
 * Paints the second picture clipped to the right of the divider, then the divider, its knob and
 * the labels, all from a plain state value. The item keeps that state in state_, and State() adds
 * the current item size just before each paint. Setters go through Store, which notifies and asks
 * for a redraw when a value differs. Dragging ends in SetPosition too, so a drag and a binding
 * take the same path.
 */
#include "views/SplitLayer.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "shell/NightVision.h"
#include "views/TextDrawing.h"

namespace halvora::app::views {

namespace {

// Night mode is fixed for the life of the process; mapping is cheap, so pens are made per render.
QPen ShadowPen() { return QPen(NightVision::Map(QColor(0, 0, 0, 204)), 4); }
QPen WhitePen() { return QPen(NightVision::White(), 1.6); }
const QFont& BoldFace() {
    static const QFont font = [] {
        QFont f;
        f.setWeight(QFont::Bold);
        return f;
    }();
    return font;
}

QRectF Label(QPainter& p, const SplitLayerState& st, const QString& text, const QColor& brush, bool rightAligned,
             double x, const QColor& fill) {
    // An empty rectangle tells the caller that nothing was drawn.
    if (text.isEmpty()) return {};
    const QColor colour = brush.isValid() ? brush : NightVision::White();
    const TextRun run = TextRun::Lay(BoldFace(), 12, text);
    // For right-aligned labels x is the box's right edge. With x = 190 and text 60 wide, left is
    // 114 and the box spans 114 to 190, 8 px of padding on each side.
    const double left = rightAligned ? x - run.Width - 16 : x;
    // A label that would leave the control is not drawn at all.
    if (left < 4 || left + run.Width + 16 > st.Width - 4) return {};
    const QRectF box(left, 44, run.Width + 16, run.Height + 8);
    p.setPen(QPen(colour, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 8, 8);
    run.Draw(p, colour, {left + 8, 48}, false);
    return box;
}

}  // namespace

SplitLayerPaint PaintSplitLayer(QPainter& p, const SplitLayerState& st) {
    SplitLayerPaint out;
    if (st.Source.isNull() || !(st.BitmapWidth > 0)) return out;
    // A divider panned out of view is drawn at the nearest edge. The inner max keeps the upper
    // bound from falling below the lower one, which std::clamp requires.
    const double a = std::clamp(st.DividerX(), 0.0, std::max(st.Width, 0.0));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.save();
    p.setClipRect(QRectF(a, 0, std::max(st.Width - a, 0.0), st.Height), Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(st.OffsetX, st.OffsetY, st.BitmapWidth * st.Zoom, st.BitmapHeight * st.Zoom), st.Source,
                QRectF(st.Source.rect()));
    // Ends the clip before the divider is drawn; otherwise the left half of the line and knob and
    // the left label would be cut away.
    p.restore();

    p.setBrush(Qt::NoBrush);
    // The wide dark line goes first, so the 1.6 px white one leaves a dark rim of 1.2 px on each
    // side. The white pen then stays set for the knob and its arrows.
    p.setPen(ShadowPen());
    p.drawLine(QPointF(a, 0), QPointF(a, st.Height));
    p.setPen(WhitePen());
    p.drawLine(QPointF(a, 0), QPointF(a, st.Height));
    const double cy = st.Height / 2;
    const QColor fill = NightVision::Map(QColor(0x0E, 0x13, 0x1B, 230));
    p.setBrush(fill);
    p.drawEllipse(QPointF(a, cy), 14, 14);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(a - 7, cy), QPointF(a - 3, cy - 4));
    p.drawLine(QPointF(a - 7, cy), QPointF(a - 3, cy + 4));
    p.drawLine(QPointF(a + 7, cy), QPointF(a + 3, cy - 4));
    p.drawLine(QPointF(a + 7, cy), QPointF(a + 3, cy + 4));
    out.LeftBox = Label(p, st, st.LeftLabel, st.LeftBrush, true, a - 10, fill);
    out.RightBox = Label(p, st, st.RightLabel, st.RightBrush, false, a + 10, fill);
    p.restore();
    return out;
}

SplitLayer::SplitLayer(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    setAntialiasing(true);
}

void SplitLayer::Redraw() {
    // Counts requests, not paints: Qt may merge several update() calls into one paint.
    ++redraws_;
    update();
}

void SplitLayer::SetBitmap(double width, double height) {
    if (state_.SetBitmap(width, height)) Redraw();
}

void SplitLayer::SetView(double zoom, double offsetX, double offsetY) {
    state_.SetView(zoom, offsetX, offsetY);
    if (HasSource()) Redraw();
}

bool SplitLayer::IsNearDivider(double x) const { return HasSource() && std::fabs(x - DividerX()) <= 12; }

void SplitLayer::DragTo(double x) {
    if (!(state_.BitmapWidth > 0)) return;
    // The inverse of DividerX, held to the picture's width. With a bitmap 1000 wide, zoom 0.5 and
    // offset 20, x = 270 gives 250 / 500 = 0.5.
    SetPosition(std::clamp((x - state_.OffsetX) / (state_.BitmapWidth * state_.Zoom), 0.0, 1.0));
}

template <typename T, typename Signal>
void SplitLayer::Store(T& field, const T& value, Signal changed) {
    // Stopping on an equal value also ends the echo of a two-way binding.
    if (field == value) return;
    field = value;
    emit(this->*changed)();
    Redraw();
}

void SplitLayer::SetSource(const QImage& source) {
    // Two non-null images are not compared, so setting one always notifies and redraws.
    if (source.isNull() && state_.Source.isNull()) return;
    state_.Source = source;
    emit sourceChanged();
    Redraw();
}

void SplitLayer::SetPosition(double position) { Store(state_.Position, position, &SplitLayer::positionChanged); }
void SplitLayer::SetLeftLabel(const QString& text) { Store(state_.LeftLabel, text, &SplitLayer::leftLabelChanged); }
void SplitLayer::SetRightLabel(const QString& text) { Store(state_.RightLabel, text, &SplitLayer::rightLabelChanged); }
void SplitLayer::SetLeftBrush(const QColor& colour) { Store(state_.LeftBrush, colour, &SplitLayer::leftBrushChanged); }
void SplitLayer::SetRightBrush(const QColor& colour) { Store(state_.RightBrush, colour, &SplitLayer::rightBrushChanged); }

SplitLayerState SplitLayer::State() const {
    SplitLayerState state = state_;
    state.Width = width();
    state.Height = height();
    return state;
}

void SplitLayer::paint(QPainter* painter) { PaintSplitLayer(*painter, State()); }

}  // namespace halvora::app::views
