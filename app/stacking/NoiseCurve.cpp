#include "app/stacking/NoiseCurve.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "core/NumberFormat.h"
#include "shell/NightVision.h"
#include "shell/Dashes.h"

namespace halvora::app::views {

namespace {

constexpr double kLeft = 34, kTopEdge = 6;

struct Colours {
    QColor Measured, Axis, AxisText, Channel[3];
};

const Colours& Palette() {
    static const Colours colours = [] {
        Colours c;
        c.Measured = NightVision::Map(QColor(0xA4, 0x8B, 0xE6));
        c.Axis = NightVision::Map(QColor(0x6B, 0x76, 0x83));
        c.AxisText = NightVision::Map(QColor(0x9A, 0xA6, 0xB4));
        const QColor channels[3] = {QColor(0xE5, 0x6B, 0x6F), QColor(0x6B, 0xC7, 0x7A), QColor(0x5B, 0x9B, 0xF0)};
        for (int i = 0; i < 3; ++i) {
            c.Channel[i] = NightVision::Map(channels[i]);
            c.Channel[i].setAlphaF(0.85f);
        }
        return c;
    }();
    return colours;
}

QFont ChartFont() {
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Normal);
    font.setPixelSize(10);
    return font;
}

QString Invariant(double value, const char* pattern) {
    using engine::core::FormatCulture;
    using engine::core::NumberFormat;
    return QString::fromStdString(NumberFormat::Format(value, pattern, FormatCulture::Invariant()));
}

bool ThreeChannels(const BuildUpPoint& p) { return p.Channels && p.Channels->size() == 3; }

}  // namespace

NoiseCurve::NoiseCurve(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

namespace {

// The plot's scale: the axis top and where a column's value lies in the item.
struct Frame {
    bool Drawn = false;
    double Top = 0, W = 0, H = 0;
    int Columns = 2;
    QPointF At(int i, double v) const { return {kLeft + W * i / (Columns - 1), kTopEdge + H * (1 - v / Top)}; }
};

// The steps of the curve, one column each: every point but the final one (the first alone when
// every point is final).
std::vector<const BuildUpPoint*> Curve(const std::vector<BuildUpPoint>& points) {
    std::vector<const BuildUpPoint*> curve;
    curve.reserve(points.size());
    for (const BuildUpPoint& p : points)
        if (!p.Final) curve.push_back(&p);
    if (curve.empty() && !points.empty()) curve.push_back(&points.front());
    return curve;
}

Frame FrameOf(const std::vector<BuildUpPoint>& points, size_t columns, double width, double height) {
    Frame f;
    if (points.empty() || width < 40 || height < 30) return f;
    double top = 0;
    for (const BuildUpPoint& p : points) {
        if (std::isnan(p.Measured) || std::isnan(p.Ideal)) return f;
        top = std::max({top, p.Measured, p.Ideal});
        if (p.Channels)
            for (double v : *p.Channels) top = std::max(top, v);
    }
    if (!(top > 0)) return f;
    f.Drawn = true;
    f.Top = top * 1.08;
    f.W = width - 40;
    f.H = height - 20;
    f.Columns = std::max(int(columns), 2);
    return f;
}

bool ChannelAt(const BuildUpPoint& p, int c) { return ThreeChannels(p) && (*p.Channels)[size_t(c)] > 0; }

}  // namespace

namespace {

// Everything of a render but the curves' segments and dots: scale, labels and the marker.
NoiseCurveLayout Head(const std::vector<BuildUpPoint>& points, size_t columns, const Frame& f, int current) {
    NoiseCurveLayout out;
    if (!f.Drawn) return out;
    out.Drawn = true;
    out.Top = f.Top;
    out.TopLabel = Invariant(f.Top, "0");
    out.PlotWidth = f.W;
    out.PlotHeight = f.H;
    const int c = std::clamp(current, -1, int(points.size()) - 1);
    if (c >= 0) {
        const BuildUpPoint& marked = points[size_t(c)];
        const int last = int(columns) - 1;
        const int column = marked.Final ? last : std::min(c, last);
        out.HasMarker = true;
        out.Marker = f.At(column, marked.Measured);
        out.MarkerText = Invariant(marked.Measured, "0.0");
        out.MarkerTextAt = QPointF(std::min(out.Marker.x() + 5, kLeft + f.W - 28), std::max(out.Marker.y() - 14, kTopEdge));
    }
    return out;
}

}  // namespace

NoiseCurveLayout NoiseCurve::Layout(const std::vector<BuildUpPoint>& points, int current, double width,
                                    double height) {
    const std::vector<const BuildUpPoint*> curve = Curve(points);
    const Frame f = FrameOf(points, curve.size(), width, height);
    NoiseCurveLayout out = Head(points, curve.size(), f, current);
    if (!out.Drawn) return out;
    for (size_t i = 1; i < curve.size(); ++i) {
        const BuildUpPoint &a = *curve[i - 1], &b = *curve[i];
        out.Ideal.emplace_back(f.At(int(i) - 1, a.Ideal), f.At(int(i), b.Ideal));
        out.Measured.emplace_back(f.At(int(i) - 1, a.Measured), f.At(int(i), b.Measured));
        for (int c = 0; c < 3; ++c)
            if (ChannelAt(a, c) && ChannelAt(b, c))
                out.Channel[c].emplace_back(f.At(int(i) - 1, (*a.Channels)[c]), f.At(int(i), (*b.Channels)[c]));
    }
    for (size_t i = 0; i < curve.size(); ++i) out.Dots.push_back(f.At(int(i), curve[i]->Measured));
    return out;
}

void NoiseCurve::Label(QPainter& painter, const QString& text, double x, double y) {
    painter.setFont(ChartFont());
    painter.setPen(Palette().AxisText);
    const QFontMetricsF metrics(painter.font());
    painter.drawText(QPointF(x, y + metrics.ascent()), text);
}

namespace {

// A run of the curve kept as few points as draw the same stroke, taken as its points come: at most
// four per pixel column (its first, lowest, highest and last, in order); `Done` then drops every
// point within 0.12 px of the line through its kept neighbours. A stack of thousands of frames
// would otherwise make the stroker, the dasher and the rasteriser walk thousands of segments for a
// few hundred pixels, and listing every segment first costs as much again.
class Thinned {
public:
    void Add(QPointF p) {
        ++count_;
        const double column = std::floor(p.x());
        if (open_ && column == column_) {
            ++index_;
            if (p.y() < low_.P.y()) low_ = {p, index_};
            if (p.y() > high_.P.y()) high_ = {p, index_};
            last_ = {p, index_};
            return;
        }
        Close();
        open_ = true;
        column_ = column;
        index_ = 0;
        first_ = low_ = high_ = last_ = {p, 0};
    }
    qsizetype Count() const { return count_; }
    // The kept points; where columns were thinned, straight stretches dropped too, unless the run
    // is to be dashed (a dash pattern walks the curve's length, which a chord shortens). A run of
    // a point or less per column stays exact. The run starts empty again.
    QPolygonF Done(bool straighten = true) {
        Close();
        QPolygonF out = straighten && thin_.size() < count_ ? Straightened(thin_) : thin_;
        thin_.clear();
        count_ = 0;
        return out;
    }

private:
    struct Pick {
        QPointF P;
        qsizetype I = 0;
    };
    void Close() {
        if (!open_) return;
        const bool lowFirst = low_.I <= high_.I;
        const Pick keep[4] = {first_, lowFirst ? low_ : high_, lowFirst ? high_ : low_, last_};
        for (int k = 0; k < 4; ++k)
            if (k == 0 || keep[k].I != keep[k - 1].I) thin_ << keep[k].P;
        open_ = false;
    }
    // Douglas-Peucker, with an explicit stack.
    static QPolygonF Straightened(const QPolygonF& thin) {
        if (thin.size() <= 2) return thin;
        constexpr double kTolerance = 0.12;
        std::vector<bool> kept(size_t(thin.size()), false);
        kept.front() = kept.back() = true;
        std::vector<std::pair<qsizetype, qsizetype>> spans{{0, thin.size() - 1}};
        while (!spans.empty()) {
            const auto [from, to] = spans.back();
            spans.pop_back();
            if (to - from < 2) continue;
            const QPointF a = thin[from], d = thin[to] - a;
            const double length = std::hypot(d.x(), d.y());
            double worst = -1;
            qsizetype at = from;
            for (qsizetype i = from + 1; i < to; ++i) {
                const QPointF v = thin[i] - a;
                const double off =
                    length > 0 ? std::abs(d.x() * v.y() - d.y() * v.x()) / length : std::hypot(v.x(), v.y());
                if (off > worst) worst = off, at = i;
            }
            if (worst <= kTolerance) continue;
            kept[size_t(at)] = true;
            spans.push_back({from, at});
            spans.push_back({at, to});
        }
        QPolygonF out;
        for (qsizetype i = 0; i < thin.size(); ++i)
            if (kept[size_t(i)]) out << thin[i];
        return out;
    }

    QPolygonF thin_;
    bool open_ = false;
    double column_ = 0;
    qsizetype index_ = 0, count_ = 0;
    Pick first_, low_, high_, last_;
};

// The strokes of one render: each line's runs (a channel's line breaks where a point lacks it) and
// the dots, as merged bands and lone dots.
struct Strokes {
    QPolygonF Ideal, Measured;
    std::vector<QPolygonF> Channel[3];
    std::vector<QPolygonF> Bands;
    std::vector<QPointF> Lone;
};

Strokes StrokesOf(const std::vector<const BuildUpPoint*>& curve, const Frame& f) {
    Strokes out;
    Thinned ideal, measured, channel[3], band;
    QPointF first, previous;
    // Dots less than a pixel apart merge into a band.
    auto endBand = [&] {
        if (band.Count() == 1) out.Lone.push_back(first);
        if (band.Count() > 1) out.Bands.push_back(band.Done());
        else band.Done();
    };
    for (size_t i = 0; i < curve.size(); ++i) {
        const BuildUpPoint& p = *curve[i];
        const int column = int(i);
        const QPointF m = f.At(column, p.Measured);
        ideal.Add(f.At(column, p.Ideal));
        measured.Add(m);
        for (int c = 0; c < 3; ++c) {
            if (ChannelAt(p, c)) {
                channel[c].Add(f.At(column, (*p.Channels)[size_t(c)]));
            } else if (channel[c].Count() > 1) {
                out.Channel[c].push_back(channel[c].Done());
            } else {
                channel[c].Done();
            }
        }
        if (band.Count() > 0 && std::hypot(m.x() - previous.x(), m.y() - previous.y()) > 1) endBand();
        if (band.Count() == 0) first = m;
        band.Add(m);
        previous = m;
    }
    if (curve.size() > 1) {
        out.Ideal = ideal.Done(false);
        out.Measured = measured.Done();
    }
    for (int c = 0; c < 3; ++c)
        if (channel[c].Count() > 1) out.Channel[c].push_back(channel[c].Done());
    endBand();
    return out;
}

// How far a stroke's pixels reach from its line: half the widest pen (the 5 px band, round
// ends), a pixel of antialiasing, and room to spare.
constexpr double kReach = 6;

// The part of a line (its points in order of x) whose stroke can reach the columns from `left` to
// `right`: from the last point before left - reach to the first after right + reach. The cut ends'
// caps fall where the joins they replace fell, outside the columns.
QPolygonF Within(const QPolygonF& line, double left, double right) {
    auto from = std::lower_bound(line.begin(), line.end(), left - kReach,
                                 [](const QPointF& p, double x) { return p.x() < x; });
    auto to = std::upper_bound(line.begin(), line.end(), right + kReach,
                               [](double x, const QPointF& p) { return x < p.x(); });
    if (from != line.begin()) --from;
    if (to != line.end()) ++to;
    return to - from >= 2 ? QPolygonF(from, to) : QPolygonF();
}

// Draws `draw` as the painter would, but through narrow vertical strips of a layer, each drawing
// only what reaches it (`draw` gets the strip's columns, left and right, in the painter's units).
// The antialiasing rasteriser keeps each pixel row's cells in a list it walks for every new cell,
// so a line across the whole plot costs the square of its length, and it hands every few hundred
// spans to a thread pool; a strip's own image (over the layer's memory) bounds both by the strip's
// width, and each pixel gets the coverage a whole paint would give it. Other than whole-pixel
// placements at one scale are drawn directly.
void InStrips(QPainter& painter, double width, double height,
              const std::function<void(QPainter&, double, double)>& draw) {
    const QTransform t = painter.deviceTransform();
    const double s = t.m11();
    const bool plain = painter.device() && t.type() <= QTransform::TxScale && s > 0 && t.m22() == s &&
                       t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy()) && width * s <= 8192 &&
                       height * s <= 8192;
    if (!plain) {
        draw(painter, -kReach, width + kReach);
        return;
    }
    constexpr int kStrip = 40;
    const int w = int(std::ceil(width * s)), h = int(std::ceil(height * s));
    if (w <= 0 || h <= 0) return;
    QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    for (int x0 = 0; x0 < w; x0 += kStrip) {
        const int x1 = std::min(x0 + kStrip, w);
        QImage strip(layer.bits() + size_t(x0) * 4, x1 - x0, h, layer.bytesPerLine(),
                     QImage::Format_ARGB32_Premultiplied);
        QPainter p(&strip);
        p.setRenderHints(painter.renderHints());
        p.setTransform(QTransform(s, 0, 0, s, -x0, 0));
        draw(p, x0 / s, x1 / s);
    }
    layer.setDevicePixelRatio(s);
    painter.drawImage(QPointF(0, 0), layer);
}

}  // namespace

void NoiseCurve::Paint(QPainter& painter, const std::vector<BuildUpPoint>& points, int current, double width,
                       double height) {
    const std::vector<const BuildUpPoint*> curve = Curve(points);
    const Frame f = FrameOf(points, curve.size(), width, height);
    const NoiseCurveLayout l = Head(points, curve.size(), f, current);
    if (!l.Drawn) return;
    const Strokes strokes = StrokesOf(curve, f);
    const Colours& colours = Palette();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setPen(QPen(colours.Axis, 1));
    painter.drawLine(QPointF(kLeft, kTopEdge), QPointF(kLeft, kTopEdge + l.PlotHeight));
    painter.drawLine(QPointF(kLeft, kTopEdge + l.PlotHeight), QPointF(kLeft + l.PlotWidth, kTopEdge + l.PlotHeight));

    Label(painter, l.TopLabel, 2, 3);
    Label(painter, QStringLiteral("0"), 2, l.PlotHeight - 2);
    Label(painter, QStringLiteral("frames"), kLeft + l.PlotWidth / 2 - 14, l.PlotHeight + 7);

    // The standard dash of a 1.2 px pen: 2 widths on, 2 off, starting 1 width in.
    const std::vector<QPolygonF> dashes = Dashes(strokes.Ideal, 2.4, 2.4, 1.2);
    auto curves = [&](QPainter& p, double left, double right) {
        auto polyline = [&](const QPolygonF& line) {
            const QPolygonF part = Within(line, left, right);
            if (!part.isEmpty()) p.drawPolyline(part);
        };
        QPainterPath near;
        auto first = std::lower_bound(dashes.begin(), dashes.end(), left - kReach,
                                      [](const QPolygonF& d, double x) { return d.back().x() < x; });
        for (auto d = first; d != dashes.end() && d->front().x() <= right + kReach; ++d) near.addPolygon(*d);
        p.setPen(QPen(colours.Axis, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(near);
        for (int c = 0; c < 3; ++c) {
            p.setPen(QPen(colours.Channel[c], 1.1));
            for (const QPolygonF& run : strokes.Channel[c]) polyline(run);
        }
        p.setPen(QPen(colours.Measured, 2));
        polyline(strokes.Measured);
        // A band is stroked as one line of the dots' diameter with round ends (the same pixels
        // within a twentieth of one); lone dots are filled one by one.
        p.setPen(QPen(colours.Measured, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const QPolygonF& band : strokes.Bands) polyline(band);
        p.setPen(Qt::NoPen);
        p.setBrush(colours.Measured);
        for (const QPointF& dot : strokes.Lone)
            if (dot.x() >= left - kReach && dot.x() <= right + kReach) p.drawEllipse(dot, 2.5, 2.5);
    };
    InStrips(painter, width, height, curves);

    if (l.HasMarker) {
        // Dots of zero length vanish with flat caps: round caps draw them.
        QPen dotted(NightVision::White(), 1, Qt::CustomDashLine, Qt::RoundCap);
        dotted.setDashPattern({0.001, 2});
        painter.setPen(dotted);
        painter.drawLine(QPointF(l.Marker.x(), kTopEdge), QPointF(l.Marker.x(), l.PlotHeight + kTopEdge));
        painter.setPen(Qt::NoPen);
        painter.setBrush(NightVision::White());
        painter.drawEllipse(l.Marker, 3.5, 3.5);
        Label(painter, l.MarkerText, l.MarkerTextAt.x(), l.MarkerTextAt.y());
    }
    painter.restore();
}

void NoiseCurve::SetPoints(std::vector<BuildUpPoint> points) {
    points_ = std::move(points);
    update();
}

void NoiseCurve::SetPointsVariant(const QVariant& value) {
    // The dialog announces its members together: the same points again paint nothing.
    if (pointsVariant_.isValid() && value == pointsVariant_) return;
    pointsVariant_ = value;
    std::vector<BuildUpPoint> points;
    for (const QVariant& entry : value.toList()) {
        const QVariantMap map = entry.toMap();
        BuildUpPoint p;
        p.Measured = map.value(QStringLiteral("Measured")).toDouble();
        p.Ideal = map.value(QStringLiteral("Ideal")).toDouble();
        p.Final = map.value(QStringLiteral("Final")).toBool();
        const QVariant channels = map.value(QStringLiteral("Channels"));
        if (channels.isValid() && !channels.isNull()) {
            std::vector<double> values;
            for (const QVariant& v : channels.toList()) values.push_back(v.toDouble());
            p.Channels = std::move(values);
        }
        points.push_back(std::move(p));
    }
    SetPoints(std::move(points));
    emit pointsChanged();
}

void NoiseCurve::SetCurrent(int value) {
    if (current_ == value) return;
    current_ = value;
    update();
    emit currentChanged();
}

void NoiseCurve::paint(QPainter* painter) { Paint(*painter, points_, current_, width(), height()); }

}  // namespace halvora::app::views
