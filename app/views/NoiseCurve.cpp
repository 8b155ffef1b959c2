/*
 * Draws a small line chart of measured and ideal values with up to three channel curves, a dot for
 * each point of the curve and a marker for the current one. Layout turns the points into pixel
 * geometry without a painter, and Paint strokes that geometry, thinning long runs on the way. The
 * setters just store their value and ask for a repaint, and paint() then runs both steps with the
 * item's present size. When there is nothing sensible to draw, Layout leaves Drawn false and Paint
 * does not touch the painter.
 */
#include "views/NoiseCurve.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "core/NumberFormat.h"
#include "shell/NightVision.h"

namespace halvora::app::views {

namespace {

constexpr double kLeft = 34, kTopEdge = 6;

struct Colours {
    QColor Measured, Axis, AxisText, Channel[3];
};

// The colours are mapped at the first call and reused from then on, so a repaint costs no mapping.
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

// The invariant culture keeps the decimal point, so 2.5 reads "2.5" even where the user's culture
// writes a comma.
QString Invariant(double value, const char* pattern) {
    using engine::core::FormatCulture;
    using engine::core::NumberFormat;
    return QString::fromStdString(NumberFormat::Format(value, pattern, FormatCulture::Invariant()));
}

// Channels may be absent or of another length; the layout and the palette have room for exactly
// three.
bool ThreeChannels(const BuildUpPoint& p) { return p.Channels && p.Channels->size() == 3; }

}  // namespace

NoiseCurve::NoiseCurve(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

// Final points are left out of the curve but count for the scale and can be marked. For a width of
// 240 and a height of 120 the plot is 200 by 100: five curve points stand at x 34, 84, 134, 184
// and 234, the value zero at y 106 and the top value at y 6.
NoiseCurveLayout NoiseCurve::Layout(const std::vector<BuildUpPoint>& points, int current, double width,
                                    double height) {
    NoiseCurveLayout out;
    // The plot is 40 narrower and 20 lower than the item, so smaller sizes would give a negative
    // width or hardly any height.
    if (points.empty() || width < 40 || height < 30) return out;

    std::vector<const BuildUpPoint*> curve;
    for (const BuildUpPoint& p : points)
        if (!p.Final) curve.push_back(&p);
    // With nothing but final points the first one stands in, so the curve has at least one point
    // from here on.
    if (curve.empty()) curve.push_back(&points.front());

    double top = 0;
    for (const BuildUpPoint& p : points) {
        // One NaN here drops the whole chart. A NaN in a channel does not: std::max keeps top when
        // the comparison fails, and the segment loop below skips that value because it is not
        // above zero.
        if (std::isnan(p.Measured) || std::isnan(p.Ideal)) return out;
        top = std::max({top, p.Measured, p.Ideal});
        if (p.Channels)
            for (double v : *p.Channels) top = std::max(top, v);
    }
    if (!(top > 0)) return out;
    // The headroom keeps the highest value off the upper edge: a maximum of 10 gives a top of
    // 10.8, labelled "11".
    top *= 1.08;

    const double w = width - 40, h = height - 20;
    // At least two columns, or n - 1 would divide by zero; a lone point stands at the left edge.
    const int n = std::max(int(curve.size()), 2);
    auto at = [&](int i, double v) { return QPointF(kLeft + w * i / (n - 1), kTopEdge + h * (1 - v / top)); };

    out.Drawn = true;
    out.Top = top;
    out.TopLabel = Invariant(top, "0");
    out.PlotWidth = w;
    out.PlotHeight = h;
    for (size_t i = 1; i < curve.size(); ++i) {
        const BuildUpPoint &a = *curve[i - 1], &b = *curve[i];
        out.Ideal.emplace_back(at(int(i) - 1, a.Ideal), at(int(i), b.Ideal));
        out.Measured.emplace_back(at(int(i) - 1, a.Measured), at(int(i), b.Measured));
        // A channel segment needs a value above zero at both ends, so a zero leaves a gap in that
        // channel alone.
        if (ThreeChannels(a) && ThreeChannels(b))
            for (int c = 0; c < 3; ++c)
                if ((*a.Channels)[c] > 0 && (*b.Channels)[c] > 0)
                    out.Channel[c].emplace_back(at(int(i) - 1, (*a.Channels)[c]), at(int(i), (*b.Channels)[c]));
    }
    for (size_t i = 0; i < curve.size(); ++i) out.Dots.push_back(at(int(i), curve[i]->Measured));

    const int c = std::clamp(current, -1, int(points.size()) - 1);
    if (c >= 0) {
        const BuildUpPoint& marked = points[size_t(c)];
        const int last = int(curve.size()) - 1;
        // The index counts all points, the columns just those of the curve, and the two agree as
        // long as final points come last. With six points, the last of them final, index 5 is
        // marked at column 4 but at the height of its own value.
        const int column = marked.Final ? last : std::min(c, last);
        out.HasMarker = true;
        out.Marker = at(column, marked.Measured);
        out.MarkerText = Invariant(marked.Measured, "0.0");
        // The text goes to the upper right of the marker, held back so that it neither runs past
        // the right edge nor rises above the plot.
        out.MarkerTextAt = QPointF(std::min(out.Marker.x() + 5, kLeft + w - 28), std::max(out.Marker.y() - 14, kTopEdge));
    }
    return out;
}

// The y given is the top of the text: drawText wants the baseline, so the ascent is added. The
// painter's font and pen are left changed.
void NoiseCurve::Label(QPainter& painter, const QString& text, double x, double y) {
    painter.setFont(ChartFont());
    painter.setPen(Palette().AxisText);
    const QFontMetricsF metrics(painter.font());
    painter.drawText(QPointF(x, y + metrics.ascent()), text);
}

namespace {

// A run as few points as draw the same stroke: first at most four per pixel column (its first,
// lowest, highest and last, in order), then every point within 0.2 px of the line through its
// kept neighbours dropped. A stack of thousands of frames would otherwise make the stroker, the
// dasher and the rasteriser walk thousands of segments for a few hundred pixels.
QPolygonF Simplified(const QPolygonF& run) {
    if (run.size() <= 2) return run;
    QPolygonF thin;
    thin.reserve(std::min<qsizetype>(run.size(), 4 * 1024));
    for (qsizetype first = 0; first < run.size();) {
        const double column = std::floor(run[first].x());
        qsizetype end = first + 1, low = first, high = first;
        for (; end < run.size() && std::floor(run[end].x()) == column; ++end) {
            if (run[end].y() < run[low].y()) low = end;
            if (run[end].y() > run[high].y()) high = end;
        }
        // The lowest and highest are put back in run order, so equal indices are neighbours and
        // the check below drops them. A column with one point gives the same index four times and
        // keeps it once.
        const qsizetype keep[4] = {first, std::min(low, high), std::max(low, high), end - 1};
        for (int k = 0; k < 4; ++k)
            if (k == 0 || keep[k] != keep[k - 1]) thin << run[keep[k]];
        first = end;
    }
    // Douglas-Peucker, with an explicit stack.
    constexpr double kTolerance = 0.2;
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
            // The distance to the line through both ends comes from the cross product: with ends
            // (0, 0) and (10, 0) the point (5, 3) gives 30 / 10 = 3. If the ends coincide there is
            // no line, and the distance to that one point counts.
            const double off = length > 0 ? std::abs(d.x() * v.y() - d.y() * v.x()) / length : std::hypot(v.x(), v.y());
            if (off > worst) worst = off, at = i;
        }
        // Within the tolerance every inner point of the span is dropped; otherwise the farthest
        // one is kept and both halves are looked at again.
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

// Joined segments go out as one polyline: a stack of thousands of frames is one stroke, not
// thousands of strokes.
void DrawRuns(QPainter& painter, const std::vector<QLineF>& lines) {
    QPolygonF run;
    for (const QLineF& line : lines) {
        // Layout computes a shared end twice from the same numbers, so joined segments compare
        // equal here. A skipped channel segment makes the ends differ and starts a new stroke.
        if (!run.isEmpty() && run.back() != line.p1()) {
            painter.drawPolyline(Simplified(run));
            run.clear();
        }
        if (run.isEmpty()) run << line.p1();
        run << line.p2();
    }
    if (!run.isEmpty()) painter.drawPolyline(Simplified(run));
}

}  // namespace

// Paints from back to front: axes, labels, ideal curve, channels, measured curve, dots, marker. A
// change of order changes what covers what.
void NoiseCurve::Paint(QPainter& painter, const std::vector<BuildUpPoint>& points, int current, double width,
                       double height) {
    const NoiseCurveLayout l = Layout(points, current, width, height);
    if (!l.Drawn) return;
    const Colours& colours = Palette();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setPen(QPen(colours.Axis, 1));
    painter.drawLine(QPointF(kLeft, kTopEdge), QPointF(kLeft, kTopEdge + l.PlotHeight));
    painter.drawLine(QPointF(kLeft, kTopEdge + l.PlotHeight), QPointF(kLeft + l.PlotWidth, kTopEdge + l.PlotHeight));

    Label(painter, l.TopLabel, 2, 3);
    Label(painter, QStringLiteral("0"), 2, l.PlotHeight - 2);
    Label(painter, QStringLiteral("frames"), kLeft + l.PlotWidth / 2 - 14, l.PlotHeight + 7);

    QPen ideal(colours.Axis, 1.2, Qt::CustomDashLine);
    // Dash lengths count in pen widths: at a width of 1.2 the dashes and the gaps are 2.4 px long.
    ideal.setDashPattern({2, 2});
    ideal.setDashOffset(1);
    painter.setPen(ideal);
    DrawRuns(painter, l.Ideal);

    for (int c = 0; c < 3; ++c) {
        painter.setPen(QPen(colours.Channel[c], 1.1));
        DrawRuns(painter, l.Channel[c]);
    }

    painter.setPen(QPen(colours.Measured, 2));
    DrawRuns(painter, l.Measured);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.Measured);
    // Dots less than a pixel apart merge into a band: such a chain is stroked as one line of the
    // dots' diameter with round ends (the same pixels within a twentieth of one); lone dots are
    // filled one by one.
    QPen band(colours.Measured, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPolygonF chain;
    auto flush = [&] {
        if (chain.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(chain.front(), 2.5, 2.5);
        } else if (chain.size() > 1) {
            painter.setPen(band);
            painter.drawPolyline(Simplified(chain));
        }
        chain.clear();
    };
    for (const QPointF& dot : l.Dots) {
        // The gap is taken from the last dot of the chain, not its first, so a long slope of close
        // dots stays one chain.
        if (!chain.isEmpty() && std::hypot(dot.x() - chain.back().x(), dot.y() - chain.back().y()) > 1) flush();
        chain << dot;
    }
    // The loop flushes at a gap only, so the last chain is still waiting here.
    flush();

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

// Reads a list of maps as QML hands it over. A missing number reads as 0 and a missing Final as
// false. Missing or null Channels leave the optional empty, while an empty list gives an empty
// vector, which ThreeChannels turns down as well.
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

// The index is not checked against the points here, as the two are set separately; Layout clamps
// it at each paint.
void NoiseCurve::SetCurrent(int value) {
    if (current_ == value) return;
    current_ = value;
    update();
    emit currentChanged();
}

void NoiseCurve::paint(QPainter* painter) { Paint(*painter, points_, current_, width(), height()); }

}  // namespace halvora::app::views
