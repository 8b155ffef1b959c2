/*
 * Cuts a polyline into dashes by walking its segments and the pattern side by side, then strokes
 * each piece with a solid pen. DashRuns does the geometry without a painter, and StrokeDashed
 * turns its runs into paths.
 */
#include "framing/PixelDashes.h"

#include <QPainterPath>

#include <cmath>
#include <numeric>

namespace orvella::framing {

std::vector<DashRun> DashRuns(const std::vector<DashPoint>& points, bool closed,
                              const std::vector<double>& given, double phase)
{
    std::vector<DashPoint> line = points;
    if (closed && line.size() > 1) line.push_back(line.front());
    if (line.size() < 2) return {};

    std::vector<double> pattern;
    for (const double v : given) pattern.push_back(std::isfinite(v) && v > 0 ? v : 0.0);
    if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), pattern.begin(), pattern.end());
    const double period = std::accumulate(pattern.begin(), pattern.end(), 0.0);
    if (!(period > 0) || pattern.empty()) return {line};

    // Find where in the pattern the line starts.
    double offset = std::isfinite(phase) ? std::fmod(phase, period) : 0.0;
    // fmod keeps the sign of the phase. For intervals 4 and 2, a phase of -1 becomes 5, which lies
    // 1 into the gap, so the line starts with 1 pixel still to skip.
    if (offset < 0) offset += period;
    std::size_t index = 0;
    while (offset >= pattern[index]) {
        offset -= pattern[index];
        index = (index + 1) % pattern.size();
    }
    double left = pattern[index] - offset; // length left in the current interval

    std::vector<DashRun> runs;
    DashRun current;
    bool drawing = index % 2 == 0;
    if (drawing) current.push_back(line.front());
    for (std::size_t i = 1; i < line.size(); ++i) {
        const DashPoint a = line[i - 1];
        const DashPoint b = line[i];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (!std::isfinite(length)) return {}; // a point at infinity has no dashes to draw
        double at = 0;
        // With intervals 4 and 2, a 10 pixel segment is cut at 4 and 6, giving runs 0 to 4 and 6
        // to 10. The comparison is strict, so an interval ending exactly on a point is cut at the
        // start of the next segment.
        while (length - at > left) {
            at += left;
            const double t = at / length;
            const DashPoint cut{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            if (drawing) {
                current.push_back(cut);
                if (current.size() > 1) runs.push_back(current);
                current.clear();
            } else {
                current = {cut};
            }
            drawing = !drawing;
            index = (index + 1) % pattern.size();
            left = pattern[index];
        }
        // The rest of the interval carries over to the next segment, so a dash bends round a
        // corner as one run.
        left -= length - at;
        if (drawing) current.push_back(b);
    }
    // A closed line is not joined at its seam: a dash that crosses the first point comes out as
    // two runs.
    if (drawing && current.size() > 1) runs.push_back(current);
    return runs;
}

void StrokeDashed(QPainter& painter, const QPen& pen, const std::vector<DashPoint>& points, bool closed,
                  const std::vector<double>& intervals, double phase)
{
    QPen solid = pen;
    // The runs are already cut, so a dashed pen would break them up again.
    solid.setStyle(Qt::SolidLine);
    painter.save();
    painter.setPen(solid);
    painter.setBrush(Qt::NoBrush);
    for (const DashRun& run : DashRuns(points, closed, intervals, phase)) {
        QPainterPath path(QPointF(run.front().x, run.front().y));
        for (std::size_t i = 1; i < run.size(); ++i) path.lineTo(run[i].x, run[i].y);
        painter.drawPath(path);
    }
    painter.restore();
}

} // namespace orvella::framing
