/*
 * Draws labelled groups of horizontal bars, with a tick on the best value of each group. Data
 * comes in through SetGroupsVariant, which turns the QML maps into groups and passes them to
 * SetGroups; that stores them, sets the implicit height and asks for a repaint. Paint then takes
 * row positions from Layout and adds titles, colours and text. MeasureHeight, Layout and Paint
 * each add up the same row and title heights, so a change to the vertical spacing must reach all
 * three.
 */
#include "app/stacking/StackBars.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include "shell/NightVision.h"

namespace halvora::app::views {

namespace {

// The first three split the width and the others the height; all are in device-independent pixels.
constexpr double kLabelWidth = 56, kValueWidth = 48, kGap = 8;
constexpr double kTitle = 14, kRow = 13, kGroupGap = 7;

struct Colours {
    QColor Text, Best, Track;
};

const Colours& Palette() {
    // Built on the first call rather than at program start, so the colour mapping does not run
    // during static initialisation.
    static const Colours colours{NightVision::Map(QColor(0x8B, 0x94, 0x9E)), NightVision::Map(QColor(0xE6, 0xED, 0xF3)),
                                 NightVision::Map(QColor(0x1A, 0x20, 0x2A))};
    return colours;
}

QFont BarFont(double size) {
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Normal);
    // A point is 1/72 inch, hence 72/96 = 0.75: size 11 becomes 8.25 points.
    font.setPointSizeF(size * 0.75);  // sizes are device-independent pixels at 96 dpi
    return font;
}

void Text(QPainter& painter, const QString& text, const QColor& colour, double size, double x, double y) {
    painter.setFont(BarFont(size));
    painter.setPen(colour);
    // drawText places the baseline, so the ascent is added to make y the top of the text. The font
    // must be set first, because the metrics are read back from the painter.
    painter.drawText(QPointF(x, y + QFontMetricsF(painter.font()).ascent()), text);
}

}  // namespace

StackBars::StackBars(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitWidth(kUnboundedWidth);
}

// The gap after the last group counts too. One group of three bars takes 14 + 7 + 39 = 60, and an
// empty list takes 0.
double StackBars::MeasureHeight(const std::vector<StackBarGroup>& groups) {
    double height = 0;
    for (const StackBarGroup& g : groups) height += kTitle + kGroupGap + kRow * double(g.Bars.size());
    return height;
}

// Returns the largest value whatever LowerIsBetter says. Layout uses it with FindWorst just to get
// the spread of a group; an empty group yields the lowest double.
double StackBars::FindBest(const StackBarGroup& group) {
    double best = std::numeric_limits<double>::lowest();
    for (const StackBar& b : group.Bars) best = std::max(best, b.Value);
    return best;
}

double StackBars::FindWorst(const StackBarGroup& group) {
    double worst = std::numeric_limits<double>::max();
    for (const StackBar& b : group.Bars) worst = std::min(worst, b.Value);
    return worst;
}

std::vector<StackBarRow> StackBars::Layout(const std::vector<StackBarGroup>& groups, double width) {
    std::vector<StackBarRow> rows;
    // A width of 300 leaves 300 - 56 - 48 - 8 = 188 for the track. The floor of 10 keeps the
    // track's width positive in a very narrow item.
    const double track = std::max(width - kLabelWidth - kValueWidth - kGap, 10.0);
    double y = 0;
    for (const StackBarGroup& g : groups) {
        double best = g.LowerIsBetter ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
        // Starting at 0 means a group without positive values keeps 0 here, and the test below
        // then skips the division.
        double largest = 0;
        for (const StackBar& b : g.Bars) {
            best = g.LowerIsBetter ? std::min(best, b.Value) : std::max(best, b.Value);
            largest = std::max(largest, b.Value);
        }
        // The tolerance grows with the values, so rounding noise does not split a tie: 5e-6 for a
        // largest value of 5000, and never under 1e-9.
        const double eps = std::max(largest, 1.0) * 1e-9;
        const bool several = g.Bars.size() > 1;
        // When all values agree no row is marked, since a tick on every bar would tell nothing.
        const bool flat = several && std::abs(FindBest(g) - FindWorst(g)) < eps;
        y += kTitle;
        for (const StackBar& b : g.Bars) {
            StackBarRow row;
            row.Y = y;
            row.Track = QRectF(kLabelWidth, y + 2, track, 8);
            // Bars scale to the largest value of their own group, so lengths do not compare across
            // groups. On a track of 188, a value of 1 against 1000 would be 0.188 wide and is
            // raised to 2. Zero and negative values keep a null rectangle, which Paint skips.
            if (largest > 0 && b.Value > 0)
                row.Bar = QRectF(kLabelWidth, y + 2, std::max(track * b.Value / largest, 2.0), 8);
            // Bars tied for best within the tolerance are each marked.
            row.Marked = several && !flat && std::abs(b.Value - best) < eps;
            row.ValueText = row.Marked ? QStringLiteral("✓ ") + b.Text : b.Text;
            rows.push_back(row);
            y += kRow;
        }
        y += kGroupGap;
    }
    return rows;
}

void StackBars::Paint(QPainter& painter, const std::vector<StackBarGroup>& groups, double width) {
    const Colours& colours = Palette();
    const std::vector<StackBarRow> rows = Layout(groups, width);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Layout returns one flat list in group and bar order, so this index runs on across groups and
    // must advance once per bar.
    size_t r = 0;
    double y = 0;
    for (const StackBarGroup& g : groups) {
        Text(painter, g.Name, colours.Text, 11, 0, y);
        y += kTitle + kRow * double(g.Bars.size()) + kGroupGap;
        for (const StackBar& b : g.Bars) {
            const StackBarRow& row = rows[r++];
            Text(painter, b.Label, colours.Text, 10.5, 0, row.Y);
            // Text leaves a pen set, which would outline the rectangles, so it is cleared again
            // for each row.
            painter.setPen(Qt::NoPen);
            painter.setBrush(colours.Track);
            painter.drawRoundedRect(row.Track, 3, 3);
            if (!row.Bar.isNull()) {
                painter.setBrush(b.Brush);
                painter.drawRoundedRect(row.Bar, 3, 3);
            }
            Text(painter, row.ValueText, row.Marked ? colours.Best : colours.Text, 10.5,
                 row.Track.right() + 6, row.Y);
        }
    }
    painter.restore();
}

void StackBars::SetGroups(std::vector<StackBarGroup> groups) {
    groups_ = std::move(groups);
    setImplicitHeight(MeasureHeight(groups_));
    update();  // a new list of the same height still repaints
}

void StackBars::SetGroupsVariant(const QVariant& value) {
    // The list is kept as it came, beside the parsed groups that are drawn.
    groupsVariant_ = value;
    std::vector<StackBarGroup> groups;
    // Missing keys fall back to Qt's defaults: empty text, false or 0. A value that is not a list
    // gives no groups.
    for (const QVariant& entry : value.toList()) {
        const QVariantMap map = entry.toMap();
        StackBarGroup g;
        g.Name = map.value(QStringLiteral("Name")).toString();
        g.LowerIsBetter = map.value(QStringLiteral("LowerIsBetter")).toBool();
        for (const QVariant& bar : map.value(QStringLiteral("Bars")).toList()) {
            const QVariantMap m = bar.toMap();
            g.Bars.push_back({m.value(QStringLiteral("Label")).toString(), m.value(QStringLiteral("Value")).toDouble(),
                              m.value(QStringLiteral("Text")).toString(),
                              NightVision::Map(m.value(QStringLiteral("Brush")).value<QColor>())});
        }
        groups.push_back(std::move(g));
    }
    SetGroups(std::move(groups));
    // Sent after SetGroups, so a listener already finds the new groups and height. SetGroups
    // called directly does not emit it.
    emit groupsChanged();
}

void StackBars::paint(QPainter* painter) { Paint(*painter, groups_, width()); }

}  // namespace halvora::app::views
