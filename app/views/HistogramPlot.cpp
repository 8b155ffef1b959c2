#include "views/HistogramPlot.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "viewmodels/FrameViewer.h"

namespace halvora::app::views {

HistogramPlot::HistogramPlot(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

FrameViewer* HistogramPlot::Viewer() const { return static_cast<FrameViewer*>(viewer_.data()); }

void HistogramPlot::SetViewer(FrameViewer* viewer) {
    if (viewer == viewer_.data()) return;
    if (viewer_) disconnect(viewer_, nullptr, this, nullptr);
    viewer_ = viewer;
    if (viewer) connect(viewer, &FrameViewer::HistogramChanged, this, [this] {
        update();
        emit drawn();
    });
    emit viewerChanged();
    update();
}

QObject* HistogramPlot::ViewerObject() const { return viewer_.data(); }
void HistogramPlot::SetViewerObject(QObject* viewer) { SetViewer(qobject_cast<FrameViewer*>(viewer)); }

void HistogramPlot::SetStretched(bool value) {
    if (value == stretched_) return;
    stretched_ = value;
    emit viewerChanged();
    update();
}

std::vector<std::vector<int32_t>> HistogramPlot::Series() const {
    std::vector<std::vector<int32_t>> series;
    const auto* data = viewer_ ? Viewer()->Histogram().get() : nullptr;
    if (!data) return series;
    if (!stretched_) {
        if (!data->IsPicture) series.push_back(data->LinearCounts);
        return series;
    }
    if (data->ChannelCounts)
        for (const auto& channel : *data->ChannelCounts) series.emplace_back(channel.begin(), channel.end());
    else
        series.emplace_back(data->Counts.begin(), data->Counts.end());
    return series;
}

int HistogramPlot::BarCount() const {
    int bars = 0;
    for (const auto& counts : Series()) bars += int(std::count_if(counts.begin(), counts.end(), [](int32_t c) { return c > 0; }));
    return bars;
}

void HistogramPlot::paint(QPainter* painter) {
    const double w = width(), h = height();
    painter->fillRect(QRectF(0, 0, w, h), QColor(0x07, 0x09, 0x0D));
    const auto series = Series();
    if (series.empty() || w <= 0 || h <= 0) return;
    double top = 1;
    for (const auto& counts : series)
        for (int32_t c : counts) top = std::max(top, std::log1p(double(c)));
    static const QColor grey(0x9A, 0xA7, 0xB4);
    static const QColor channels[3] = {QColor(0xE0, 0x50, 0x50), QColor(0x50, 0xC8, 0x60), QColor(0x50, 0x80, 0xE8)};
    painter->setRenderHint(QPainter::Antialiasing);
    for (size_t s = 0; s < series.size(); ++s) {
        const auto& counts = series[s];
        if (counts.empty()) continue;
        QPainterPath path;
        path.moveTo(0, h);
        const double step = w / double(counts.size());
        for (size_t i = 0; i < counts.size(); ++i) {
            const double y = h - h * std::log1p(double(counts[i])) / top;
            path.lineTo(double(i) * step, y);
            path.lineTo(double(i + 1) * step, y);
        }
        path.lineTo(w, h);
        path.closeSubpath();
        QColor colour = series.size() == 3 ? channels[s] : grey;
        colour.setAlphaF(series.size() == 3 ? 0.45 : 0.8);
        painter->fillPath(path, colour);
    }
    if (stretched_ || !viewer_) return;
    // The marks are fractions of the plotted range.
    const auto mark = [&](double at, const QColor& colour, Qt::PenStyle style) {
        if (!std::isfinite(at)) return;
        const double x = std::clamp(at, 0.0, 1.0) * w;
        painter->setPen(QPen(colour, 1.2, style));
        painter->drawLine(QPointF(x, 0), QPointF(x, h));
    };
    const FrameViewer* viewer = Viewer();
    mark(viewer->HistogramBlack(), QColor(0x4C, 0x8D, 0xFF), Qt::SolidLine);
    mark(viewer->HistogramMid(), QColor(0xE8, 0xA8, 0x3A), Qt::SolidLine);
    mark(viewer->HistogramWhite(), QColor(0xFF, 0xFF, 0xFF), Qt::SolidLine);
    mark(viewer->HistogramSky(), QColor(0x3C, 0xE6, 0x3C), Qt::DotLine);
}

}  // namespace halvora::app::views
