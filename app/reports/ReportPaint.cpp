/*
 * Draws the report graphics with QPainter from const report data. Each Paint function takes a
 * painter, a size and the data, and lays everything out again from the size; the only things kept
 * between calls are fonts, text metrics and small colour tables. Literal colours pass through
 * NightVision::Map, and labels share DrawText and its metrics so that their widths can be measured
 * before they are placed. The night ribbon is the largest: a TimeAxis turns times into x
 * positions, sky, bars, filters and clock are layered over each other, and hit boxes are handed
 * back for pointer lookup and PaintSelection.
 */
#include "ReportPaint.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QDateTime>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>

#include "core/NumberFormat.h"
#include "core/Text.h"
#include "measure/Stats.h"
#include "shell/NightVision.h"
#include "solve/Sky.h"

namespace halvora::app::report {

namespace {

using engine::core::FormatCulture;
using engine::core::NumberFormat;

QString PaintText(const std::string& text) { return QString::fromStdString(text); }

// Metrics per size and weight, made once: building them is dearer than drawing a label.
const QFontMetricsF& Metrics(const QFont& font) {
    // One cache per thread, so painting on Qt's render thread and on the main thread needs no
    // lock. The key holds only size and weight, which suffices because ReportFont gives every font
    // the same family; a font of another family would get the wrong metrics. Map entries do not
    // move, so the returned reference survives later insertions.
    thread_local std::map<std::pair<int, int>, QFontMetricsF> cache;
    const std::pair<int, int> key{font.pixelSize(), font.weight()};
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, QFontMetricsF(font)).first;
    return it->second;
}

// Top-left placed text.
void DrawText(QPainter& p, const QString& text, const QColor& colour, const QFont& font, double x, double y) {
    p.setFont(font);
    p.setPen(colour);
    // drawText places the baseline, so the ascent is added to turn a top edge into one.
    p.drawText(QPointF(x, y + Metrics(font).ascent()), text);
}

double TextWidth(const QFont& font, const QString& text) { return Metrics(font).horizontalAdvance(text); }
double TextHeight(const QFont& font) { return Metrics(font).height(); }

QPen Pen(const QColor& colour, double width, std::initializer_list<double> dashes = {}) {
    // Qt measures dashes in pen widths, not pixels: {5, 4} on a 1.5 pen gives 7.5 on and 6 off.
    // Flat caps keep those lengths exact, where square or round ones would eat into the gaps.
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    if (dashes.size()) pen.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
    return pen;
}

engine::SkyTime SkyAt(UtcTime t) { return std::chrono::time_point_cast<std::chrono::milliseconds>(t); }

double SunAltitude(UtcTime t, double latitude, double longitude) {
    const auto sun = engine::Sky::SunPosition(SkyAt(t));
    return engine::Sky::Altitude(SkyAt(t), sun.Ra, sun.Dec, latitude, longitude);
}

// The time span of a ribbon: 40 minutes either side of the frames.
struct TimeAxis {
    UtcTime Start, End;
    double Span = 1, Width = 1;
    // Needs at least one frame, which callers check first, and frames ordered by start, since only
    // the first and last are read. First frame at 21:00, last at 23:00 with 300 s: the axis runs
    // from 20:20 to 23:45, 205 minutes, so at width 820 a minute is 4 wide and 21:00 lies at x =
    // 160.
    explicit TimeAxis(const SessionReport& report, double width) : Width(width) {
        const ReportFrame& first = report.Frames.front();
        const ReportFrame& last = report.Frames.back();
        Start = first.Start - std::chrono::minutes(40);
        End = last.Start + std::chrono::duration_cast<Ticks>(std::chrono::duration<double>(last.Exposure)) +
              std::chrono::minutes(40);
        Span = std::chrono::duration<double>(End - Start).count();
        // The 80 minutes of margin keep the span positive unless the last frame starts well before
        // the first; then 1 avoids dividing by zero or mirroring the axis.
        if (!(Span > 0)) Span = 1;
    }
    // Not clamped: a time outside the axis gives an x below 0 or beyond Width.
    double X(UtcTime t) const { return std::chrono::duration<double>(t - Start).count() / Span * Width; }
};

Ticks TicksOf(double s) { return std::chrono::duration_cast<Ticks>(std::chrono::duration<double>(s)); }

// The colour a fraction f of the way from c0 to c1, each channel truncated, opaque.
QColor Between(const QColor& c0, const QColor& c1, double f) {
    const auto channel = [&](int v0, int v1) { return static_cast<int>(v0 + (v1 - v0) * f); };
    return QColor(channel(c0.red(), c1.red()), channel(c0.green(), c1.green()), channel(c0.blue(), c1.blue()), 255);
}

// Places a label of width `w` between lo and hi; an empty range gives lo.
double Clamp(double x, double lo, double hi) { return hi < lo ? lo : std::clamp(x, lo, hi); }

// A frame bar on whole pixels with its corners cut: antialiased tall shapes are blended on worker
// threads by the raster engine, which costs more than the drawing itself when a night has
// hundreds of frames.
void FillBar(QPainter& p, const QRectF& bar, const QColor& colour) {
    // Both edges are rounded, not the width, and at least one pixel remains. A bar from 10.4 to
    // 13.4 covers 10 to 13 and gets cut corners; one from 10.4 to 11.9 covers 10 to 12, too narrow
    // for corners, and is filled as a plain rectangle.
    const int left = int(std::lround(bar.left())), top = int(std::lround(bar.top()));
    const int right = std::max(left + 1, int(std::lround(bar.right())));
    const int bottom = std::max(top + 1, int(std::lround(bar.bottom())));
    // The hint is put back at the end because the caller goes on to draw antialiased outlines with
    // the same painter.
    const bool hold = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Translucent fills taller than about 96 rows go to worker threads: fill in bands below that.
    const auto fill = [&](int x, int y, int w, int h) {
        // 150 rows become bands of 64, 64 and 22. They meet without overlapping, which matters for
        // translucent colours: a row filled twice would show as a darker stripe.
        for (int band = 0; band < h; band += 64) p.fillRect(QRect(x, y + band, w, std::min(64, h - band)), colour);
    };
    if (right - left > 2 && bottom - top > 2) {
        // Top row, body and bottom row, the outer two one pixel shorter at either end. They share
        // no pixel, for the same reason as the bands.
        fill(left + 1, top, right - left - 2, 1);
        fill(left, top + 1, right - left, bottom - top - 2);
        fill(left + 1, bottom - 1, right - left - 2, 1);
    } else {
        fill(left, top, right - left, bottom - top);
    }
    p.setRenderHint(QPainter::Antialiasing, hold);
}

void FlipLabels(QPainter& p, double x, double width, const QString& first, const QString& second) {
    const QColor colour = Mapped(0xF0C674);
    const QFont big = ReportFont(12), small = ReportFont(11);
    const double w1 = TextWidth(big, first), w2 = TextWidth(small, second);
    // Both labels go to the same side, decided by the first one's width; the 40 at the right is
    // room for the star-size numbers. With width 800, x 700 and a label 130 wide, 838 exceeds 760,
    // so the text ends 6 left of the line and starts at 564.
    const bool left = x + w1 + 8 > width - 40;
    DrawText(p, first, colour, big, left ? x - 6 - w1 : x + 6, 38);
    DrawText(p, second, Mapped(0xF0C674, 0.7), small, left ? x - 6 - w2 : x + 6, 54);
}

}  // namespace

// fromRgb ignores any alpha in the literal, so the opacity comes only from the argument. It is set
// before the night-vision mapping, which thus receives the finished colour.
QColor Mapped(QRgb rgb, double opacity) {
    QColor c = QColor::fromRgb(rgb);
    c.setAlphaF(static_cast<float>(opacity));
    return NightVision::Map(c);
}

QFont ReportFont(double size, int weight) {
    thread_local std::map<std::pair<int, int>, QFont> cache;
    // Sizes are rounded to whole pixels, halves upward, so 11.5 and 12 share one font and 10.5
    // becomes 11. The lower limit of 1 is there because setPixelSize rejects zero and below.
    const std::pair<int, int> key{std::max(1, static_cast<int>(std::lround(size))), weight};
    auto it = cache.find(key);
    if (it == cache.end()) {
        QFont font(QStringLiteral("Inter"));
        font.setPixelSize(key.first);
        font.setWeight(static_cast<QFont::Weight>(weight));
        font.setStyleStrategy(QFont::PreferAntialias);
        it = cache.emplace(key, font).first;
    }
    return it->second;
}

// ---- Sampling gauge ----

double SamplingGauge::X(double pixels, double width) { return (std::clamp(pixels, 1.0, 8.5) - 1.0) / 7.5 * width; }

// Counts values in bins a quarter pixel wide, keyed by floor(v * 4): 2.1, 2.2 and 2.3 fall into
// bins 8, 8 and 9 and give {8, 2}, {9, 1}. Empty bins are left out. The linear search is enough
// for the few distinct bins, and the sort is needed because bins appear in order of first use.
std::vector<std::pair<int, int>> SamplingGauge::Histogram(std::span<const double> values) {
    std::vector<std::pair<int, int>> bins;
    for (double v : values) {
        const int bin = static_cast<int>(std::floor(v * 4));
        auto it = std::find_if(bins.begin(), bins.end(), [&](const auto& b) { return b.first == bin; });
        if (it == bins.end()) bins.emplace_back(bin, 1);
        else ++it->second;
    }
    std::sort(bins.begin(), bins.end());
    return bins;
}

void SamplingGauge::Paint(QPainter& p, QSizeF size, const SessionReport* report) {
    const double w = size.width();
    if (!report || w < 50) return;
    std::vector<double> shot;
    for (const auto& f : report->Frames)
        if (f.FwhmPx) shot.push_back(*f.FwhmPx);
    // Leaves before save(), so no restore() is owed; a report whose frames have no pixel sizes
    // gives a blank gauge.
    if (shot.empty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient gradient(0, 0, w, 0);
    const std::pair<double, QRgb> stops[] = {{1.2, 0xF85149}, {1.7, 0xE3A33B}, {2.1, 0x3FB950},
                                             {3.4, 0x3FB950}, {4.4, 0x3A8FD6}, {6.5, 0x7C5CBF}};
    // The stops use the same X as the columns and numbers, so a colour sits under the pixel count
    // it belongs to. Dividing by w gives the 0 to 1 position the gradient wants: 2.1 lies at 1.1 /
    // 7.5, about 0.147.
    for (const auto& [v, rgb] : stops) gradient.setColorAt(X(v, w) / w, Mapped(rgb));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(0, 80, w, 14), 4, 4);

    std::vector<double> binnedValues;
    // 2×2 binning doubles the pixel size, so a star 3 pixels wide as shot is 1.5 wide when binned.
    for (double v : shot) binnedValues.push_back(v * 0.5);
    const auto asShot = Histogram(shot);
    const auto binned = Histogram(binnedValues);
    // One maximum for both histograms keeps their heights comparable; starting at 1 avoids a
    // division by zero.
    int m = 1;
    for (const auto& b : asShot) m = std::max(m, b.second);
    for (const auto& b : binned) m = std::max(m, b.second);
    // Bin 8 covers 2 to 2.25 pixels; at w = 750 that is x 100 to 125, drawn 24 wide from 100.5.
    // The fullest bin rises 44 above the base at 74. X clamps, so bins wholly outside 1 to 8.5
    // collapse onto an edge and keep the minimum width of 1.
    const auto column = [&](int bin, int count) {
        const double x0 = X(0.25 * bin, w), x1 = X(0.25 * (bin + 1), w);
        const double h = double(count) / m * 44;
        p.drawRoundedRect(QRectF(x0 + 0.5, 74 - h, std::max(1.0, x1 - x0 - 1), h), 1, 1);
    };
    const QPen binnedPen = Pen(Mapped(0xE6EDF3, 0.45), 1, {2, 2});
    const QColor shotFill = Mapped(0xE6EDF3, 0.85);
    p.setPen(binnedPen);
    p.setBrush(Qt::NoBrush);
    // The dashed outlines go first, so the filled as-shot columns lie on top where both occupy a
    // bin.
    for (const auto& [bin, count] : binned) column(bin, count);
    p.setPen(Qt::NoPen);
    p.setBrush(shotFill);
    for (const auto& [bin, count] : asShot) column(bin, count);

    // Legend.
    p.drawRoundedRect(QRectF(0, 5, 10, 10), 2, 2);
    const bool scaled = report->PixelScale.has_value();
    const QString first = QStringLiteral("As shot") +
                          (scaled ? PaintText(", " + NumberFormat::Format(*report->PixelScale, "0.00") + "″/px") : QString());
    const QFont bold = ReportFont(12, 600), plain = ReportFont(12);
    DrawText(p, first, NightVision::White(), bold, 16, 2);
    const double a = TextWidth(bold, first) + 38;
    p.setPen(binnedPen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(a, 5, 10, 10), 2, 2);
    // Twice the pixel scale, since a binned pixel spans two: 1.25″/px as shot reads 2.50″/px here.
    // Without a scale both legends drop the unit part.
    const QString second =
        QStringLiteral("Binned 2×2") +
        (scaled ? PaintText(", " + NumberFormat::Format(2 * *report->PixelScale, "0.00") + "″/px") : QString());
    DrawText(p, second, Mapped(0x8B949E), plain, a + 16, 2);

    const QFont numbers = ReportFont(11.5);
    for (int n = 1; n <= 8; ++n) {
        const QString text = QString::number(n);
        const double tw = TextWidth(numbers, text);
        // The clamp matters for the 1, whose centre is at x = 0 and which would otherwise lose its
        // left half.
        DrawText(p, text, Mapped(0x8B949E), numbers, Clamp(X(n, w) - tw / 2, 0, w - tw), 98);
    }
    const QFont captionFont = ReportFont(11);
    const QString caption = QStringLiteral("pixels across a star's FWHM");
    const double cw = TextWidth(captionFont, caption);
    DrawText(p, caption, Mapped(0x5B6573), captionFont, Clamp(w / 2 - cw / 2, 0, w - cw), 116);

    const QFont zones = ReportFont(11.5);
    const QString blocky = QStringLiteral("Blocky stars"), well = QStringLiteral("Well sampled"),
                  over = QStringLiteral("Oversampled");
    DrawText(p, blocky, Palette::Bad(), zones, 0, 134);
    // Centred on 2.75, the middle of the green stretch from 2.1 to 3.4, but pushed right on a
    // narrow gauge to stay 14 clear of the first label.
    DrawText(p, well, Palette::Good(), zones,
             std::max(TextWidth(zones, blocky) + 14, X(2.75, w) - TextWidth(zones, well) / 2), 134);
    DrawText(p, over, Mapped(0xA38BE3), zones, w - TextWidth(zones, over), 134);
    p.restore();
}

// ---- Segment bar ----

void SegmentBar::Paint(QPainter& p, QSizeF size, const FilterKept* item) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The clip rounds only the outer corners of the bar; segments keep straight edges where they
    // meet.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), size), 4, 4);
    p.setClipPath(clip);
    p.fillRect(QRectF(QPointF(0, 0), size), Mapped(0x1A202B));
    // Without an item, or with a zero scale, the empty track remains. With scale 7200 and width
    // 400, segments of 5400 s and 900 s take 300 and 50, and the last 50 stay track, showing how
    // far this filter falls short of the longest.
    if (item && item->Scale > 0) {
        double x = 0;
        for (const auto& segment : item->Segments) {
            const double width = segment.Seconds / item->Scale * size.width();
            p.fillRect(QRectF(x, 0, width, size.height()), segment.Brush);
            x += width;
        }
    }
    p.restore();
}

// ---- Sparkline ----

void Sparkline::Paint(QPainter& p, QSizeF size, std::span<const SparkPoint> points, SparkMode mode,
                      std::optional<QColor> stroke) {
    const double w = size.width(), h = size.height();
    const size_t n = points.size();
    if (n == 0 || w < 8 || h < 4) return;
    p.save();
    if (mode == SparkMode::Bars) {
        const double b = w / double(n);
        // Slots wider than 3 give up one pixel as a gap: 40 points on 200 make bars of 4 in slots
        // of 5. With 400 points the slots are 0.5 and the bars still 1, so neighbours overlap
        // instead of fading out. A point without a brush leaves its slot empty.
        const double bar = b > 3 ? std::max(1.0, b - 1) : std::max(1.0, b);
        for (size_t i = 0; i < n; ++i)
            if (points[i].Brush) p.fillRect(QRectF(double(i) * b, 0, bar, h), *points[i].Brush);
        p.restore();
        return;
    }
    std::optional<double> lo, hi;
    for (const auto& point : points)
        if (point.Value) {
            lo = lo ? std::min(*lo, *point.Value) : *point.Value;
            hi = hi ? std::max(*hi, *point.Value) : *point.Value;
        }
    if (!lo) {
        p.restore();
        return;
    }
    double span = *hi - *lo;
    // A flat series would divide by zero; with a span of 1 every value equals the minimum and the
    // line runs along the bottom, 3 above the edge.
    if (span < 1e-9) span = 1;
    // Reads Value unchecked, so it may be called only for points that have one; both loops below
    // test that first. The margin of 3 leaves room for the dots, and a single point goes to the
    // middle.
    const auto at = [&](size_t i) {
        const double x = n == 1 ? w / 2 : 3 + (w - 6) * double(i) / double(n - 1);
        return QPointF(x, 3 + (h - 6) * (1 - (*points[i].Value - *lo) / span));
    };
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(stroke.value_or(NightVision::Gray()), 1.25, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    p.setPen(pen);
    // Joins only neighbours that both have a value, so a missing measurement shows as a break and
    // not as a bridge.
    for (size_t i = 1; i < n; ++i)
        if (points[i - 1].Value && points[i].Value) p.drawLine(at(i - 1), at(i));
    p.setPen(Qt::NoPen);
    const double r = n < 81 ? 1.8 : 1.0;
    for (size_t i = 0; i < n; ++i)
        if (points[i].Value && points[i].Brush) {
            p.setBrush(*points[i].Brush);
            p.drawEllipse(at(i), r, r);
        }
    p.restore();
}

// ---- Night ribbon ----

std::vector<NightRibbon::Lane> NightRibbon::Lanes(std::span<const ReportFrame> frames) {
    const size_t n = frames.size();
    // Results are stored under each frame's index in the input, while the work runs over `order`,
    // sorted by start. Callers can therefore pair lanes[i] with frames[i] whatever the input
    // order.
    std::vector<Lane> lanes(n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return frames[a].Start < frames[b].Start; });
    // The end is brought forward by a tenth of the exposure, at least 1 s and at most 30 s, so
    // that frames which barely touch do not count as overlapping: 300 s ends at 270, 60 s at 54, 5
    // s at 4. The outer max keeps very short exposures from ending before they start.
    const auto endOf = [&](size_t i) {
        const double e = frames[i].Exposure;
        return frames[i].Start + TicksOf(std::max(0.0, e - std::clamp(0.1 * e, 1.0, 30.0)));
    };
    size_t g = 0;
    while (g < n) {
        size_t stop = g + 1;
        // A group grows while the next frame starts before the latest end so far, so frames
        // chained by overlaps land together even if the first and last do not overlap.
        UtcTime groupEnd = endOf(order[g]);
        while (stop < n && frames[order[stop]].Start < groupEnd) groupEnd = std::max(groupEnd, endOf(order[stop++]));
        std::vector<UtcTime> laneEnds;
        std::vector<int> taken;
        // Each frame takes the first lane already free at its start. With 300 s frames at 0:00,
        // 0:10 and 4:35, the trimmed ends of the first two are 4:30 and 4:40: the third joins the
        // group because of the second, but reuses lane 0.
        for (size_t k = g; k < stop; ++k) {
            const size_t i = order[k];
            size_t lane = 0;
            while (lane < laneEnds.size() && laneEnds[lane] > frames[i].Start) ++lane;
            if (lane == laneEnds.size()) laneEnds.push_back(endOf(i));
            else laneEnds[lane] = endOf(i);
            taken.push_back(int(lane));
        }
        // Written after the whole group is placed, since only then is the lane count known; the
        // members share it so that their bars get equal widths.
        for (size_t k = g; k < stop; ++k) lanes[order[k]] = {taken[k - g], int(laneEnds.size())};
        g = stop;
    }
    return lanes;
}

// The smallest of 1, 2, 5 or 10 times a power of ten that is not below x: 0.37 gives 0.5, 7 gives
// 10. Zero and negatives have no logarithm and give 1.
double NightRibbon::NiceStep(double x) {
    if (x <= 0) return 1;
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= x) return m * p;
    return 10 * p;
}

QColor NightRibbon::SkyColour(double a) {
    static const std::pair<double, QRgb> stops[] = {{-18, 0x070A10}, {-12, 0x101C32}, {-6, 0x1E3256}, {0, 0x3A5680}};
    // These two exits leave only altitudes above -18 and up to 0, which guarantees that the search
    // below stops inside the table. At -9 it lands between -12 and -6 and mixes the two colours
    // half and half.
    if (a <= -18) return NightVision::Map(QColor::fromRgb(stops[0].second));
    if (a > 0) return NightVision::Map(QColor::fromRgb(stops[3].second));
    size_t k = 1;
    while (stops[k].first < a) ++k;
    const auto [a0, c0] = stops[k - 1];
    const auto [a1, c1] = stops[k];
    return NightVision::Map(Between(QColor::fromRgb(c0), QColor::fromRgb(c1), (a - a0) / (a1 - a0)));
}

// Degrees from the meridian, from -180 up to but not including 180: negative before the crossing,
// positive after. fmod keeps the sign of its input, so 540 is added to make it positive before the
// second one. Sidereal time 10 and right ascension 350 give -340, then 200, then 20.
double NightRibbon::HourAngle(UtcTime t, const SessionReport& report) {
    const double lst = engine::Sky::LocalSiderealDegrees(SkyAt(t), report.SiteLongitude.value_or(0));
    return std::fmod(std::fmod(lst - report.TargetRa.value_or(0), 360.0) + 540.0, 360.0) - 180.0;
}

std::string NightRibbon::Local(const SessionReport& report, UtcTime t) {
    // The offset is added first and the day taken off afterwards, so the clock wraps at local
    // midnight: 21:30 UTC with an offset of three hours gives 00:30. Seconds are dropped, not
    // rounded.
    const auto local = std::chrono::floor<std::chrono::minutes>(t + report.UtcOffset);
    const auto day = std::chrono::floor<std::chrono::days>(local);
    const std::chrono::hh_mm_ss clock(local - day);
    const int hours = int(clock.hours().count()), minutes = int(clock.minutes().count());
    return {char('0' + hours / 10), char('0' + hours % 10), ':', char('0' + minutes / 10), char('0' + minutes % 10)};
}

std::string NightRibbon::Describe(const ReportFrame& frame) {
    // A frame without a filter name starts directly with its exposure, with no stray separator.
    // The "0.#" format writes 300 as 300 and 2.5 as 2.5.
    std::string text = frame.Filter.empty() ? std::string() : frame.Filter + " · ";
    text += NumberFormat::Format(frame.Exposure, "0.#") + " s exposure · ";
    const auto ms = std::chrono::time_point_cast<std::chrono::milliseconds>(frame.Start).time_since_epoch().count();
    text += QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
    return text;
}

void NightRibbon::PaintSky(QPainter& p, QSizeF size, const SessionReport& report) {
    const double w = size.width(), h = size.height();
    if (report.Frames.empty() || w < 50 || !report.SiteLatitude || !report.SiteLongitude) return;
    const double lat = *report.SiteLatitude, lon = *report.SiteLongitude;
    // The same bounds as in Paint, which must stay in step: 42 below for the filter strip and the
    // clock, 54 above for the brightness line and the flip labels.
    const double bottom = h - 42, top = 54;
    const TimeAxis axis(report, w);
    p.save();
    for (UtcTime t = axis.Start; t < axis.End; t += std::chrono::minutes(4)) {
        // The extra 0.6 lets each column reach under the next, hiding the seams that fractional
        // edges would leave.
        const double x0 = axis.X(t), x1 = axis.X(t + std::chrono::minutes(4)) + 0.6;
        p.fillRect(QRectF(x0, 0, x1 - x0, bottom), SkyColour(SunAltitude(t, lat, lon)));
    }
    p.setRenderHint(QPainter::Antialiasing);
    const QFont labelFont = ReportFont(12);
    double before = SunAltitude(axis.Start, lat, lon);
    for (UtcTime t = axis.Start; t < axis.End; t += std::chrono::minutes(1)) {
        const double after = SunAltitude(t + std::chrono::minutes(1), lat, lon);
        // True only in the minute where the sun passes 18° below the horizon, in either direction.
        // Rising means dawn, and its label goes right of the line; at dusk it goes left, so both
        // texts stand on the twilight side and leave the dark hours free.
        if ((before < -18) != (after < -18)) {
            const double x = axis.X(t);
            p.setPen(Pen(Mapped(0x9FC3E6, 0.35), 1, {2, 4}));
            p.drawLine(QPointF(x, 0), QPointF(x, bottom));
            const bool dawn = after >= -18;
            const QString label = PaintText((dawn ? "Astronomical dawn " : "Astronomical dusk ") + Local(report, t));
            const double lw = TextWidth(labelFont, label);
            DrawText(p, label, Mapped(0x9FC3E6, 0.8), labelFont, Clamp(dawn ? x + 6 : x - 6 - lw, 4, w - 40 - lw),
                     bottom - 22);
        }
        // The end of this minute is the start of the next, which saves computing each altitude
        // twice.
        before = after;
    }
    if (report.TargetRa && report.TargetDec) {
        QPolygonF points;
        double altitude = 0;
        for (UtcTime t = axis.Start; t <= axis.End; t += std::chrono::minutes(5)) {
            altitude = engine::Sky::Altitude(SkyAt(t), *report.TargetRa, *report.TargetDec, lat, lon);
            // 90° reaches `top` and the horizon `bottom`; below the horizon the curve stays flat.
            // At height 342 the bounds are 300 and 54, so 45° is drawn at y = 177.
            points << QPointF(axis.X(t), bottom - (bottom - top) * std::max(altitude, 0.0) / 90);
        }
        QPolygonF area;
        // The curve runs in five-minute steps and may stop short of the right edge; the corner
        // points close the shape down to the base.
        area << QPointF(0, bottom) << points << QPointF(w, bottom);
        p.setPen(Qt::NoPen);
        p.setBrush(Mapped(0x7C5CBF, 0.16));
        p.drawPolygon(area);
        p.setPen(Pen(Mapped(0x8E6FD0, 0.7), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(points);
        const double endAltitude =
            engine::Sky::Altitude(SkyAt(axis.End), *report.TargetRa, *report.TargetDec, lat, lon);
        const QString label = PaintText(report.Target + " " + NumberFormat::Format(endAltitude, "0") + "° up");
        if (!points.isEmpty())
            DrawText(p, label, Mapped(0xA58BDB), labelFont, w - 44 - TextWidth(labelFont, label), points.back().y() - 20);
    }
    p.restore();
}

void NightRibbon::Paint(QPainter& p, QSizeF size, const SessionReport* report, const ReportFrame* selected,
                        std::vector<HitBox>* hits, const QImage* sky) {
    // Cleared before any early return, so a caller is not left with boxes that point into an
    // earlier report.
    if (hits) hits->clear();
    const double w = size.width(), h = size.height();
    p.fillRect(QRectF(QPointF(0, 0), size), Mapped(0x070A10));
    if (!report || report->Frames.empty() || w < 50) return;
    const double bottom = h - 42, top = 54;
    const TimeAxis axis(*report, w);
    const auto& frames = report->Frames;

    // A supplied sky replaces the costly sun and target calculations. It is stretched to the size,
    // so it lines up with the bars only if it was painted for this report at these proportions.
    if (sky && !sky->isNull()) p.drawImage(QRectF(QPointF(0, 0), size), *sky);
    else PaintSky(p, size, *report);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Meridian: the flips the frames show, else where the target crosses it.
    if (!report->MeridianFlips.empty()) {
        for (const auto& flip : report->MeridianFlips) {
            const double x = axis.X(flip.At);
            p.setPen(Pen(Mapped(0xF0C674), 1.5));
            p.drawLine(QPointF(x, 34), QPointF(x, bottom));
            FlipLabels(p, x, w, PaintText("Meridian flip " + Local(*report, flip.At)),
                       PaintText(engine::core::ToLowerInvariant(flip.From) + " ← → " + engine::core::ToLowerInvariant(flip.To)));
        }
    } else if (report->SiteLatitude && report->SiteLongitude && !report->HasPierSides && report->TargetRa) {
        for (UtcTime t = axis.Start; t < axis.End; t += std::chrono::minutes(1)) {
            // Looks for the minute where the hour angle turns from negative to positive. The jump
            // from 180 to -180 on the far side goes the other way and does not match.
            if (HourAngle(t, *report) < 0 && HourAngle(t + std::chrono::minutes(1), *report) >= 0) {
                const double x = axis.X(t);
                p.setPen(Pen(Mapped(0xF0C674), 1.5, {5, 4}));
                p.drawLine(QPointF(x, 34), QPointF(x, bottom));
                FlipLabels(p, x, w, PaintText("On the meridian " + Local(*report, t)), QStringLiteral("the mount flips about here"));
                break;
            }
        }
    }

    // Star-size scale.
    std::vector<double> sizes;
    for (const auto& f : frames)
        if (f.FwhmArcsec) sizes.push_back(*f.FwhmArcsec);
    const double median = sizes.empty() ? 1 : engine::Stats::Median(sizes);
    double lo = sizes.empty() ? 0 : std::max(0.0, 0.8 * *std::min_element(sizes.begin(), sizes.end()));
    // The cap at 2.2 medians keeps one bloated frame from flattening the rest. Sizes 2, 2.5 and 9
    // have median 2.5, so hi is 5.5 × 1.05 = 5.775 and lo starts at 1.6; the step becomes 2, lo
    // drops to 0, and ticks fall at 2 and 4.
    double hi = sizes.empty() ? 1 : std::min(*std::max_element(sizes.begin(), sizes.end()), 2.2 * median) * 1.05;
    if (hi <= lo) hi = lo + 1;
    const double step = NiceStep((hi - lo) * 0.25);
    // Rounding down to a multiple of the step puts the ticks on round numbers, and can only widen
    // the range.
    lo = std::floor(lo / step) * step;
    const auto y = [&](double v) { return bottom - (std::min(v, hi) - lo) / (hi - lo) * (bottom - top); };
    if (!sizes.empty()) {
        const QFont tickFont = ReportFont(11);
        for (int k = 1;; ++k) {
            // Multiplied out each time instead of added up, so rounding errors do not build up
            // over the ticks.
            const double v = lo + k * step;
            if (!(v < hi)) break;
            p.setPen(Pen(Mapped(0xE6EDF3, 0.1), 1));
            p.drawLine(QPointF(w - 34, y(v)), QPointF(w, y(v)));
            const QString label = PaintText(NumberFormat::Format(v, step < 1 ? "0.0" : "0") + "″");
            DrawText(p, label, Mapped(0x8B949E), tickFont, w - 6 - TextWidth(tickFont, label),
                     y(v) - 1 - TextHeight(tickFont));
        }
        p.setPen(Pen(Mapped(0xE6EDF3, 0.28), 1, {4, 5}));
        p.drawLine(QPointF(0, y(median)), QPointF(w, y(median)));
        DrawText(p, PaintText("Median " + NumberFormat::Format(median, "0.0") + "″"), Mapped(0xE6EDF3, 0.6), ReportFont(12), 8,
                 y(median) - 20);
    }

    // One bar per frame, side by side where frames overlap.
    const auto lanes = Lanes(frames);
    const QColor keptColour = Mapped(0x3FB950, 0.82);
    const QPen selectedPen(NightVision::White(), 2.5);
    const QPen offScale = Pen(Mapped(0x070A10), 2);
    for (size_t i = 0; i < frames.size(); ++i) {
        const ReportFrame& f = frames[i];
        double x0 = axis.X(f.Start);
        const double x1 = axis.X(f.Start + TicksOf(f.Exposure));
        double bw = std::max(3.0, x1 - x0 - 1.5);
        if (lanes[i].Count > 1) {
            // The 1.5 gap is added back before sharing, so slots fill the frame's whole width. A
            // frame 21 wide in two lanes gives slots of 10.5 and bars of 9, the second shifted by
            // 10.5.
            const double s = (bw + 1.5) / lanes[i].Count;
            x0 += lanes[i].Index * s;
            bw = std::max(1.5, s - 1.5);
        }
        // A frame without a measured size still gets a bar, at a fixed six tenths of the plot
        // height, so that it can be seen and picked.
        const double barTop = f.FwhmArcsec ? y(*f.FwhmArcsec) : top + 0.4 * (bottom - top);
        FillBar(p, QRectF(x0, barTop, bw, bottom - barTop), f.Kept ? keptColour : f.Brush);
        if (&f == selected) {
            p.setPen(selectedPen);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(x0, barTop, bw, bottom - barTop), 1.5, 1.5);
        }
        // y() stops at hi, so a larger star would look like one exactly at the limit; two slanted
        // cuts in the background colour mark the bar as broken off.
        if (f.FwhmArcsec && *f.FwhmArcsec > hi) {
            p.setPen(offScale);
            p.drawLine(QPointF(x0, barTop + 5), QPointF(x0 + bw, barTop + 2));
            p.drawLine(QPointF(x0, barTop + 9), QPointF(x0 + bw, barTop + 6));
        }
        // The first box spans the full plot height and includes the gap, the second is the bar
        // itself, which PaintSelection outlines. The frame pointer refers to the report's own
        // list.
        if (hits) hits->push_back({&f, QRectF(x0, top, bw + 1.5, bottom - top), QRectF(x0, barTop, bw, bottom - barTop)});
    }

    // Star brightness against the night's clear frames.
    QPolygonF line;
    std::vector<QPointF> dimmer;
    for (const auto& f : frames) {
        if (!f.Result().Transparency) continue;
        // Limits the value to the band drawn above the bars: 1.04 lies at y = 14, 1.0 at 18, and
        // 0.74 or less at 44. Frames without a value are skipped and the line runs straight across
        // them.
        const double t = std::clamp(*f.Result().Transparency, 0.74, 1.04);
        const QPointF point(axis.X(f.Start) + 4, 14 + (1.04 - t) / 0.3 * 30);
        line << point;
        // Depends on the wording of the reasons: a text that no longer contains "dimmer" would
        // lose its dot.
        if (std::any_of(f.Row->Reasons.begin(), f.Row->Reasons.end(),
                        [](const std::string& r) { return r.find("dimmer") != std::string::npos; }))
            dimmer.push_back(point);
    }
    // The pieces advance by 48 points but take 49, so neighbours share an end point and the line
    // shows no gap.
    if (line.size() > 1) {
        p.setPen(Pen(Mapped(0x9FC3E6, 0.85), 1.5));
        p.setBrush(Qt::NoBrush);
        // In pieces: one long antialiased stroke costs ten times its pieces.
        for (qsizetype start = 0; start + 1 < line.size(); start += 48)
            p.drawPolyline(line.constData() + start, int(std::min<qsizetype>(49, line.size() - start)));
        p.setPen(Qt::NoPen);
        p.setBrush(Loss::Brush(LossKind::Cloud));
        for (const QPointF& point : dimmer) p.drawEllipse(point, 3, 3);
        DrawText(p, QStringLiteral("Star brightness"), Mapped(0x9FC3E6, 0.75), ReportFont(11.5), 8, 0);
    }

    // Filter strip: runs of frames through one filter.
    p.fillRect(QRectF(0, bottom, w, 16), Mapped(0x0E131B));
    const QFont filterFont = ReportFont(10.5, 600);
    // Counts runs, not frames, so the two shades alternate even when the same filter returns
    // later.
    int run = 0;
    for (size_t first = 0; first < frames.size(); ++run) {
        size_t last = first;
        while (last + 1 < frames.size() && frames[last + 1].Filter == frames[first].Filter) ++last;
        const double u = axis.X(frames[first].Start);
        const double v = axis.X(frames[last].Start + TicksOf(frames[last].Exposure));
        p.setPen(Qt::NoPen);
        p.setBrush(Mapped(run % 2 == 0 ? 0x1F2733 : 0x2A3342));
        p.drawRoundedRect(QRectF(u, bottom + 3, std::max(1.0, v - u - 2), 10), 2, 2);
        const QString name = PaintText(frames[first].Filter);
        const double tw = TextWidth(filterFont, name);
        // The name appears only where it fits with 3 to spare on both sides; a short run stays an
        // unlabelled block.
        if (v - u > tw + 6)
            DrawText(p, name, Mapped(0x8B949E), filterFont, (u + v - tw) / 2, bottom + (16 - TextHeight(filterFont)) / 2);
        first = last + 1;
    }

    // Time axis in the site's clock, labelled on whole hours.
    p.fillRect(QRectF(0, bottom + 16, w, 26), Mapped(0x0B0E14));
    const auto startMinute = std::chrono::floor<std::chrono::minutes>(axis.Start);
    const auto hour = std::chrono::floor<std::chrono::hours>(axis.Start);
    const int minute = int((startMinute - hour).count());
    const QFont timeFont = ReportFont(12);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Starts at the next half hour: minute 7 goes to 30, 31 to 60, while 0 and 30 stay. The ticks
    // follow UTC, but whole hours are judged after the offset, so at +5:30 the tick at 14:30 UTC
    // is labelled 20:00.
    for (UtcTime t = hour + std::chrono::minutes((minute + 29) / 30 * 30); t < axis.End; t += std::chrono::minutes(30)) {
        const auto local = std::chrono::floor<std::chrono::minutes>(t + report->UtcOffset);
        const bool whole = (local - std::chrono::floor<std::chrono::hours>(local)).count() == 0;
        const double x = axis.X(t);
        p.setPen(Pen(Mapped(0x5B6573), 1));
        p.drawLine(QPointF(x, bottom + 16), QPointF(x, bottom + 16 + (whole ? 7 : 4)));
        if (whole) {
            const QString label = PaintText(Local(*report, t));
            const double lw = TextWidth(timeFont, label);
            DrawText(p, label, Mapped(0x8B949E), timeFont, Clamp(x - lw / 2, 2, w - lw - 2), h - 4 - TextHeight(timeFont));
        }
    }
    p.restore();
}

// Repeats the outline Paint gives its selected frame, so a caller can draw it over a stored
// picture instead of painting the whole night again.
void NightRibbon::PaintSelection(QPainter& p, const HitBox& hit) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(NightVision::White(), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(hit.Bar, 1.5, 1.5);
    p.restore();
}

// ---- Season chart ----

void SeasonChart::Paint(QPainter& p, QSizeF size, const TargetPlan* plan) {
    const double w = size.width(), h = size.height();
    if (!plan || plan->Nights.empty() || w < 50) return;
    const auto& nights = plan->Nights;
    // Starting at 1 avoids a division by zero when the target is not up on any night, and keeps
    // tiny values from filling the chart.
    double most = 1;
    for (const auto& n : nights) most = std::max(most, n.UpHours);
    // 365 nights on 300 give columns of 0.82; bars keep a width of 1 and overlap slightly, so no
    // night drops out.
    const double col = w / double(nights.size()), bar = std::max(col, 1.0);
    const double base = h - 16, plot = base - 14;
    const QColor up = Mapped(0x7C5CBF, 0.3), usable = Mapped(0x8E6FD0), text = Mapped(0x8B949E);
    p.save();
    for (size_t i = 0; i < nights.size(); ++i) {
        const double x = double(i) * col;
        if (nights[i].UpHours > 0) {
            const double top = base - nights[i].UpHours / most * plot;
            p.fillRect(QRectF(x, top, bar, base - top), up);
        }
        // Drawn over the paler bar from the same base, so the usable hours read as a part of the
        // hours the target is up.
        if (nights[i].UsableHours > 0) {
            const double top = base - nights[i].UsableHours / most * plot;
            p.fillRect(QRectF(x, top, bar, base - top), usable);
        }
    }
    const double good = base - plan->GoodNightHours / most * plot;
    p.setPen(Pen(Mapped(0xE6EDF3, 0.25), 1, {3, 4}));
    p.drawLine(QPointF(0, good), QPointF(w, good));
    const QPen axis = Pen(Mapped(0x5B6573), 1);
    p.setPen(axis);
    p.drawLine(QPointF(0, base), QPointF(w, base));
    const QFont font = ReportFont(10);
    DrawText(p, QString::fromStdString(NumberFormat::Format(most, "0.#") + " h"), text, font, 2, 0);
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (size_t i = 0; i < nights.size(); ++i) {
        const auto& evening = nights[i].Evening;
        // A month is marked at its first evening. The opening night is marked too, but only up to
        // the 15th: a plan starting on the 28th would otherwise print two month names on top of
        // each other.
        const bool first = unsigned(evening.day()) == 1 || (i == 0 && unsigned(evening.day()) <= 15);
        if (!first) continue;
        const double x = double(i) * col;
        p.setPen(axis);
        p.drawLine(QPointF(x, base), QPointF(x, base + 4));
        if (w > x + 24) DrawText(p, QString::fromLatin1(months[unsigned(evening.month()) - 1]), text, font, x + 2, base + 2);
    }
    p.restore();
}

// ---- Field maps ----

QColor FwhmMapView::Colour(double ratio) {
    static const std::pair<double, QColor> stops[] = {{0.85, Mapped(0x3A8FD6)},
                                                      {1.0, Mapped(0x26313F)},
                                                      {1.15, Palette::Warn()},
                                                      {1.3, Palette::Bad()}};
    // The ends are handled first, so the search always finds a stop. A ratio of 1.075 falls
    // halfway between 1.0 and 1.15, and 1.0 itself gets the muted middle colour.
    if (ratio <= 0.85) return stops[0].second;
    if (ratio > 1.3) return stops[3].second;
    size_t k = 1;
    while (stops[k].first < ratio) ++k;
    const auto& [r0, c0] = stops[k - 1];
    const auto& [r1, c1] = stops[k];
    return NightVision::Map(Between(c0, c1, (ratio - r0) / (r1 - r0)));
}

double FwhmMapView::HeightFor(double width, const engine::FwhmMap* map) {
    // Keeps the cells square: 12 columns by 8 rows at width 300 give 200. Without a usable map a
    // ratio of 0.66 holds the place, 198 for the same width.
    const double h = map && map->Cols > 0 ? width * map->Rows / map->Cols : width * 0.66;
    return std::nearbyint(h);
}

void FwhmMapView::Paint(QPainter& p, QSizeF size, const engine::FwhmMap* map) {
    // The length of Cells is checked against the grid once here, since the loops below index it
    // without further tests.
    if (!map || map->Rows <= 0 || map->Cols <= 0 || map->Cells.size() < size_t(map->Rows) * size_t(map->Cols)) return;
    const double cw = size.width() / map->Cols, ch = size.height() / map->Rows;
    if (cw < 2 || ch < 2) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), size), 6, 6);
    p.setClipPath(clip);
    // Text shrinks with the cells and stops at 11. Under 12.5 of cell height it would fall below
    // 5, and the loop then leaves the numbers out and keeps the colours.
    const double labelSize = std::min(0.4 * ch, 11.0);
    const QFont font = ReportFont(labelSize);
    const bool scaled = map->PixelScale && *map->PixelScale > 0;
    for (int r = 0; r < map->Rows; ++r)
        for (int c = 0; c < map->Cols; ++c) {
            const double v = map->Cells[size_t(r) * size_t(map->Cols) + size_t(c)];
            const QRectF cell(c * cw, r * ch, cw - 1, ch - 1);
            // NaN stands for a cell without a value; it must be caught before the colour lookup,
            // whose comparisons would all be false.
            if (std::isnan(v)) {
                p.fillRect(cell, Mapped(0x141A23));
                continue;
            }
            // The colour is relative to the map's own median while the number is absolute, so two
            // maps with the same colours can differ in star size.
            p.fillRect(cell, Colour(v / map->Median));
            if (labelSize < 5) continue;
            const QString label = QString::fromStdString(
                NumberFormat::Format(scaled ? v * *map->PixelScale : v, "0.0", FormatCulture::Invariant()));
            const double lw = TextWidth(font, label);
            if (lw < cw - 2)
                DrawText(p, label, Mapped(0xE6EDF3, 0.85), font, c * cw + (cw - lw) / 2,
                         r * ch + (ch - TextHeight(font)) / 2);
        }
    p.restore();
}

void FieldSticks::Paint(QPainter& p, QSizeF size, const engine::FieldOptics* optics) {
    // Expects a 3 by 3 grid, stored row by row, in both lists; anything else draws nothing.
    if (!optics || optics->E1.size() != 9 || optics->E2.size() != 9) return;
    const double w = size.width() / 3, h = size.height() / 3;
    if (w < 4 || h < 4) return;
    const double s = std::min(w, h);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor shadow = NightVision::Map(QColor::fromRgba(0xC0000000));
    for (int i = 0; i < 9; ++i) {
        // Centre of the ninth: index 5 is column 2, row 1, so the stick sits at 2.5 w and 1.5 h.
        const double x = (i % 3 + 0.5) * w, y = (i / 3 + 0.5) * h;
        const double e1 = optics->E1[size_t(i)], e2 = optics->E2[size_t(i)];
        const double percent = engine::Elongation::Percent(std::sqrt(e1 * e1 + e2 * e2));
        // Nearly round stars have no meaningful direction, so they get a dot instead of a stick.
        if (percent < 2) {
            p.setPen(QPen(shadow, 1.2));
            p.setBrush(NightVision::White());
            p.drawEllipse(QPointF(x, y), 3.2, 3.2);
            continue;
        }
        // The pair (e1, e2) turns twice as fast as the shape it describes, hence the half: e1 = 0
        // with a positive e2 means a stick at 45°.
        const double theta = std::atan2(e2, e1) / 2;
        // Half the length, from the smaller cell side: 5 percent gives 0.18 of it, and the limit
        // of 0.42 is reached at 17 percent, which keeps sticks inside their ninth.
        const double half = std::min(0.42, percent / 10 * 0.2 + 0.08) * s;
        // Screen y grows downwards, so the sine is subtracted at the far end and added at the near
        // one; a positive angle then turns anticlockwise.
        const QPointF a(x - half * std::cos(theta), y + half * std::sin(theta));
        const QPointF b(x + half * std::cos(theta), y - half * std::sin(theta));
        // The wider dark stroke goes first and leaves a rim of 1.2 around the white one, so the
        // stick stands out on light cells too.
        p.setPen(QPen(shadow, 4.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a, b);
        p.setPen(QPen(NightVision::White(), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a, b);
    }
    p.restore();
}

}  // namespace halvora::app::report
