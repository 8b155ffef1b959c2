/*
 * Draws a histogram from one Style value, filled either by the single property setters or as a
 * whole from a frame viewer. Each setter stores into style_, signals the change and asks for a
 * repaint. A new viewer, its HistogramChanged signal or a change of `stretched` runs
 * TakeFromViewer instead, which replaces the whole style and so overwrites values set one by one.
 * paint() passes the style to static functions that read no members, so Render can draw the same
 * plot on another painter.
 */
#include "views/HistogramPlot.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "shell/NightVision.h"
#include "viewmodels/FrameViewer.h"

namespace halvora::app::views {

namespace {

// Brushes and pens of every plot, made once through night vision: a plot keeps the night mode of
// the moment the class was first used.
struct Paints {
    QBrush Background, Single, Red, Green, Blue;
    QPen Frame, BlackLine, MidLine, WhiteLine, SkyLine;

    // The alpha is set after the mapping, so the opacity given here holds whatever the mapping
    // returns.
    static QColor Of(QRgb rgb, double opacity = 1) {
        QColor colour = NightVision::Map(QColor::fromRgb(rgb));
        colour.setAlphaF(float(opacity));
        return colour;
    }

    // The number inside Of is the opacity, the one after it the pen width. The channel fills are
    // about half opaque, so overlapping red, green and blue show through each other.
    Paints()
        : Background(Of(0x0B0F14)), Single(Of(0x9AA6B4, 0.85)), Red(Of(0xE54B4B, 0.55)), Green(Of(0x4BC85B, 0.55)),
          Blue(Of(0x4B7BF0, 0.55)), Frame(Of(0x2A3340), 1), BlackLine(Of(0x5B9BF0), 1.3), MidLine(Of(0xE5B45B), 1.3),
          WhiteLine(Of(0xF2F4F7), 1.3), SkyLine(Of(0x6BC77A, 0.8), 1, Qt::DashDotLine) {}

    static const Paints& Get() {
        static const Paints paints;
        return paints;
    }
};

// An entry that can't be converted counts as 0, and a value that isn't a list gives an empty
// vector.
std::vector<int32_t> ToCounts(const QVariant& value) {
    std::vector<int32_t> counts;
    for (const QVariant& item : value.toList()) counts.push_back(item.toInt());
    return counts;
}

}  // namespace

HistogramPlot::HistogramPlot(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

QVariant HistogramPlot::CountsValue() const {
    if (!style_.Counts) return {};
    QVariantList list;
    for (int32_t c : *style_.Counts) list.append(c);
    return list;
}

void HistogramPlot::SetCountsValue(const QVariant& value) {
    // Undefined or null clears the histogram. An empty list stays set but draws nothing, as Render
    // and BarCount need at least two bins.
    style_.Counts = value.isValid() && !value.isNull() ? std::optional(ToCounts(value)) : std::nullopt;
    emit styleChanged();
    update();
}

QVariant HistogramPlot::ChannelsValue() const {
    if (!style_.Channels) return {};
    QVariantList list;
    for (const auto& channel : *style_.Channels) {
        QVariantList one;
        for (int32_t c : channel) one.append(c);
        // The QVariant wrap keeps the channel as one nested element; appending the bare list would
        // pick QList's list overload and splice its numbers into the outer list.
        list.append(QVariant(one));
    }
    return list;
}

void HistogramPlot::SetChannelsValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        style_.Channels.reset();
    } else {
        std::vector<std::vector<int32_t>> channels;
        for (const QVariant& channel : value.toList()) channels.push_back(ToCounts(channel));
        style_.Channels = std::move(channels);
    }
    emit styleChanged();
    update();
}

void HistogramPlot::SetStyleValue(double& field, double value) {
    // NaN means "no line" and never equals itself, so without the second test setting NaN over NaN
    // would notify and repaint each time.
    if (field == value || (std::isnan(field) && std::isnan(value))) return;
    field = value;
    emit styleChanged();
    update();
}

void HistogramPlot::SetBlack(double value) { SetStyleValue(style_.Black, value); }
void HistogramPlot::SetMid(double value) { SetStyleValue(style_.Mid, value); }
void HistogramPlot::SetWhite(double value) { SetStyleValue(style_.White, value); }
void HistogramPlot::SetSky(double value) { SetStyleValue(style_.Sky, value); }

// The cast holds because SetViewer, the only writer of viewer_, takes a FrameViewer.
FrameViewer* HistogramPlot::Viewer() const { return static_cast<FrameViewer*>(viewer_.data()); }

void HistogramPlot::SetViewer(FrameViewer* viewer) {
    if (viewer == viewer_.data()) return;
    // Must come before viewer_ is replaced, or the old viewer's signals would keep triggering
    // TakeFromViewer.
    if (viewer_) disconnect(viewer_, nullptr, this, nullptr);
    viewer_ = viewer;
    if (viewer) connect(viewer, &FrameViewer::HistogramChanged, this, &HistogramPlot::TakeFromViewer);
    emit viewerChanged();
    TakeFromViewer();
}

QObject* HistogramPlot::ViewerObject() const { return viewer_.data(); }
// An object of another type casts to null and so counts as no viewer.
void HistogramPlot::SetViewerObject(QObject* viewer) { SetViewer(qobject_cast<FrameViewer*>(viewer)); }

void HistogramPlot::SetStretched(bool value) {
    if (value == stretched_) return;
    stretched_ = value;
    emit viewerChanged();
    TakeFromViewer();
}

void HistogramPlot::TakeFromViewer() {
    if (!viewer_) return;
    const auto* data = Viewer()->Histogram().get();
    // Starts empty, so a case neither branch takes, such as no data or an unstretched picture,
    // clears bars and lines alike.
    Style style;
    if (data && !stretched_ && !data->IsPicture) {
        style.Counts = data->LinearCounts;
        style.Black = data->BlackMark;
        style.Mid = data->MidMark;
        style.White = data->WhiteMark;
        style.Sky = data->MedianMark;
    } else if (data && stretched_) {
        // The stretched levels carry no marks, so all four stay NaN and no lines are drawn.
        style.Counts = std::vector<int32_t>(data->Counts.begin(), data->Counts.end());
        if (data->ChannelCounts) {
            std::vector<std::vector<int32_t>> channels;
            for (const auto& channel : *data->ChannelCounts) channels.emplace_back(channel.begin(), channel.end());
            style.Channels = std::move(channels);
        }
    }
    style_ = std::move(style);
    emit styleChanged();
    update();
    emit drawn();
}

// Makes the same choice as Render: three channels are summed, so 4, 0 and 7 filled bins give 11;
// otherwise the single histogram counts.
int HistogramPlot::BarCount() const {
    const auto bars = [](const std::vector<int32_t>& counts) {
        return int(std::count_if(counts.begin(), counts.end(), [](int32_t c) { return c > 0; }));
    };
    if (style_.Channels && style_.Channels->size() == 3) {
        int total = 0;
        for (const auto& channel : *style_.Channels) total += bars(channel);
        return total;
    }
    return style_.Counts && style_.Counts->size() > 1 ? bars(*style_.Counts) : 0;
}

void HistogramPlot::paint(QPainter* painter) { Render(*painter, style_, width(), height()); }

double HistogramPlot::Clamp(double value) {
    if (std::isnan(value)) return value;
    return std::clamp(value, 0.0, 1.0);
}

std::optional<double> HistogramPlot::LineX(double v, double w) {
    if (std::isnan(v) || v < 0 || v > 1) return std::nullopt;
    // The half pixel centres the line on a pixel column. With w = 102, v = 0.5 gives 51.5, and the
    // ends 0 and 1 give 1.5 and 101.5.
    return std::nearbyint(v * (w - 2) + 1) + 0.5;  // the default rounding takes halves to even
}

void HistogramPlot::Line(QPainter& painter, const QPen& pen, double v, double w, double h) {
    const auto x = LineX(v, w);
    if (!x) return;
    painter.setPen(pen);
    painter.drawLine(QPointF(*x, 1), QPointF(*x, h - 1));
}

void HistogramPlot::Area(QPainter& painter, const std::vector<int32_t>& counts, double top, const QBrush& brush,
                         double w, double h) {
    const size_t n = counts.size();
    // A top of 0 would make the scale log(1) = 0 and divide by it below.
    if (top <= 0 || n < 2) return;
    const double scale = std::log(top + 1);
    const double y0 = h - 1;
    const double b = (w - 2) / double(n);
    QPainterPath path;
    path.moveTo(1, y0);
    for (size_t i = 0; i < n; ++i) {
        // The + 1 puts an empty bin on the base line. With h = 104 and top = 999, a count of 999
        // rises 100 pixels and a count of 9 a third of that.
        const double y = y0 - std::log(std::max(0, counts[i]) + 1.0) * (h - 4) / scale;
        path.lineTo(1 + double(i) * b, y);
        path.lineTo(1 + double(i + 1) * b, y);
    }
    path.lineTo(w - 1, y0);
    path.closeSubpath();
    painter.fillPath(path, brush);
}

void HistogramPlot::Render(QPainter& painter, const Style& style, double w, double h) {
    // Keeps w - 2 and h - 4 positive for the geometry below.
    if (w < 8 || h < 8) return;
    const Paints& paints = Paints::Get();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paints.Background);
    painter.drawRoundedRect(QRectF(0, 0, w, h), 4, 4);
    if (style.Channels && style.Channels->size() == 3) {
        // One peak shared by the three channels keeps their heights comparable.
        int32_t top = 0;
        for (const auto& channel : *style.Channels)
            for (int32_t c : channel) top = std::max(top, c);
        const QBrush* brushes[3] = {&paints.Red, &paints.Green, &paints.Blue};
        for (size_t i = 0; i < 3; ++i) Area(painter, (*style.Channels)[i], top, *brushes[i], w, h);
    } else if (style.Counts && style.Counts->size() > 1) {
        const int32_t top = *std::max_element(style.Counts->begin(), style.Counts->end());
        Area(painter, *style.Counts, top, paints.Single, w, h);
    }
    // The sky level outside the range is not drawn; the stretch's points sit at the nearer edge.
    Line(painter, paints.SkyLine, style.Sky, w, h);
    Line(painter, paints.BlackLine, Clamp(style.Black), w, h);
    Line(painter, paints.MidLine, Clamp(style.Mid), w, h);
    Line(painter, paints.WhiteLine, Clamp(style.White), w, h);
    painter.setPen(paints.Frame);
    // Without this the background brush set above would fill the rectangle and cover the whole
    // plot.
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
}

}  // namespace halvora::app::views
